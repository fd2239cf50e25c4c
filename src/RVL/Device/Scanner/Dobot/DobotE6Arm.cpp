/*
 * Lets code written against DobotE6Arm run on either a scanner that implements that interface or
 * the real E6 driver. DobotE6ArmOf picks the case; for the driver it wraps the scanner in a
 * DriverArm, which holds no state but the shared driver, so several views of one scanner act on
 * the same arm. Motions, the scan plane and raw commands go through the driver itself, while
 * enabling, alarms and joint limits go to its dashboard.
 */
#include "RVL/Device/Scanner/Dobot/DobotE6Arm.h"

#include "RVL/Device/Scanner/Dobot/DobotE6PlaneMath.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"

namespace qel {
namespace {

class DriverArm final : public DobotE6Arm
{
public:
    explicit DriverArm(std::shared_ptr<DobotMagicianE6> driver) : m_driver(std::move(driver)) {}

    E6ArmFeedback GetFeedback() override
    {
        // One packet feeds all fields, so mode, joints, pose and command id belong to the same
        // report; separate reads could mix two.
        const DobotRealtimeFeedback packet = m_driver->GetFeedback();
        E6ArmFeedback feedback;
        feedback.mode = packet.RobotMode();
        feedback.joints = packet.Joints();
        feedback.toolPose = packet.ToolPose();
        feedback.commandId = packet.CurrentCommandId();
        // The stream carries the tool's Euler angles; its orientation follows.
        feedback.toolOrientation = EulerToQuaternion(feedback.toolPose);
        return feedback;
    }
    E6Pose GetToolPose() override { return m_driver->GetToolPose(); }
    std::int32_t GetRobotMode() override { return m_driver->GetRobotMode(); }
    void SetPlane(const E6Pose& origin, const E6Quaternion& orientation) override
    {
        m_driver->SetPlane(origin, orientation);
    }
    E6MotionStop BeginMotion(const std::atomic<bool>& holder) override { return m_driver->BeginMotion(holder); }
    bool InverseKinematics(const E6Pose& pose) override { return m_driver->InverseKinematics(pose); }
    bool InverseKinematicsNear(const E6Pose& pose, std::array<double, 6>& joints) override
    {
        return m_driver->InverseKinematicsNear(pose, joints);
    }
    bool MoveUserJoint(const E6Pose& pose, int acceleration, int velocity, bool logCompletion,
                       const E6MotionStop& stop) override
    {
        // The driver takes velocity before acceleration, the reverse of this interface. Both are
        // plain ints, so the compiler would not notice a swap.
        return m_driver->MoveUserJoint(pose, velocity, acceleration, logCompletion, stop);
    }
    bool MoveToPresetPose(int preset, const E6MotionStop& stop) override
    {
        return m_driver->MoveToPresetPose(preset, stop);
    }
    std::chrono::milliseconds MoveTimeout() override { return m_driver->MoveTimeout(); }
    void DisableRobot() override { m_driver->Dashboard().DisableRobot(); }
    void EnableRobot() override { m_driver->Dashboard().EnableRobot(); }
    void ClearAlarms() override { m_driver->Dashboard().ClearAlarms(); }
    bool CheckJointLimits() override { return m_driver->Dashboard().CheckJointLimits(); }
    std::optional<std::uint64_t> MoveRelativeTool(const std::array<double, 6>& direction, double scale,
                                                  const E6MotionStop& stop) override
    {
        return m_driver->MoveRelativeTool(direction, scale, stop);
    }
    std::optional<std::uint64_t> JogJoints(const std::array<double, 6>& deltas, const E6MotionStop& stop) override
    {
        return m_driver->JogJoints(deltas, stop);
    }
    DobotReturn SendCommand(std::string_view command) override { return m_driver->SendCommand(command); }
    bool HandleCommandError(const DobotReturn& reply) override
    {
        // No target pose is known for a raw command, so none is logged. The reply's values count
        // as alarm identifiers, and a non-zero error code is added to them.
        return m_driver->Dashboard().HandleCommandError(reply.values, std::nullopt, reply.errorId);
    }

private:
    // Shared ownership keeps the driver alive for as long as a panel holds this view.
    std::shared_ptr<DobotMagicianE6> m_driver;
};

} // namespace

std::shared_ptr<DobotE6Arm> DobotE6ArmOf(const std::shared_ptr<Scanner>& scanner)
{
    // The interface is tried first, so a scanner that implements it is used directly, without a
    // wrapper. A null scanner fails both casts and gives null.
    if (auto arm = std::dynamic_pointer_cast<DobotE6Arm>(scanner))
        return arm;
    if (auto driver = std::dynamic_pointer_cast<DobotMagicianE6>(scanner))
        return std::make_shared<DriverArm>(std::move(driver));
    return nullptr;
}

} // namespace qel
