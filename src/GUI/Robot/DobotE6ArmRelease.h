#pragma once

#include <memory>
#include <mutex>

#include <wx/timer.h>

#include "RVL/Device/Scanner/Dobot/DobotE6MoveWatch.h"

namespace qel {

class Scanner;

// Gives an E6 arm back, disconnected and with its device lock free, once
// every motion that its holder started has ended: a panel that closes
// while the arm still moves must not let a scan task or the device loader
// take it mid-move, nor have one of its threads move it after that. The
// wait runs on a timer of the GUI thread, so the window goes on meanwhile
// and the lock is let go by the thread that took it. It needs no limit of
// its own: stopped motions begin no further move and ask nothing, and each
// ends within its move's time-out.
class DobotE6ArmRelease : private wxTimer
{
public:
    // GUI thread. At once when nothing moves; otherwise it says so in the log
    // and waits.
    static void Start(std::shared_ptr<Scanner> scanner, std::unique_lock<std::timed_mutex> lock,
                      std::shared_ptr<E6MotionsInFlight> motions);

private:
    DobotE6ArmRelease(std::shared_ptr<Scanner> scanner, std::unique_lock<std::timed_mutex> lock,
                      std::shared_ptr<E6MotionsInFlight> motions);

    void Notify() override;
    void Release();

    std::shared_ptr<Scanner> m_scanner;
    std::unique_lock<std::timed_mutex> m_lock;
    std::shared_ptr<E6MotionsInFlight> m_motions;
};

} // namespace qel
