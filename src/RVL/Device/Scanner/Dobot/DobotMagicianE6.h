#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "RVL/Device/IEmergencyStop.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Dashboard.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Feedback.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotE6MotionStop.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Settings.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6State.h"

namespace qel {

// How long the E6 driver waits for the arm, and how it pings the
// controller. The defaults suit the real arm; tests shorten them.
struct DobotMagicianE6Timings
{
    std::chrono::milliseconds movePoll{10};
    std::chrono::milliseconds moveTimeout{25000};
    // Before the mode is read after the arm was prepared for a preset move.
    std::chrono::milliseconds presetPause{200};
    std::chrono::milliseconds settlePoll{100};
    std::chrono::milliseconds settleLimit{2000};
    std::function<bool(std::string_view host, std::int32_t timeoutMs)> ping;
};

// A Dobot E6 six-axis arm carrying the near-field probe over a scan plane
// anywhere in its workspace. Commands go over the dashboard connection, the
// arm's state comes from the feedback stream; every move waits until the
// feedback shows the arm idle after that very command.
class DobotMagicianE6 : public Scanner, public IEmergencyStop
{
public:
    explicit DobotMagicianE6(DobotE6Settings settings = {}, DobotMagicianE6Timings timings = {});
    ~DobotMagicianE6() override;

    // One new driver; nothing is contacted.
    static std::vector<std::shared_ptr<Scanner>> DiscoverDevices();

    // Opens the dashboard, starts the feedback reader and powers the arm on.
    // For a scan begun before it (BeginScan), the arm's preparation is the
    // scan's first motion: once a stop was pressed after the scan's mark
    // nothing more of it is sent, and Connect disconnects and fails with
    // "Emergency stop was activated.".
    bool Connect() override;
    // Also ends the scan begun before Connect.
    void Disconnect() override;
    bool IsConnected() override;
    // Pings the controller; the dashboard is not touched.
    bool CheckConnection() override;
    void QueryInfo() override;
    // Sends the stop when connected, nothing otherwise. It does not wait for
    // an exchange in progress, and it goes out before a Disconnect that
    // follows that exchange. It ends every motion begun before it, the scan
    // in progress among them: none sends a move after it, whatever the user
    // answers about the alarm the stop brings. The scan moves the arm no
    // more, not even home, and fails with "Emergency stop was activated.".
    void EmergencyStop() override;
    std::uint64_t StopMark() const override { return m_emergencyStops.load(); }
    // The stop of a motion beginning now (see E6MotionStop).
    E6MotionStop BeginMotion(const std::atomic<bool>& holder = E6NeverStopped) const
    {
        return E6MotionStop(holder, m_emergencyStops);
    }

    // The scan's moves, its preparation in Connect and its homing in
    // FinishScan are ended by every emergency stop counted past `stopMark`.
    void BeginScan(std::uint64_t stopMark) override;
    // A scan not begun before it connected begins here, afresh: an emergency
    // stop of an earlier one is over. One begun before fails at once when a
    // stop was pressed since.
    void InitScan() override;
    // Sends the arm home unless a stop ended the scan; a stop that ends the
    // homing, or that came after the scan's last step, fails the scan here.
    void FinishScan() override;
    ScanStatus NextScanPosition() override;
    std::array<float, 3> GetCurrentPosition() override;
    int GetPhase() override { return m_state.secondPass ? 2 : 1; }
    ScannerState* GetState() override { return &m_state; }
    const ScannerState* GetState() const override { return &m_state; }
    void RestoreState(const ScannerState* state) override;

    // One cell of the scan: the probe pose reached, none when the cell is passed.
    std::optional<E6Pose> MoveToCell(int column, int row, std::int16_t height);

    // The motions take a `stop`: once it is set they send no move more,
    // neither at first nor again after the user cleared the alarm that
    // refused it, and report it as not done. It is looked at once the move
    // holds the dashboard, so a stop set while another exchange held it is
    // never followed by the move.
    bool MoveUserJoint(const E6Pose& pose, int velocity, int acceleration, bool logCompletion,
                       const E6MotionStop& stop);
    bool MoveJoint(const std::array<double, 6>& joints, const E6MotionStop& stop);
    // 0 home, 1 probe turned by 90 degrees, 2 pack pose. Once `stop` is set
    // nothing more of the preset is sent, its pause ends and the result is
    // false. Only the alarms may still be cleared when the user asks, which
    // enables the arm again where the controller then reports it disabled;
    // nothing moves.
    bool MoveToPresetPose(int preset, const E6MotionStop& stop);
    // The command identifier of the queued move, none when it was refused;
    // the caller waits for it.
    std::optional<std::uint64_t> JogJoints(const std::array<double, 6>& deltas, const E6MotionStop& stop);
    std::optional<std::uint64_t> MoveRelativeTool(const std::array<double, 6>& offset, double scale,
                                                  const E6MotionStop& stop);
    bool InverseKinematics(const E6Pose& pose);
    bool InverseKinematicsNear(const E6Pose& pose, std::array<double, 6>& joints);

