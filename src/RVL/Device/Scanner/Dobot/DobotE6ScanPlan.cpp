/*
 * Turns the height and cell-state grids of an E6 scan into a visiting order and the probe's Z
 * span. PlanDobotE6Scan first marks the wanted cells through DobotE6CellHeight, then measures
 * their Z with DobotE6TargetPose, and last walks them, marking each as taken. The span must come
 * before the walk, because both read the same marks.
 */
#include "RVL/Device/Scanner/Dobot/DobotE6ScanPlan.h"

#include <algorithm>
#include <cstdlib>

#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"

namespace qel {
namespace {

// Unwanted cells start out as taken, so the height of a cell without one never enters a step's
// cost.
struct PlanCell
{
    std::int32_t height;
    bool taken;
};

} // namespace

// Integer division maps the scan cells of one base cell to the same height: with 3 subdivisions,
// columns 6 to 8 read base column 2. Column and row must not be negative, as -1 / 3 is 0.
std::int16_t DobotE6CellHeight(const DobotMagicianE6Parameters& parameters, int column, int row)
{
    const int d = parameters.GetSubdivisions();
    const int bx = column / d, by = row / d;
    if (!parameters.heights.Contains(bx, by))
        return DobotMagicianE6Parameters::NoHeight;
    return parameters.heights.At(bx, by);
}

E6Pose DobotE6TargetPose(const DobotMagicianE6Parameters& parameters, const E6Pose& origin,
                         const E6Quaternion& orientation, int column, int row, std::int16_t height, bool turned)
{
    const int d = parameters.GetSubdivisions();
    // Scaled with the subdivisions, so that the plane origin stays at the same base cell at every
    // level.
    const int centre = DobotMagicianE6Parameters::BaseCentre * d;
    const double cellSize = static_cast<double>(parameters.GetCellSize() * 1000.0f);
    E6Pose pose = GetCellPose(origin, orientation, column, row, centre, centre, cellSize, turned);
    const E6Vector n = QuaternionZAxis(orientation);
    // Tenths of mm to mm: a height of 25 moves the probe 2.5 mm against the normal, upwards when
    // it points down. Callers must not pass NoHeight, which would be used as a real height.
    const double lift = height / 10.0;
    for (int i = 0; i < 3; ++i)
        pose[i] -= lift * n[i];
    return pose;
}

DobotE6ScanPlan PlanDobotE6Scan(const DobotMagicianE6Parameters& parameters, const E6Pose& origin,
                                const E6Quaternion& orientation)
{
    const int d = parameters.GetSubdivisions();
    const int size = parameters.GetGridSize();
    std::vector<PlanCell> grid(static_cast<std::size_t>(size) * size);
    const auto at = [&](int c, int r) -> PlanCell& { return grid[static_cast<std::size_t>(r) * size + c]; };

    int wanted = 0;
    int minColumn = size, maxColumn = -1, minRow = size, maxRow = -1;
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const std::int16_t h = DobotE6CellHeight(parameters, c, r);
            bool want = h != DobotMagicianE6Parameters::NoHeight;
            // A cell-state grid restricts only the cells it covers.
            if (want && parameters.cellStates.Contains(c / d, r / d))
                want = parameters.cellStates.At(c / d, r / d) == ScannerCellState::Selected;
            at(c, r) = {h, !want};
            if (want) {
                ++wanted;
                minColumn = std::min(minColumn, c);
                maxColumn = std::max(maxColumn, c);
                minRow = std::min(minRow, r);
                maxRow = std::max(maxRow, r);
            }
        }

    DobotE6ScanPlan plan;
    if (wanted == 0)
        return plan;

    double highest = -99999.0, lowest = 99999.0;
    for (int r = minRow; r <= maxRow; ++r)
        for (int c = minColumn; c <= maxColumn; ++c)
            if (!at(c, r).taken) {
                const double z =
                    DobotE6TargetPose(parameters, origin, orientation, c, r, static_cast<std::int16_t>(at(c, r).height),
                                      false)[2];
                highest = std::max(highest, z);
                lowest = std::min(lowest, z);
            }
    if (lowest != 99999.0) {
        plan.minTargetZ = lowest;
        plan.maxTargetZ = highest;
    }

    plan.cells.reserve(static_cast<std::size_t>(wanted));
    bool haveCurrent = false;
    int cc = 0, cr = 0, dx = 1, dy = 0, remaining = wanted;
    while (true) {
        if (!haveCurrent) {
            // Takes the first free cell row by row, at the start and after each dead end, however
            // far away it lies.
            for (int r = minRow; r <= maxRow && !haveCurrent; ++r)
                for (int c = minColumn; c <= maxColumn && !haveCurrent; ++c)
                    if (!at(c, r).taken) {
                        cc = c;
                        cr = r;
                        haveCurrent = true;
                    }
            dx = 1;
            dy = 0;
            if (!haveCurrent)
                break;
        }
        at(cc, cr).taken = true;
        plan.cells.push_back(cr * size + cc);
        if (--remaining == 0)
            break;

        // Straight on is free, back costs 1, sideways 2 and 3; a millimetre
        // of height change outweighs any turn.
        const int candidates[4][3] = {{cc + dx, cr + dy, 0}, {cc - dx, cr - dy, 1}, {cc + dy, cr + dx, 2},
                                      {cc - dy, cr - dx, 3}};
        // Above the largest possible cost, about 6.6 million for the full 16-bit height range, so
        // a free neighbour is always accepted.
        double best = 1e9;
        int bestIndex = -1;
        for (int i = 0; i < 4; ++i) {
            const auto [c, r, penalty] = candidates[i];
            if (c < 0 || r < 0 || c >= size || r >= size || at(c, r).taken)
                continue;
            // Heights are in tenths of mm, so even one tenth costs 100 against a penalty of at
            // most 3.
            const double cost = std::abs(at(c, r).height - at(cc, cr).height) / 10.0 * 1000.0 + penalty;
            if (cost < best) {
                best = cost;
                bestIndex = i;
            }
        }
        if (bestIndex < 0) {
            haveCurrent = false;
            continue;
        }
        // The direction is the step just chosen, so it must be taken before the position changes.
        // On a flat grid with N = 3 and only rows 0 and 1 wanted, the walk turns at the edge and
        // visits 0, 1, 2, 5, 4, 3.
        dx = candidates[bestIndex][0] - cc;
        dy = candidates[bestIndex][1] - cr;
        cc = candidates[bestIndex][0];
        cr = candidates[bestIndex][1];
    }
    return plan;
}

} // namespace qel
