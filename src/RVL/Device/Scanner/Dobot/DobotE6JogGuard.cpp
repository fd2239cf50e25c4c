#include "RVL/Device/Scanner/Dobot/DobotE6JogGuard.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Math.h"

namespace qel {
namespace {

using e6::ShoulderHeight;
using e6::WristOffset;

constexpr double Margin = 0.1;

struct WristDistances
{
    double horizontal; // squared distance from the base axis
    double shoulder;   // squared distance from the shoulder point
};

WristDistances WristOf(const E6Pose& pose, const E6Vector& axis)
{
    const double wx = pose[0] - WristOffset * axis[0];
    const double wy = pose[1] - WristOffset * axis[1];
    const double wz = pose[2] - WristOffset * axis[2];
    const double h = wx * wx + wy * wy;
    return {h, h + (wz - ShoulderHeight) * (wz - ShoulderHeight)};
}

} // namespace

std::array<double, 6> JogDriverVector(int direction)
{
    switch (direction) {
    case 0: return {0, 0, -1, 0, 0, 0};
    case 1: return {0, -1, 0, 0, 0, 0};
    case 2: return {0, 0, 1, 0, 0, 0};
    case 3: return {0, 1, 0, 0, 0, 0};
    case 4: return {-1, 0, 0, 0, 0, 0};
    case 5: return {1, 0, 0, 0, 0, 0};
    default: return {};
    }
}

E6Vector JogToolMotion(int direction)
{
    const auto v = JogDriverVector(direction);
    // The driver sends x and y negated.
    return {-v[0], -v[1], v[2]};
}

E6Pose PredictJogTarget(const E6Pose& current, const E6Quaternion& q, int direction, double step)
{
    const E6Vector m = JogToolMotion(direction);
    const E6Vector x = QuaternionXAxis(q), y = QuaternionYAxis(q), z = QuaternionZAxis(q);
    E6Pose target = current;
    for (int i = 0; i < 3; ++i)
        target[i] = current[i] + step * (m[0] * x[i] + m[1] * y[i] + m[2] * z[i]);
    return target;
}

JogGuardVerdict CheckJogTarget(const E6Pose& current, const E6Pose& target, const E6Quaternion& q)
{
    JogGuardVerdict verdict;
    if (CheckE6Workspace(target, &q, &verdict.reason)) {
        verdict.reason.clear();
        return verdict;
    }
    const E6Vector axis = QuaternionZAxis(q);
    const WristDistances now = WristOf(current, axis), then = WristOf(target, axis);
    const bool away = then.horizontal > now.horizontal + Margin || then.shoulder > now.shoulder + Margin ||
                      target[2] > current[2] + Margin;
    verdict.kind = away ? JogGuardVerdict::Kind::Recovery : JogGuardVerdict::Kind::Blocked;
    return verdict;
}

} // namespace qel
