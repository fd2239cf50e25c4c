#pragma once

#include <functional>
#include <string>

namespace qel {

// What a press of any EMERGENCY STOP button of the program does, the main
// window's or one shown in a window that keeps the user from it: one action,
// so that no button stops less than another.
class EmergencyStop
{
public:
    using ReportFailure = std::function<void(const std::string&)>;

    // Sends the stop to every registered device that offers one, on the
    // calling (GUI) thread; a device that fails does not keep the others
    // from stopping. Logs "Emergency stop command sent to {} device(s)",
    // then runs what was set to follow the stop, then reports the failures
    // through `reportFailure` (when set). Returns the number of devices that
    // stopped.
    static int Press(const ReportFailure& reportFailure);

    // What follows every press once the devices were asked to stop (the main
    // frame ends the scheduler's runs there); empty: nothing.
    static void SetFollowUp(std::function<void()> followUp);

    // Whether a registered device offers an emergency stop. The device
    // loader's answer, given on the GUI thread: the main window shows its
    // button by it, and every other window that offers the stop asks here,
    // so that no window shows a stop the main window does not, nor hides one
    // it shows.
    static void SetOffered(bool offered);
    static bool IsOffered();
};

} // namespace qel
