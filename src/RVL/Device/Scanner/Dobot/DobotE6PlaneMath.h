#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"

namespace qel {

// The reachability map that the E6 control panel builds and shows: 77 x 77
// cells of 7.5 mm around the plane origin at array indices (38, 38).
inline constexpr int E6MapSize = 77;
inline constexpr int E6MapCentre = 38;
inline constexpr double E6MapCellSize = 7.5;
inline constexpr E6Pose E6DefaultPlaneOrigin{330.0, 0.0, 150.0, 180.0, 0.0, 0.0};
inline constexpr E6Quaternion E6DefaultPlaneOrientation{1.0, 0.0, 0.0, 0.0};

using E6Matrix = std::array<std::array<double, 3>, 3>;

// Rotation matrix to unit quaternion (w, x, y, z), choosing the largest of
// the four pivots so that no branch divides by a small number.
E6Quaternion RotationToQuaternion(const E6Matrix& r);

// The orientation of a tool pose given as the robot's Euler angles
// (degrees, Rz * Ry * Rx).
E6Quaternion EulerToQuaternion(const E6Pose& pose);

// A scan plane through three touched points: origin at their centroid, the
// probe axis along their normal on the side the first pose's probe pointed,
// and the probe's x axis as close as possible to the first pose's.
struct E6PlaneFit
{
    E6Vector normal{};
    E6Pose basePose{};
    E6Quaternion orientation{};
};

// None when the points (their X, Y, Z) are collinear or coincide.
std::optional<E6PlaneFit> FitPlaneThroughPoints(const E6Pose& p1, const E6Pose& p2, const E6Pose& p3);

// The grid cell (column, row) of a position on a plane; cells of `cellSize`
// mm, 7.5 when not positive.
std::pair<int, int> MapCellOf(const E6Vector& position, const E6Pose& origin, const E6Quaternion& q, double cellSize);

// A map built around the current pose first turns the probe square to the
// base: straight down, or level when it is already within 15 degrees of it.
double AlignedPitch(double ry);

// Height (mm) of a position above a frozen plane through `reference` with
// normal `normal` (the probe axis, pointing into the board), in 0.1 mm
// steps; less than 0.05 mm counts as on the plane.
double HeightAbovePlane(const E6Vector& position, const E6Vector& reference, const E6Vector& normal);

// A height value as the height control keeps it: 0.1 mm steps, and
// rounding noise below 0.001 mm made 0.
double RoundHeight(double height);

// Whether the probe already lies on the plane of a preset pose (0 home:
// z = 150 mm facing down; 1: x = 330 mm facing +x), so that a map of that
// plane stays valid when the arm moves there.
bool ToolOnPresetPlane(int preset, const E6Quaternion& toolOrientation, const E6Vector& toolPosition);

// The three-point wizard's tests of a new point against the recorded ones.
inline constexpr double MinimumPointSpacing = 10.0;
inline constexpr double MinimumTriangleWidth = 10.0;
inline constexpr double MinimumTriangleSine = 0.15;

struct TooClosePoint
{
    std::size_t number = 0; // from 1
    double distance = 0.0;
};

// The first recorded point closer than the minimum spacing to `candidate`.
std::optional<TooClosePoint> FindTooClosePoint(const std::vector<E6Pose>& recorded, const E6Pose& candidate);

struct TriangleShape
{
    double width = 0.0; // distance of P3 from the line P1 P2
    double sine = 0.0;  // of the angle at P1
    bool IsDistinct() const { return width >= MinimumTriangleWidth && sine >= MinimumTriangleSine; }
};

TriangleShape TriangleShapeOf(const E6Pose& p1, const E6Pose& p2, const E6Pose& p3);

} // namespace qel
