#pragma once

#include <optional>
#include <utility>

namespace qel {

// Lower and upper Z (mm) that the Magician's probe reaches at radius r (mm)
// from the arm's base; none nearer than 160 mm or farther than 325 mm.
std::optional<std::pair<float, float>> GetReachLimits(float radius);

// Z clamped into the limits at r = sqrt(X^2 + Y^2); unchanged where the arm
// has no limits there. With the rail Y is 0, so r is X.
float ClampToReach(float x, float y, float z);

} // namespace qel