    DobotE6Dashboard& Dashboard() { return m_dashboard; }
    DobotReturn SendCommand(std::string_view command) { return m_dashboard.SendCommand(command); }
    DobotRealtimeFeedback GetFeedback() const { return m_feedback.GetFeedback(); }
    std::int32_t GetRobotMode() const { return m_feedback.GetRobotMode(); }
    E6Pose GetToolPose() const { return m_feedback.GetToolPose(); }
    bool IsFeedbackFresh(std::int32_t milliseconds) const { return m_feedback.IsFeedbackFresh(milliseconds); }
    std::chrono::milliseconds MoveTimeout() const { return m_timings.moveTimeout; }
    // The tool in plane coordinates (m): along the columns, the rows, and up.
    std::array<float, 3> GetPlanePosition() const;

    // The plane is written and read whole under its lock: the control panel's
    // map builder sets it on its worker while the canvas reads the tool's
    // plane position on the GUI thread.
    void SetPlane(const E6Pose& origin, const E6Quaternion& orientation);
    E6Pose GetPlaneOrigin() const;
    E6Quaternion GetPlaneOrientation() const;
    bool IsScanActive() const { return m_dashboard.IsScanActive(); }

private:
    // Throws what the controller refused; false when `stop` ended it first.
    bool PrepareRobot(const E6MotionStop& stop = {});
    // The pause after a preset's preparation, cut short by its stop.
    void PresetPause(const E6MotionStop& stop) const;
    bool WaitForMove(std::string_view command, const std::optional<E6Pose>& pose, bool logCompletion,
                     std::string_view timeoutMessage, const E6MotionStop& stop);
    // Sends a motion unless stopped; retried once after the alarms were
    // cleared, unless stopped meanwhile. The command identifier, none when
    // the arm refused it or it was stopped.
    std::optional<std::uint64_t> SendMotion(const std::string& command, const std::optional<E6Pose>& pose,
                                            const E6MotionStop& stop);
    // Shows the alarms of a refused motion; true when the user cleared them
    // and the motion was not stopped meanwhile, so it may be sent again.
    bool ClearedForRetry(const DobotReturn& reply, const std::optional<E6Pose>& pose, const E6MotionStop& stop);
    bool HandleRobotError(const std::optional<E6Pose>& pose);
    // One step of the scan, as NextScanPosition without the emergency stop.
    ScanStatus Advance();
    // Throws the emergency stop's failure once a stop has ended the scan.
    void EndIfStopped();
    [[noreturn]] void ThrowStopped();
    std::int32_t GridSize() const { return m_state.parameters.GetGridSize(); }

    const DobotE6Settings m_settings;
    const DobotMagicianE6Timings m_timings;
    DobotE6Feedback m_feedback;
    DobotE6Dashboard m_dashboard;
    mutable std::mutex m_planeMutex;
    E6Pose m_planeOrigin{330.0, 0.0, 150.0, 180.0, 0.0, 0.0};
    E6Quaternion m_planeOrientation{1.0, 0.0, 0.0, 0.0};
    bool m_unreachableAnswered = false;
    bool m_guardWarned = false;
    // Every emergency stop pressed. Counted before the stop is requested, so
    // that a move that takes the dashboard after the stop went out finds it
    // counted.
    std::atomic<std::uint64_t> m_emergencyStops{0};
    // The scan's motion: it began when the user started the scan (BeginScan)
    // or, for a scan not begun so, at InitScan on the scan's thread.
    E6MotionStop m_scanStop = BeginMotion();
    // Set by BeginScan until Disconnect.
    std::atomic<bool> m_scanBegun{false};
    // The scan has failed with its stop once: FinishScan does not say it again.
    bool m_stopReported = false;
    std::int32_t m_toolIndex = 0;
    std::int32_t m_userIndex = 0;
    DobotMagicianE6State m_state;
};

// The arm's inverse kinematics as the reachability map builder asks it.
E6ReachabilityRobot ReachabilityRobotOf(DobotMagicianE6& robot);

} // namespace qel
