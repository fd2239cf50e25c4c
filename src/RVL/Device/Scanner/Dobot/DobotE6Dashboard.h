#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RVL/Device/Scanner/Dobot/DobotE6MotionStop.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Settings.h"
#include "RVL/Device/Scanner/Dobot/DobotReturn.h"
#include "qel/Result.h"

namespace qel {

class TCPStream;

// The E6 controller's command connection: one text command, one reply
// ending in ";", one exchange at a time. Also the error handling every
// motion command shares: read the alarms, ask the user, clear them.
//
// The emergency stop does not wait for an exchange: it is written at once,
// while the exchange under way may still wait for its reply, and whichever
// exchange reads the stop's reply (the controller names the command it
// answers) passes over it.
class DobotE6Dashboard
{
public:
    // The robot mode as the feedback stream last saw it.
    using RobotModeSource = std::function<std::int32_t()>;

    // Needs the stream library's context; the stream is created closed.
    DobotE6Dashboard(DobotE6Settings settings, RobotModeSource robotMode);
    ~DobotE6Dashboard();
    DobotE6Dashboard(const DobotE6Dashboard&) = delete;
    DobotE6Dashboard& operator=(const DobotE6Dashboard&) = delete;

    // Connects to the controller; closed again when that fails.
    Result<> Open();
    // Waits for an exchange in progress (at most the dashboard time-out); an
    // emergency stop pressed meanwhile has gone out already.
    void Close();
    bool IsOpen() const;

    // Writes the command and reads its reply under the command lock, so
    // callers on different threads never get each other's replies. Throws
    // std::runtime_error with the stream's error text when no reply comes,
    // std::invalid_argument when the reply has no error identifier.
    DobotReturn SendCommand(std::string_view command);
    // The same, unless `stop` is set: looked at right before the command is
    // written, under the lock the emergency stop writes under, so a command
    // never follows a stop that was flagged in `stop` before the emergency
    // stop went out, nor an emergency stop that went out before it. None
    // when it was not sent.
    std::optional<DobotReturn> SendCommandUnless(std::string_view command, const E6MotionStop& stop);
    // Writes "EmergencyStop(1)" at once, also while another exchange waits
    // for its reply; nothing when the connection is closed. Its reply is not
    // looked at: the exchange that comes upon it reads on to its own.
    void EmergencyStop();

    // Shows the controller's alarms to the user and asks whether to clear
    // them. True when they were cleared; false when the user declined or
    // clearing failed. Declining during a scan ends the scan
    // (ScanCancelledException).
    bool HandleCommandError(const std::vector<std::string>& ids, std::optional<std::array<double, 6>> targetPose,
                            std::int32_t code);
    // Clears alarms and brings the arm back to enabled, step by step as its
    // mode asks. Exceptions of SendCommand leave it.
    void ClearAlarms();
    // True when J3 is negative and every joint lies within ±360 degrees.
    bool CheckJointLimits();
    void EnableRobot();
    void DisableRobot();

    // Whether a scan is running; declining to clear alarms then cancels it.
    void SetScanActive(bool active) { m_scanActive = active; }
    bool IsScanActive() const { return m_scanActive; }

private:
    std::optional<DobotReturn> Send(std::string_view command, const E6MotionStop* stop);
    // The next reply that answers no emergency stop. With the command lock held.
    DobotReturn ReadReply();

    const DobotE6Settings m_settings;
    const RobotModeSource m_robotMode;
    std::shared_ptr<TCPStream> m_stream;
    // Held for a whole exchange: the write and the read of its reply.
    std::mutex m_commandMutex;
    // Held for every write, the emergency stop's among them, and never for
    // longer: the stream lets one thread write while another waits in a read.
    std::mutex m_writeMutex;
    // Replies of emergency stops written on this connection and not read
    // yet. Counted before the stop is written, so that no exchange can read
    // the reply before it is expected; a write that failed keeps its count,
    // as part of the text may have gone out.
    std::atomic<std::uint32_t> m_stopRepliesDue{0};
    std::atomic<bool> m_scanActive{false};
};

} // namespace qel
