#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Math.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <set>
#include <utility>
#include <vector>

namespace qel {
namespace {

using e6::Degrees;
using e6::Pi;
using e6::Radians;
using e6::ShoulderHeight;
using e6::WristOffset;

constexpr double HalfRoot2 = 0.7071067811865476;

constexpr double ReachSquared = 255025.0; // 505 mm
constexpr double ReachReduction = 98000.0;
constexpr double HeightScale = 350.0;
constexpr double BaseTopZ = 325.0;
constexpr double WristCylinderRadius = 92.0;
constexpr double ShoulderDistance = 196.0;

E6Quaternion Multiply(const E6Quaternion& a, const E6Quaternion& b)
{
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3], a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1], a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

E6Vector EulerToolAxis(const E6Pose& pose)
{
    const double rx = Radians(pose[3]), ry = Radians(pose[4]), rz = Radians(pose[5]);
    return {std::sin(ry) * std::cos(rz) * std::cos(rx) + std::sin(rx) * std::sin(rz),
            std::sin(ry) * std::sin(rz) * std::cos(rx) - std::sin(rx) * std::cos(rz), std::cos(ry) * std::cos(rx)};
}

bool Refuse(std::string* reason, std::string text)
{
    if (reason)
        *reason = std::move(text);
    return false;
}

} // namespace

E6Vector QuaternionXAxis(const E6Quaternion& q)
{
    const auto [w, x, y, z] = q;
    return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
}

E6Vector QuaternionYAxis(const E6Quaternion& q)
{
    const auto [w, x, y, z] = q;
    return {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
}

E6Vector QuaternionZAxis(const E6Quaternion& q)
{
    const auto [w, x, y, z] = q;
    return {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
}

E6Pose GetCellPose(const E6Pose& origin, const E6Quaternion& q, int column, int row, int centreColumn, int centreRow,
                   double cellSize, bool turned)
{
    const double a = -cellSize * (row - centreRow);
    const double b = cellSize * (column - centreColumn);
    const E6Vector xAxis = QuaternionXAxis(q), yAxis = QuaternionYAxis(q);
    E6Pose pose = origin;
    for (int i = 0; i < 3; ++i)
        pose[i] = origin[i] + a * xAxis[i] + b * yAxis[i];
    if (!turned)
        return pose;

    const auto [w, x, y, z] = Multiply(q, {HalfRoot2, 0.0, 0.0, HalfRoot2});
    // A stored or hand-made quaternion is only nearly unit; its rounding can
    // carry the pitch sine past ±1, whose angle would be NaN and reach the
    // controller as "nan".
    const double v = std::clamp(2 * (w * y - x * z), -1.0, 1.0);
    pose[3] = Degrees(std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y)));
    pose[4] = Degrees(2 * std::atan2(std::sqrt(1 + v), std::sqrt(1 - v)) - Pi / 2);
    pose[5] = Degrees(std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z)));
    return pose;
}

double GetPlaneMinimumHeight(const E6Quaternion& q)
{
    const E6Vector n = QuaternionZAxis(q);
    const double tilt = std::clamp(std::sqrt(n[0] * n[0] + n[1] * n[1]), 0.0, 1.0);
    return 100.0 + 30.0 * tilt;
}

bool CheckE6Workspace(const E6Pose& pose, const E6Quaternion* q, std::string* reason)
{
    const auto [X, Y, Z] = std::array{pose[0], pose[1], pose[2]};
    const E6Vector a = q ? QuaternionZAxis(*q) : EulerToolAxis(pose);
    const double tilt = std::sqrt(a[0] * a[0] + a[1] * a[1]);

    const double minimumZ = (a[2] < -0.8 && tilt < 0.15) ? 10.0 : 95.0 + 30.0 * tilt;
    if (Z < minimumZ)
        return Refuse(reason, fmt::format("Height Z={:.1f} is below minimum safe height {:.1f} mm", Z, minimumZ));

    const double r2 = X * X + Y * Y;
    const double r = std::sqrt(r2);
    const E6Vector wrist{X - WristOffset * a[0], Y - WristOffset * a[1], Z - WristOffset * a[2]};
    const double wr2 = wrist[0] * wrist[0] + wrist[1] * wrist[1];
    const bool vertical = tilt <= 0.01;

    // u narrows the keep-out zones when the tool leans outward from the
    // base, v measures how much it leans along the radius at all.
    double u = 1.0, v = 0.0;
    if (r2 > 1.0 && !vertical) {
        const double c = (X * a[0] + Y * a[1]) / (r * tilt);
        if (c < 0)
            u = 1.0 - 0.4 * c;
        v = std::abs(c);
    }

    const double h = std::abs(wrist[2] - ShoulderHeight) / HeightScale;
    const double reachLimit = ReachSquared - (vertical ? 0.0 : (1.0 - std::min(1.0, h)) * tilt * ReachReduction);
    if ((Z - ShoulderHeight) * (Z - ShoulderHeight) + r2 > reachLimit)
        return Refuse(reason, "TCP exceeds maximum reach limit");

    const double d2 = (wrist[2] - ShoulderHeight) * (wrist[2] - ShoulderHeight) + wr2;
    if (d2 > ReachSquared)
        return Refuse(reason, "Wrist exceeds maximum reach limit");

    if (Z < BaseTopZ && r2 < (8100.0 * tilt + 20000.0) * u * u)
        return Refuse(reason, "TCP is inside base cylinder zone");

    if (wrist[2] < BaseTopZ && wr2 < WristCylinderRadius * WristCylinderRadius)
        return Refuse(reason, fmt::format("Wrist is inside base cylinder zone (radius={:.1f} < {:.1f} mm at Z={:.1f})",
                                          std::sqrt(wr2), WristCylinderRadius, wrist[2]));

    const double D = Z - (30.0 * tilt + ShoulderHeight);
    const double E = (15.0 * tilt + 212.0 + 15.0 * v) * u;
    const double F = 75.0 * tilt * v * u + E;
    if (D * D / (E * E) + r2 / (F * F) < 1.0)
        return Refuse(reason, "TCP is inside middle ball protection zone");

    if (d2 < ShoulderDistance * ShoulderDistance)
        return Refuse(reason, fmt::format("Wrist is too close to shoulder (dist={:.1f} < {:.1f} mm, risk of elbow "
                                          "folding into base)",
                                          std::sqrt(d2), ShoulderDistance));

    const double tube = 140.0 * u * tilt;
    const double ring = 200.0 * u;
    if (tube * tube > (r - ring) * (r - ring) + Z * Z)
        return Refuse(reason, "TCP is inside torus keep-out zone");
    return true;
}

