/*
 * Measures both the angle and the arc's end from its start, wrapped into one turn, so arcs across
 * zero need no special case.
 */
#include "RVL/Graphics/AngleInArc.h"

#include <cmath>

namespace qel {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kOneDegree = 0.017453292f;

float Wrap(float a)
{
    float r = std::fmod(a, kTwoPi);
    if (r < 0.0f)
        r += kTwoPi;
    return r;
}

} // namespace

bool AngleInArc(float angle, float from, float to)
{
    // In degrees, from 350 to 10, an angle of 5 gives 15 <= 20 + 1.
    return Wrap(angle - from) <= Wrap(to - from) + kOneDegree;
}

} // namespace qel
