/*
 * Limits a probe height to the vertical range the arm reaches at a given distance from its axis,
 * interpolated from a measured table.
 */
#include "RVL/Device/Scanner/Dobot/DobotMagicianReach.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qel {
namespace {

constexpr float FirstRadius = 160.0f;
constexpr float LastRadius = 325.0f;
constexpr float RadiusStep = 7.5f;

struct ZRange
{
    float lower;
    float upper;
};

// Measured on the arm with the probe mounted, every 7.5 mm from 160 mm out;
// the last row only closes the interpolation beyond 325 mm.
constexpr std::array<ZRange, 24> Reach{{
    {-57, 39},  {-66, 49},  {-77, 61},  {-83, 76},  {-83, 99},  {-83, 172}, {-83, 172}, {-83, 172},
    {-83, 171}, {-83, 170}, {-83, 168}, {-83, 166}, {-83, 163}, {-83, 160}, {-83, 156}, {-83, 152},
    {-83, 147}, {-83, 141}, {-83, 128}, {-83, 114}, {-83, 96},  {-74, 74},  {-39, 39},  {0, 0},
}};

} // namespace

std::optional<std::pair<float, float>> GetReachLimits(float radius)
{
    // Written as a negated range test so that a NaN radius is rejected too.
    if (!(radius >= FirstRadius && radius <= LastRadius))
        return std::nullopt;
    const float a = (radius - FirstRadius) / RadiusStep;
    // Row i + 1 is read as well, so i stops at 22, the last row but one.
    const int i = std::min(static_cast<int>(std::floor(a)), 22);
    const float f = a - static_cast<float>(i);
    const auto& low = Reach[static_cast<std::size_t>(i)];
    const auto& high = Reach[static_cast<std::size_t>(i) + 1];
    // A radius of 163.75 lies halfway between the first two rows and gives -61.5 to 44.
    return std::pair{(1 - f) * low.lower + f * high.lower, (1 - f) * low.upper + f * high.upper};
}

float ClampToReach(float x, float y, float z)
{
    const auto limits = GetReachLimits(std::sqrt(x * x + y * y));
    // Outside the table's radii the height is returned unchanged.
    if (!limits)
        return z;
    return std::clamp(z, limits->first, limits->second);
}

} // namespace qel