GridData<ScannerCellState> BuildReachabilityGrid(const E6Pose& origin, const E6Quaternion& q, double cellSize,
                                                 int width, int height, int centreColumn, int centreRow,
                                                 const E6ReachabilityRobot* robot,
                                                 const E6ReachabilityProgress& progress)
{
    GridData<ScannerCellState> map(width, height, ScannerCellState::Unselected);
    for (int c = 0; c < width; ++c)
        for (int r = 0; r < height; ++r)
            if (!CheckE6Workspace(GetCellPose(origin, q, c, r, centreColumn, centreRow, cellSize, false), &q))
                map.At(c, r) = ScannerCellState::OutOfRangeKinematics;

    const auto connected = [robot] { return robot && robot->isConnected && robot->isConnected(); };
    if (!connected())
        return map;

    const auto refused = [&map](int c, int r) {
        const auto state = map.At(c, r);
        return state == ScannerCellState::OutOfRangeKinematics || state == ScannerCellState::OutOfRangeRobot;
    };
    std::vector<std::pair<int, int>> border;
    for (int c = 0; c < width; ++c)
        for (int r = 0; r < height; ++r) {
            if (map.At(c, r) != ScannerCellState::Unselected)
                continue;
            bool edge = false;
            for (int dc = -1; dc <= 1 && !edge; ++dc)
                for (int dr = -1; dr <= 1 && !edge; ++dr)
                    if ((dc || dr) && (!map.Contains(c + dc, r + dr) || refused(c + dc, r + dr)))
                        edge = true;
            if (edge)
                border.emplace_back(c, r);
        }
    const auto distance = [&](const std::pair<int, int>& cell) {
        const long long dx = cell.first - centreColumn, dy = cell.second - centreRow;
        return dx * dx + dy * dy;
    };
    std::stable_sort(border.begin(), border.end(),
                     [&](const auto& a, const auto& b) { return distance(a) > distance(b); });

    std::set<std::pair<int, int>> reachable, unreachable;
    const int count = static_cast<int>(border.size());
    for (int i = 0; i < count; ++i) {
        if (progress && !progress(i, count))
            return map;
        int x = border[i].first, y = border[i].second;
        const int dx = std::abs(x - centreColumn), dy = std::abs(y - centreRow);
        const int sx = x < centreColumn ? 1 : -1, sy = y < centreRow ? 1 : -1;
        int err = dx - dy;
        while (true) {
            if (map.Contains(x, y) && !refused(x, y) && !unreachable.contains({x, y})) {
                if (reachable.contains({x, y}))
                    break;
                bool reached = false;
                try {
                    reached = connected() &&
                              robot->inverseKinematics(GetCellPose(origin, q, x, y, centreColumn, centreRow, cellSize, false));
                } catch (...) {
                    reached = false;
                }
                if (reached) {
                    reachable.insert({x, y});
                    break;
                }
                unreachable.insert({x, y});
                map.At(x, y) = ScannerCellState::OutOfRangeRobot;
            }
            if (x == centreColumn && y == centreRow)
                break;
            const int e2 = 2 * err;
            if (e2 > -dy) {
                err -= dy;
                x += sx;
            }
            if (e2 < dx) {
                err += dx;
                y += sy;
            }
        }
    }
    return map;
}

} // namespace qel
