#pragma once

#include <array>
#include <string>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"

namespace qel {

// A Cartesian jog of the E6 in tool coordinates. Directions are those of
// the jog buttons: 0 Back, 1 Right, 2 Front, 3 Left, 4 Up, 5 Down.

// The direction vector handed to the driver, which negates its x and y.
std::array<double, 6> JogDriverVector(int direction);

// The resulting motion along the tool's own X, Y and Z axes (unit steps).
E6Vector JogToolMotion(int direction);

// Where a jog of `step` mm ends: the position moved along the axes of the
// tool orientation `q`, the angles kept.
E6Pose PredictJogTarget(const E6Pose& current, const E6Quaternion& q, int direction, double step);

// The collision guard's verdict on a jog target.
struct JogGuardVerdict
{
    enum class Kind
    {
        Safe,     // the workspace check accepts the target
        Recovery, // refused, but the move leads away from the hazard or up
        Blocked,
    };
    Kind kind = Kind::Safe;
    std::string reason; // the workspace check's, when refused
};

// A refused target is still let through when its wrist point (200 mm back
// along the probe axis) moves out from the base axis or away from the
// shoulder, or when it raises the tool, each by more than 0.1 (mm or mm²):
// an arm that is already in a hazard must be able to leave it.
JogGuardVerdict CheckJogTarget(const E6Pose& current, const E6Pose& target, const E6Quaternion& q);

} // namespace qel
