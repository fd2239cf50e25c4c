#pragma once

namespace qel::e6 {

inline constexpr double Pi = 3.141592653589793;

// The arm's fixed lengths in millimetres: the shoulder joint's height above
// the base plate and the wrist's reach beyond the elbow. The reach model and
// the jog guard must agree on them.
inline constexpr double ShoulderHeight = 135.0;
inline constexpr double WristOffset = 200.0;

inline double Radians(double degrees)
{
    return degrees * Pi / 180.0;
}

inline double Degrees(double radians)
{
    return radians * 180.0 / Pi;
}

} // namespace qel::e6
