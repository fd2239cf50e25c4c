#pragma once

namespace qel {

// Whether angle lies on the arc that runs counter-clockwise (increasing
// angle) from `from` to `to`, all in radians, with one degree of slack at
// the end of the arc.
bool AngleInArc(float angle, float from, float to);

} // namespace qel
