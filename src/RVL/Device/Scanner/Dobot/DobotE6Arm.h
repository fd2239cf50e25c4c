#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotE6MotionStop.h"
#include "RVL/Device/Scanner/Dobot/DobotReturn.h"

namespace qel {

class Scanner;

// What the arm last reported, in one copy.
struct E6ArmFeedback
{
    std::int32_t mode = 0;
    std::array<double, 6> joints{};
    E6Pose toolPose{};
    std::uint64_t commandId = 0;
    E6Quaternion toolOrientation{1.0, 0.0, 0.0, 0.0};
};

// The E6 as its control panel and map builder drive it, apart from
// connecting, which stays with the scanner (LegacyDevice). The driver is
// reached through this seam so that the panels run against a scripted arm.
class DobotE6Arm
{
public:
    virtual ~DobotE6Arm() = default;

    virtual E6ArmFeedback GetFeedback() = 0;
    virtual E6Pose GetToolPose() = 0;
    virtual std::int32_t GetRobotMode() = 0;

    // The arm's own copy of the scan plane; written and read whole.
    virtual void SetPlane(const E6Pose& origin, const E6Quaternion& orientation) = 0;

    virtual bool InverseKinematics(const E6Pose& pose) = 0;
    virtual bool InverseKinematicsNear(const E6Pose& pose, std::array<double, 6>& joints) = 0;
    // The stop of a motion beginning now, given up by its holder when
    // `holder` is set and ended by every emergency stop of the arm pressed
    // from now on. Taken where the user starts the motion, so that a stop
    // pressed after that press ends it, however late its moves are sent.
    virtual E6MotionStop BeginMotion(const std::atomic<bool>& holder) = 0;
    // The motions below take such a `stop`: once it is set they send their
    // move no more, neither at first nor again after the user cleared the
    // alarm that refused it, and report it as not done.

    // Waits until the move ends (at most MoveTimeout); it may ask the user.
    virtual bool MoveUserJoint(const E6Pose& pose, int acceleration, int velocity, bool logCompletion,
                               const E6MotionStop& stop) = 0;
    // 0 home, 1 probe turned by 90 degrees, 2 pack pose; returns once accepted.
    // Once `stop` is set it begins no further move of the preset (false).
    virtual bool MoveToPresetPose(int preset, const E6MotionStop& stop) = 0;
    // How long the driver waits for one move to end: no wait for a motion
    // of the arm needs to last longer.
    virtual std::chrono::milliseconds MoveTimeout() = 0;
    virtual void DisableRobot() = 0;
    virtual void EnableRobot() = 0;
    virtual void ClearAlarms() = 0;
    virtual bool CheckJointLimits() = 0;
    // The command id of the accepted motion; none when it was refused.
    virtual std::optional<std::uint64_t> MoveRelativeTool(const std::array<double, 6>& direction, double scale,
                                                          const E6MotionStop& stop) = 0;
    // The same for a relative move of the joints (degrees).
    virtual std::optional<std::uint64_t> JogJoints(const std::array<double, 6>& deltas,
                                                   const E6MotionStop& stop) = 0;
    virtual DobotReturn SendCommand(std::string_view command) = 0;
    // Shows the controller's alarms of `reply`; true to retry. May throw
    // ScanCancelledException.
    virtual bool HandleCommandError(const DobotReturn& reply) = 0;
};

// The scanner as an E6 arm: the scanner itself when it implements the seam,
// a view of the Dobot E6 driver, or none for any other positioner. The
// result keeps the scanner alive.
std::shared_ptr<DobotE6Arm> DobotE6ArmOf(const std::shared_ptr<Scanner>& scanner);

} // namespace qel
