#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// The texts the E6 dashboard understands. They are sent as they stand: no
// terminator, the blanks are part of the command.
namespace DobotE6Command {

using Six = std::array<double, 6>;

inline constexpr std::string_view RequestControl = "RequestControl()";
inline constexpr std::string_view PowerOn = "PowerOn()";
inline constexpr std::string_view EnableRobot = "EnableRobot()";
inline constexpr std::string_view DisableRobot = "DisableRobot()";
inline constexpr std::string_view Tool0 = "Tool(0)";
inline constexpr std::string_view User0 = "User(0)";
inline constexpr std::string_view ClearError = "ClearError()";
inline constexpr std::string_view Stop = "Stop()";
inline constexpr std::string_view EmergencyStop = "EmergencyStop(1)";
inline constexpr std::string_view GetErrorID = "GetErrorID()";
inline constexpr std::string_view GetAngle = "GetAngle()";

// Reachability of a pose (X, Y, Z in mm; Rx, Ry, Rz in degrees).
std::string InverseKin(const Six& pose);
// Inverse kinematics that prefers the solution nearest to the given joints.
std::string InverseKinNear(const Six& pose, const Six& joints);
// Joint-interpolated move to a Cartesian pose.
std::string MovJPose(const Six& pose, std::int32_t user, std::int32_t tool, std::int32_t acceleration,
                     std::int32_t velocity, std::int32_t cp);
// Joint-interpolated move to six joint angles in degrees.
std::string MovJJoints(const Six& joints);
// Joint move with the joints in their shortest exact form, in user and tool frame 0.
std::string MovJJointsShortest(const Six& joints, std::int32_t acceleration, std::int32_t velocity, std::int32_t cp);
// Relative move in tool coordinates.
std::string RelMovJTool(const Six& offset);
// Relative joint move in degrees.
std::string RelJointMovJ(const Six& deltas);

} // namespace DobotE6Command

} // namespace qel
