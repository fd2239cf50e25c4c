#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "RVL/Base/Serialization/GridData.h"
#include "RVL/Device/ScannerCellState.h"

namespace qel {

// Scan-plane geometry of the E6 arm. Positions are millimetres in the
// robot's base frame, angles degrees (roll, pitch, yaw of Rz * Ry * Rx),
// orientations unit quaternions (w, x, y, z).
using E6Pose = std::array<double, 6>;
using E6Quaternion = std::array<double, 4>;
using E6Vector = std::array<double, 3>;

E6Vector QuaternionXAxis(const E6Quaternion& q);
E6Vector QuaternionYAxis(const E6Quaternion& q);
// For a scan plane: its normal, which is also the probe's axis.
E6Vector QuaternionZAxis(const E6Quaternion& q);

// The robot pose of a scan-grid cell: rows run against the plane's first
// axis, columns along its second, and the centre cell lies at the origin.
// Turned: the probe is turned by +90 degrees about its own axis.
E6Pose GetCellPose(const E6Pose& origin, const E6Quaternion& q, int column, int row, int centreColumn, int centreRow,
                   double cellSize, bool turned);

// Lowest safe plane height: 100 mm flat, up to 130 mm for a vertical plane.
double GetPlaneMinimumHeight(const E6Quaternion& q);

// A conservative closed-form model of the space the arm reaches without
// folding into itself. With `q` the tool axis comes from it and the pose's
// angles are ignored. On refusal the reason is written to `reason` if given.
bool CheckE6Workspace(const E6Pose& pose, const E6Quaternion* q = nullptr, std::string* reason = nullptr);

// What the map builder asks of the arm itself.
struct E6ReachabilityRobot
{
    std::function<bool()> isConnected;
    // Throws or returns false when the arm cannot reach the pose.
    std::function<bool(const E6Pose&)> inverseKinematics;
};

// (index of the border cell being examined, border cells) -> false stops.
using E6ReachabilityProgress = std::function<bool(int, int)>;

// Every cell by the analytic model (0 reachable, 2 out of range); with a
// connected robot, the lines from the border cells inward are asked of its
// inverse kinematics until the first reachable cell (4 where it refuses).
GridData<ScannerCellState> BuildReachabilityGrid(const E6Pose& origin, const E6Quaternion& q, double cellSize,
                                                 int width, int height, int centreColumn, int centreRow,
                                                 const E6ReachabilityRobot* robot,
                                                 const E6ReachabilityProgress& progress);

} // namespace qel
