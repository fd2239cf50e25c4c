/*
 * Replaces the arm and its controller with values the test sets and a log of what was asked.
 * Methods that stand for commands append a name to the log, and optional callbacks let the test
 * decide the answer or hold a call back. One mutex guards the feedback, the log and the recorded
 * moves, because the panel's mover and the test use them from different threads. Callbacks run
 * without that mutex, so they may call the fake's own setters and readers.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Arm.h"

namespace qel::test {

// A scripted Dobot E6: a positioner that is also the arm seam of the E6
// panels. What it reports is set by the test; every command is noted.
class FakeDobotE6Arm : public Scanner, public DobotE6Arm
{
public:
    // Scanner.
    bool Connect() override
    {
        std::lock_guard lock(m_mutex);
        // A throw leaves `connected` as it was; only a returned result changes it.
        if (connectThrows)
            throw std::runtime_error("no controller");
        connected = connectResult;
        return connected;
    }
    void Disconnect() override
    {
        std::lock_guard lock(m_mutex);
        connected = false;
        ++disconnects;
    }
    bool IsConnected() override { return connected.load(); }
    ScanStatus NextScanPosition() override { return ScanStatus{}; }
    std::array<float, 3> GetCurrentPosition() override { return {}; }
    ScannerState* GetState() override { return nullptr; }
    const ScannerState* GetState() const override { return nullptr; }
    void RestoreState(const ScannerState*) override {}

    // The arm.
    E6ArmFeedback GetFeedback() override
    {
        // The copy is made under the lock, so a reader gets the mode, pose and command identifier
        // of one SetFeedback call, not a mixture.
        std::lock_guard lock(m_mutex);
        if (feedbackThrows)
            throw std::runtime_error("feedback lost");
        return feedback;
    }
    // Goes through GetFeedback, so feedbackThrows makes this fail too.
    E6Pose GetToolPose() override { return GetFeedback().toolPose; }
    std::int32_t GetRobotMode() override { return GetFeedback().mode; }
    void SetPlane(const E6Pose& origin, const E6Quaternion& orientation) override
    {
        // A refused plane is neither stored nor noted.
        if (planeThrows)
            throw std::runtime_error("plane refused");
        {
            // This scope must end before Note, which locks the same non-recursive mutex; holding
            // it across the call would deadlock.
            std::lock_guard lock(m_mutex);
            planeOrigin = origin;
            planeOrientation = orientation;
        }
        Note("SetPlane");
    }
    E6MotionStop BeginMotion(const std::atomic<bool>& holder) override { return E6MotionStop(holder, emergencyStops); }
    bool InverseKinematics(const E6Pose& pose) override
    {
        // Without a callback every pose counts as reachable.
        if (inverseKinematics)
            return inverseKinematics(pose);
        return true;
    }
    bool InverseKinematicsNear(const E6Pose& pose, std::array<double, 6>& joints) override
    {
        // The joints are filled even when the pose is then refused, so a caller must go by the
        // returned value.
        joints = {1, 2, 3, 4, 5, 6};
        return InverseKinematics(pose);
    }
    bool MoveUserJoint(const E6Pose& pose, int, int, bool, const E6MotionStop&) override
    {
        // Noted and recorded before the callback runs, so the callback already finds this move in
        // Sent() and movedTo.
        Note("MoveUserJoint");
        {
            std::lock_guard lock(m_mutex);
            movedTo.push_back(pose);
        }
        if (moveUserJoint)
            return moveUserJoint(pose);
        return true;
    }
    bool MoveToPresetPose(int preset, const E6MotionStop&) override
    {
        Note("Preset" + std::to_string(preset));
        return true;
    }
    void DisableRobot() override { Note("DisableRobot"); }
    void EnableRobot() override { Note("EnableRobot"); }
    void ClearAlarms() override
    {
        // The note comes first, so it stays even if the callback throws.
        Note("ClearAlarms");
        if (clearAlarms)
            clearAlarms();
    }
    bool CheckJointLimits() override { return jointsOk; }
    std::optional<std::uint64_t> MoveRelativeTool(const std::array<double, 6>& direction, double scale,
                                                  const E6MotionStop&) override
    {
        // Called before the lock is taken, so a jog held here does not block SetFeedback or
        // Sent(). The hook can also set moveThrows in time for this same jog.
        if (beforeJog)
            beforeJog();
        // A jog that throws leaves no trace in relativeMoves or the log.
        if (moveThrows)
            throw std::runtime_error("connection reset");
        std::lock_guard lock(m_mutex);
        relativeMoves.push_back({direction, scale});
        // Pushed directly instead of through Note, because the lock is already held; the move and
        // its log entry appear together.
        m_sent.push_back("MoveRelativeTool");
        return nextCommandId;
    }
    // Takes the same steps in the same order as MoveRelativeTool: hook, possible throw, then
    // record and log under one lock.
    std::optional<std::uint64_t> JogJoints(const std::array<double, 6>& deltas, const E6MotionStop&) override
    {
        if (beforeJog)
            beforeJog();
        if (moveThrows)
            throw std::runtime_error("connection reset");
        std::lock_guard lock(m_mutex);
        jointJogs.push_back(deltas);
        m_sent.push_back("JogJoints");
        return nextCommandId;
    }
    std::chrono::milliseconds MoveTimeout() override { return moveTimeout.load(); }
    DobotReturn SendCommand(std::string_view command) override
    {
        Note(std::string(command));
        return DobotReturn{0, {"[0]"}, std::string(command), {}};
    }
    bool HandleCommandError(const DobotReturn&) override
    {
        ++handledErrors;
        return false;
    }

    void SetFeedback(std::int32_t mode, const E6Pose& pose, const E6Quaternion& q, std::uint64_t commandId = 0)
    {
        // Leaving out commandId sets it back to 0. Use SetMode to change the mode and keep the
        // pose and identifier.
        std::lock_guard lock(m_mutex);
        feedback.mode = mode;
        feedback.toolPose = pose;
        feedback.toolOrientation = q;
        feedback.commandId = commandId;
    }
    void SetMode(std::int32_t mode)
    {
        std::lock_guard lock(m_mutex);
        feedback.mode = mode;
    }
    void SetCommandId(std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        feedback.commandId = id;
    }
    std::vector<std::string> Sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    std::size_t Count(const std::string& command) const
    {
        std::lock_guard lock(m_mutex);
        std::size_t n = 0;
        // Adds 1 for each exact match: "Preset1" does not count "Preset12".
        for (const auto& c : m_sent)
            n += c == command;
        return n;
    }

    std::atomic<bool> connected{false};
    // The arm's emergency stops, as the driver counts them.
    std::atomic<std::uint64_t> emergencyStops{0};
    bool connectResult = true;
    bool connectThrows = false;
    std::atomic<bool> feedbackThrows{false};
    std::atomic<bool> moveThrows{false};
    std::atomic<bool> planeThrows{false};
    bool jointsOk = true;
    int disconnects = 0;
    std::atomic<int> handledErrors{0};
    std::atomic<std::chrono::milliseconds> moveTimeout{std::chrono::milliseconds(60000)};
    E6ArmFeedback feedback{5, {}, {300.0, 0.0, 150.0, 180.0, 0.0, 0.0}, 0, {0.0, 1.0, 0.0, 0.0}};
    E6Pose planeOrigin{};
    E6Quaternion planeOrientation{};
    // Returned unchanged by every jog, so a test that needs distinct identifiers sets it between
    // jogs; an empty optional gives a jog without an identifier.
    std::optional<std::uint64_t> nextCommandId = 7;
    // The callbacks are read without the lock, so assign them before another thread uses the arm.
    std::function<bool(const E6Pose&)> inverseKinematics;
    std::function<bool(const E6Pose&)> moveUserJoint;
    std::function<void()> clearAlarms;
    // Called on the mover's thread as a jog reaches the arm, before anything
    // else (e.g. to hold it there as a slow controller would).
    std::function<void()> beforeJog;
    // Filled under the private mutex but read directly by tests, so read these once the mover has
    // finished.
    std::vector<E6Pose> movedTo;
    std::vector<std::pair<std::array<double, 6>, double>> relativeMoves;
    std::vector<std::array<double, 6>> jointJogs;

private:
    // Takes the lock itself; a caller must not already hold it.
    void Note(std::string command)
    {
        std::lock_guard lock(m_mutex);
        m_sent.push_back(std::move(command));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_sent;
};

} // namespace qel::test
