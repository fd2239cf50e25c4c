/*
 * Does the plane geometry for the E6 reachability map and the three-point wizard: it fits a plane
 * to touched points, finds cells and heights on a plane and tests new points. No state is kept
 * between calls. Poses hold X, Y, Z in mm, then angles in degrees, which become radians before
 * use.
 */
#include "RVL/Device/Scanner/Dobot/DobotE6PlaneMath.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Math.h"

#include <algorithm>
#include <cmath>

namespace qel {
namespace {

using e6::Degrees;
using e6::Radians;

double Dot(const E6Vector& a, const E6Vector& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

E6Vector Cross(const E6Vector& u, const E6Vector& v)
{
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

E6Vector Minus(const E6Vector& a, const E6Vector& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double Length(const E6Vector& v)
{
    return std::sqrt(Dot(v, v));
}

E6Vector PositionOf(const E6Pose& pose)
{
    return {pose[0], pose[1], pose[2]};
}

} // namespace

E6Quaternion RotationToQuaternion(const E6Matrix& r)
{
    const double trace = r[0][0] + r[1][1] + r[2][2];
    // The trace is 4w² - 1, so a positive one means s = 4w is above 2; otherwise x, y or z is at
    // least 0.5 in size and its branch divides by at least 2. Half a turn about X, diag(1, -1,
    // -1), has trace -1, gets s = 4 and gives (0, 1, 0, 0).
    if (trace > 0) {
        const double s = 2 * std::sqrt(trace + 1.0);
        return {s / 4, (r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s};
    }
    if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        return {(r[2][1] - r[1][2]) / s, s / 4, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s};
    }
    if (r[1][1] > r[2][2]) {
        const double s = 2 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        return {(r[0][2] - r[2][0]) / s, (r[0][1] + r[1][0]) / s, s / 4, (r[1][2] + r[2][1]) / s};
    }
    const double s = 2 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
    return {(r[1][0] - r[0][1]) / s, (r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4};
}

E6Quaternion EulerToQuaternion(const E6Pose& pose)
{
    const double hx = Radians(pose[3]) / 2, hy = Radians(pose[4]) / 2, hz = Radians(pose[5]) / 2;
    const double cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy), cz = std::cos(hz),
                 sz = std::sin(hz);
    return {cz * cy * cx + sz * sy * sx, cz * cy * sx - sz * sy * cx, cz * sy * cx + sz * cy * sx,
            sz * cy * cx - cz * sy * sx};
}

std::optional<E6PlaneFit> FitPlaneThroughPoints(const E6Pose& p1, const E6Pose& p2, const E6Pose& p3)
{
    const E6Vector a = PositionOf(p1), b = PositionOf(p2), c = PositionOf(p3);
    const E6Vector centroid{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
    E6Vector n = Cross(Minus(b, a), Minus(c, a));
    const double length = Length(n);
    // The cross product is twice the triangle's area, so this limit only guards the division
    // below; the wizard's width limit is far stricter.
    if (length < 1e-6)
        return std::nullopt;
    for (double& component : n)
        component /= length;

    const double ra = Radians(p1[3]), rb = Radians(p1[4]), rc = Radians(p1[5]);
    const E6Vector toolZ{std::cos(rc) * std::sin(rb) * std::cos(ra) + std::sin(rc) * std::sin(ra),
                         std::sin(rc) * std::sin(rb) * std::cos(ra) - std::cos(rc) * std::sin(ra),
                         std::cos(rb) * std::cos(ra)};
    const E6Vector toolX{std::cos(rc) * std::cos(rb), std::sin(rc) * std::cos(rb), -std::sin(rb)};
    // Negation, not subtraction from zero: a zero component keeps the sign
    // the angles below are read with.
    if (Dot(n, toolZ) < 0)
        n = {-n[0], -n[1], -n[2]};

    // With rz fixed at 0 the probe axis is (sin ry cos rx, -sin rx, cos ry cos rx), so n[1] leaves
    // the sign of cos rx open. Both signs are tried and the x axis nearer the first pose's wins.
    // For n = (0, 0, -1) and first angles (180, 0, 0), -1 scores 1 and +1 scores -1.
    const double s = std::clamp(n[1], -1.0, 1.0);
    const double k = std::sqrt(std::max(1.0 - s * s, 0.0));
    double sigma = -1.0, best = -2.0;
    for (const double candidate : {-1.0, 1.0}) {
        const double t = candidate * k;
        const double yaw = std::abs(t) > 1e-6 ? std::atan2(n[0] / t, n[2] / t) : rb;
        const double score = Dot({std::cos(yaw), 0.0, -std::sin(yaw)}, toolX);
        if (score > best) {
            best = score;
            sigma = candidate;
        }
    }
    const double cPrime = sigma * k;
    const double rx = std::atan2(-s, cPrime);
    // A normal along base Y leaves ry undetermined, so the first pose's is kept.
    const double ry = std::abs(cPrime) > 1e-6 ? std::atan2(n[0] / cPrime, n[2] / cPrime) : rb;

    const E6Matrix r{{{std::cos(ry), std::sin(rx) * std::sin(ry), n[0]},
                      {0.0, std::cos(rx), n[1]},
                      {-std::sin(ry), std::sin(rx) * std::cos(ry), n[2]}}};
    E6PlaneFit fit;
    fit.normal = n;
    fit.basePose = {centroid[0], centroid[1], centroid[2], Degrees(rx), Degrees(ry), 0.0};
    fit.orientation = RotationToQuaternion(r);
    return fit;
}

// Columns run along the probe's y axis and rows against its x axis, counted from the origin as (0,
// 0), so both can be negative. With these axes along the base's, an offset of (15, 7.5, 0) mm
// gives column 1, row -2.
std::pair<int, int> MapCellOf(const E6Vector& position, const E6Pose& origin, const E6Quaternion& q, double cellSize)
{
    const double c = cellSize > 0 ? cellSize : E6MapCellSize;
    const E6Vector d = Minus(position, PositionOf(origin));
    return {static_cast<int>(std::lround(Dot(QuaternionYAxis(q), d) / c)),
            static_cast<int>(std::lround(-Dot(QuaternionXAxis(q), d) / c))};
}

double AlignedPitch(double ry)
{
    return std::abs(ry + 90.0) < 15.0 ? -90.0 : 0.0;
}

double HeightAbovePlane(const E6Vector& position, const E6Vector& reference, const E6Vector& normal)
{
    // The normal points into the board, hence the minus: with normal (0, 0, -1), z = 152.34 over
    // 150 gives 2.3.
    const double h = std::round(-Dot(normal, Minus(position, reference)) * 10.0) / 10.0;
    // After rounding to tenths this only turns a negative zero into 0.
    return std::abs(h) < 0.05 ? 0.0 : h;
}

double RoundHeight(double height)
{
    const double rounded = std::round(height * 10.0) / 10.0;
    return std::abs(rounded) < 0.001 ? 0.0 : rounded;
}

bool ToolOnPresetPlane(int preset, const E6Quaternion& toolOrientation, const E6Vector& toolPosition)
{
    const E6Vector n = QuaternionZAxis(toolOrientation);
    const auto near = [&n](const E6Vector& axis) {
        return std::abs(n[0] - axis[0]) <= 0.05 && std::abs(n[1] - axis[1]) <= 0.05 && std::abs(n[2] - axis[2]) <= 0.05;
    };
    // The offset is taken along the measured axis, so tilt counts too: at (330, 0, 150) a tilt of
    // 0.01 towards x shifts it by 3.3 mm and fails.
    if (preset == 0)
        return near({0.0, 0.0, -1.0}) && std::abs(Dot(n, toolPosition) + 150.0) < 1.0;
    if (preset == 1)
        return near({1.0, 0.0, 0.0}) && std::abs(Dot(n, toolPosition) - 330.0) < 1.0;
    return false;
}

std::optional<TooClosePoint> FindTooClosePoint(const std::vector<E6Pose>& recorded, const E6Pose& candidate)
{
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        const double distance = Length(Minus(PositionOf(candidate), PositionOf(recorded[i])));
        if (distance < MinimumPointSpacing)
            return TooClosePoint{i + 1, distance};
    }
    return std::nullopt;
}

TriangleShape TriangleShapeOf(const E6Pose& p1, const E6Pose& p2, const E6Pose& p3)
{
    const E6Vector b = Minus(PositionOf(p2), PositionOf(p1));
    const E6Vector u = Minus(PositionOf(p3), PositionOf(p1));
    // Twice the triangle's area: over P1 P2 it gives the width, over both sides the sine. Sides
    // (100, 0, 0) and (100, 12, 0) give width 12 but sine 0.12, too flat to be distinct.
    const double w = Length(Cross(u, b));
    const double lb = Length(b), lu = Length(u);
    TriangleShape shape;
    shape.width = lb > 0 ? w / lb : 0.0;
    shape.sine = lb > 0 && lu > 0 ? w / (lu * lb) : 0.0;
    return shape;
}

} // namespace qel
