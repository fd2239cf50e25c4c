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

    // Connects to the controller; closed again when that fails. A stop
    // requested while it was closed is forgotten.
    Result<> Open();
    // Waits for an exchange in progress (at most the dashboard time-out); an
    // emergency stop requested meanwhile is sent before the connection closes.
    void Close();
    bool IsOpen() const;

    // Writes the command and reads its reply under the command lock, so
    // callers on different threads never get each other's replies. Throws
    // std::runtime_error with the stream's error text when no reply comes,
    // std::invalid_argument when the reply has no error identifier.
    DobotReturn SendCommand(std::string_view command);
    // The same, unless `stop` is set: looked at under the command lock, so a
    // command never follows a stop that was flagged in `stop` before it was
    // requested, nor an emergency stop that went out before it. None when it
    // was not sent.
    std::optional<DobotReturn> SendCommandUnless(std::string_view command, const E6MotionStop& stop);
    // Sends "EmergencyStop(1)" without waiting for an exchange in progress:
    // at once when the connection is free, otherwise from the thread whose
    // exchange it is, as soon as that exchange is over and before anything
    // else, its close included. The reply is not looked at.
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
    DobotReturn Exchange(std::string_view command);
    // With the command lock held.
    void SendRequestedStop();
    // For a stop requested while someone else held the command lock.
    void SendRequestedStopIfFree();

    const DobotE6Settings m_settings;
    const RobotModeSource m_robotMode;
    std::shared_ptr<TCPStream> m_stream;
    std::mutex m_commandMutex;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_scanActive{false};
};

} // namespace qel
