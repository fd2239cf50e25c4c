#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"

namespace qel {

class DobotMagicianE6Parameters;

// The order in which an E6 scan visits its cells and the span of probe
// heights it will need.
struct DobotE6ScanPlan
{
    // Linear scan-grid indices, row * N + column, in visiting order.
    std::vector<std::int32_t> cells;
    // Lowest and highest probe Z (mm) over the wanted cells; none without any.
    std::optional<double> minTargetZ;
    std::optional<double> maxTargetZ;
};

// Height (tenths of mm) of the base cell under a scan-grid cell at the
// parameters' level; NoHeight where the height grid has none.
std::int16_t DobotE6CellHeight(const DobotMagicianE6Parameters& parameters, int column, int row);

// Probe pose over a scan-grid cell: the cell's pose on the plane moved
// `height` tenths of mm back along the plane normal.
E6Pose DobotE6TargetPose(const DobotMagicianE6Parameters& parameters, const E6Pose& origin,
                         const E6Quaternion& orientation, int column, int row, std::int16_t height, bool turned);

// A greedy walk over the wanted cells (those with a height, and Selected
// where the cell-state grid covers them): on along the running direction,
// else back, else sideways, each step priced by its height change first.
DobotE6ScanPlan PlanDobotE6Scan(const DobotMagicianE6Parameters& parameters, const E6Pose& origin,
                                const E6Quaternion& orientation);

} // namespace qel
