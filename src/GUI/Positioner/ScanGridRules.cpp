/*
 * Turns drags and whole-grid commands into cell states and probe heights, and works out the texts,
 * slider values, hover box and absolute heights shown around the grid. The functions keep no state
 * of their own: edits go straight into the ScannerGrid passed in. The scanner's parameters give a
 * GridCellKind, which decides whether an edit also writes heights. Each edit skips cells that are
 * neither Selected nor Unselected and ends by marking the grid changed, since the cell setters
 * leave the meshes alone. The altitude functions read plain state and height arrays by array index
 * and share one formula for a cell's absolute Z.
 */
#include "GUI/Positioner/ScanGridRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"

namespace qel {

namespace {

// The cell spacing used for absolute heights; it is fixed here and not read from the parameters.
constexpr double kE6CellMillimetres = 7.5;

// The gate for every edit below: a cell in another state keeps its state and its height.
bool IsSelectable(ScannerCellState state)
{
    return state == ScannerCellState::Unselected || state == ScannerCellState::Selected;
}

// Calls f(cell, state) for every cell of the grid in array order.
template <class F>
void ForEachCell(const ScannerGrid& grid, F&& f)
{
    const auto& states = grid.GetStates();
    // Array index minus offset is the cell coordinate: with an offset of (12, 12), index (0, 0) is
    // cell (-12, -12). Callbacks get both, as the setters take cells while the line patterns count
    // indices.
    const Vector<int, 2> offset = grid.GetCellOffset();
    for (std::int32_t y = 0; y < states.height; ++y)
        for (std::int32_t x = 0; x < states.width; ++x)
            f(Vector<int, 2>{x - offset.x, y - offset.y}, Vector<int, 2>{x, y}, states.At(x, y));
}

// A deselected cell loses its height too, so no height outlives its selection. Callers must call
// MarkGridChanged once they are through with their cells.
void SetCell(ScannerGrid& grid, Vector<int, 2> cell, bool selected, GridCellKind kind, std::int16_t height)
{
    grid.SetCellState(cell, selected ? ScannerCellState::Selected : ScannerCellState::Unselected);
    if (kind == GridCellKind::SelectionWithHeights)
        grid.SetHeight(cell, selected ? height : ScannerGrid::kNoHeight);
}

} // namespace

// A null pointer or any other parameter type gives None, on which the drag and select functions
// return without touching the grid.
GridCellKind GetGridCellKind(const ScannerParameters* parameters)
{
    if (dynamic_cast<const LinkoraV1Parameters*>(parameters) != nullptr)
        return GridCellKind::Selection;
    if (dynamic_cast<const DobotMagicianParameters*>(parameters) != nullptr ||
        dynamic_cast<const DobotMagicianE6Parameters*>(parameters) != nullptr)
        return GridCellKind::SelectionWithHeights;
    return GridCellKind::None;
}

// Sorts each axis by itself: anchor (5, 2) and current (3, 4) give first (3, 2) and last (5, 4).
// ApplyDrag relies on this order, since its loops visit nothing when first lies past last.
CellRect DragRectangle(Vector<int, 2> anchor, Vector<int, 2> current)
{
    return {{std::min(anchor.x, current.x), std::min(anchor.y, current.y)},
            {std::max(anchor.x, current.x), std::max(anchor.y, current.y)}};
}

std::int16_t HeightToTenths(double millimetres)
{
    if (!std::isfinite(millimetres))
        return 0;
    // 1.25 mm becomes 12.5 and rounds away from zero to 13. The clamp must come before the cast,
    // because converting a double outside the 16-bit range is undefined: 4000 mm gives 40000 and
    // is held at 32767. The lower limit is -32767, one above the type's minimum.
    const double tenths = std::round(millimetres * 10.0);
    return static_cast<std::int16_t>(
        std::clamp(tenths, static_cast<double>(std::numeric_limits<std::int16_t>::min() + 1),
                   static_cast<double>(std::numeric_limits<std::int16_t>::max())));
}

int ExposureToSlider(float exposure)
{
    // A stored value outside the slider's range must not push it off its
    // scale.
    if (!std::isfinite(exposure))
        return 3;
    // Positions 0 to 7 stand for exposures -10 to -3. An exposure of -7.5 gives 2.5 and so
    // position 2; the fallback 3 above is exposure -7.
    return std::clamp(static_cast<int>(std::trunc(exposure + 10.0f)), 0, 7);
}

// Undoes ExposureToSlider exactly only for whole exposures from -10 to -3: -7.5 went to position 2
// and comes back as -8.
float SliderToExposure(int value)
{
    return static_cast<float>(value - 10);
}

std::string LevelSummary(int level, float cellMetres)
{
    // Each level quadruples the measures: level 1 gives 1, level 3 gives 1 << 4 = 16. The limit of
    // 30 keeps the shift at 60 or less, which fits a long long. A level below 1 counts as 1 here
    // but is printed as given.
    const int shift = std::clamp(level - 1, 0, 30);
    const long long measures = 1LL << (2 * std::min(shift, 30));
    return fmt::format("Level {}\nResolution: {:0.3g}mm\nMeasures per cell: {}", level, cellMetres * 1000.0f,
                       measures);
}

void GetLevelAndCellSize(const ScannerParameters* parameters, int& level, float& cellMetres)
{
    // Set first, so that both outputs hold a value even when no cast below matches or the pointer
    // is null.
    level = 1;
    cellMetres = 0.0f;
    if (const auto* magician = dynamic_cast<const DobotMagicianParameters*>(parameters))
    {
        level = magician->GetResolution();
        cellMetres = magician->GetCellSize();
    }
    else if (const auto* v2 = dynamic_cast<const LinkoraV2Parameters*>(parameters))
    {
        level = v2->GetResolution();
        cellMetres = v2->GetCellSize();
    }
    else if (const auto* e6 = dynamic_cast<const DobotMagicianE6Parameters*>(parameters))
    {
        level = e6->GetResolution();
        cellMetres = e6->GetCellSize();
    }
}

void MarkGridChanged(ScannerGrid& grid)
{
    // An empty rectangle changes no cell but marks the meshes out of date.
    grid.SelectRect(grid.GetFirstCell(), {0, 0}, false);
}

void ApplyDrag(ScannerGrid& grid, CellRect rect, bool add, GridCellKind kind, std::int16_t height)
{
    if (kind == GridCellKind::None)
        return;
    for (int y = rect.first.y; y <= rect.last.y; ++y)
        for (int x = rect.first.x; x <= rect.last.x; ++x)
        {
            const Vector<int, 2> cell{x, y};
            // A drag may reach past the grid's edge; those cells are skipped before their state is
            // asked for.
            if (!grid.IsCellInGrid(cell))
                continue;
            const ScannerCellState state = grid.GetCellState(cell);
            if (!IsSelectable(state))
                continue;
            // Done whatever the state, so dragging over cells that are already Selected gives them
            // the new height.
            if (kind == GridCellKind::SelectionWithHeights)
                grid.SetHeight(cell, add ? height : ScannerGrid::kNoHeight);
            if (add && state == ScannerCellState::Unselected)
                grid.SetCellState(cell, ScannerCellState::Selected);
            else if (!add && state == ScannerCellState::Selected)
                grid.SetCellState(cell, ScannerCellState::Unselected);
        }
    MarkGridChanged(grid);
}

void SelectAllCells(ScannerGrid& grid, GridCellKind kind, std::int16_t height, bool lines, bool invert)
{
    if (kind == GridCellKind::None)
        return;
    ForEachCell(grid, [&](Vector<int, 2> cell, Vector<int, 2> index, ScannerCellState state) {
        if (!IsSelectable(state))
            return;
        bool selected = true;
        if (lines)
        {
            // Index (10, 3) is on a line and (7, 3) is not; `invert` swaps the two. Cells that
            // miss out are deselected, so the pattern replaces the earlier selection. Without
            // `lines`, `invert` has no effect.
            const bool onLine = index.x % 5 == 0 || index.y % 5 == 0;
            selected = onLine != invert;
        }
        SetCell(grid, cell, selected, kind, height);
    });
    MarkGridChanged(grid);
}

void SelectSparseCells(ScannerGrid& grid, GridCellKind kind, std::int16_t height)
{
    if (kind == GridCellKind::None)
        return;
    ForEachCell(grid, [&](Vector<int, 2> cell, Vector<int, 2> index, ScannerCellState state) {
        if (!IsSelectable(state))
            return;
        // Both indices must be multiples of 5, so only the crossings of the lines in
        // SelectAllCells remain: a 25 by 25 grid has 5 by 5 of them.
        SetCell(grid, cell, index.x % 5 == 0 && index.y % 5 == 0, kind, height);
    });
    MarkGridChanged(grid);
}

// Takes no kind: heights are removed on any grid, also from cells that were already Unselected.
void ClearCellSelection(ScannerGrid& grid)
{
    ForEachCell(grid, [&](Vector<int, 2> cell, Vector<int, 2>, ScannerCellState state) {
        if (!IsSelectable(state))
            return;
        grid.SetCellState(cell, ScannerCellState::Unselected);
        grid.SetHeight(cell, ScannerGrid::kNoHeight);
    });
    MarkGridChanged(grid);
}

// Searches the states as one flat array; an empty grid gives false.
bool HasSelectedCell(const ScannerGrid& grid)
{
    const auto& states = grid.GetStates();
    return std::find(states.Data(), states.Data() + states.CellCount(), ScannerCellState::Selected) !=
           states.Data() + states.CellCount();
}

bool HasSelectableCell(const ScannerGrid& grid)
{
    const auto& states = grid.GetStates();
    return std::any_of(states.Data(), states.Data() + states.CellCount(), IsSelectable);
}

Vector<float, 2> TooltipPosition(Vector<float, 2> cellTopLeft, Vector<float, 2> cellSize, Vector<float, 2> boxSize,
                                 Vector<float, 2> windowSize, float scale)
{
    const float gap = 8.0f * scale;
    Vector<float, 2> position;
    for (std::size_t axis = 0; axis < 2; ++axis)
    {
        // Each axis is placed by itself, so the box may flip to the left and still lie below. At
        // scale 1, a cell at 160 of size 20 with a box of 120 in a window of 300 gives 188; 308
        // passes the edge, so it goes to 160 - 120 - 20 - 8 = 12.
        float p = cellTopLeft[axis] + cellSize[axis] + gap;
        if (p + boxSize[axis] > windowSize[axis])
            p = cellTopLeft[axis] - boxSize[axis] - cellSize[axis] - gap;
        position[axis] = std::floor(p);
    }
    return position;
}

Vector<float, 2> TooltipSize(Vector<float, 2> textSize, float scale)
{
    // The text size is already in real pixels; only the padding and minimum are scaled. At scale
    // 2, a text 50 wide needs 82 and gets the minimum of 240.
    return {std::max(textSize.x + 16.0f * scale, 120.0f * scale), textSize.y + 16.0f * scale};
}

double CellAbsoluteZ(const DobotMagicianE6Parameters& parameters, Vector<int, 2> index, Vector<int, 2> centre,
                     std::int16_t height)
{
    const E6Pose pose = GetCellPose(parameters.originPose, parameters.orientation, index.x, index.y, centre.x,
                                    centre.y, kE6CellMillimetres, parameters.orthogonal);
    const E6Vector normal = QuaternionZAxis(parameters.orientation);
    // Height is subtracted along the orientation's Z axis: at pose Z 50, height 25 gives 52.5 when
    // normal[2] is -1 and 47.5 when it is 1. Callers must leave out kNoHeight, which would count
    // as a real height here.
    return pose[2] - (static_cast<double>(height) / 10.0) * normal[2];
}

std::vector<Vector<int, 2>> FindCellsTooClose(const DobotMagicianE6Parameters& parameters,
                                              const GridData<ScannerCellState>& states,
                                              const GridData<std::int16_t>& heights, Vector<int, 2> centre,
                                              double minimum)
{
    std::vector<Vector<int, 2>> cells;
    for (std::int32_t x = 0; x < states.width; ++x)
        for (std::int32_t y = 0; y < states.height; ++y)
        {
            // The height array may be smaller than the states; a cell outside it counts as having
            // no height.
            if (states.At(x, y) != ScannerCellState::Selected || !heights.Contains(x, y))
                continue;
            const std::int16_t h = heights.At(x, y);
            if (h == ScannerGrid::kNoHeight)
                continue;
            if (CellAbsoluteZ(parameters, {x, y}, centre, h) <= minimum)
                cells.push_back({x, y});
        }
    return cells;
}

bool SelectedHeightRange(const DobotMagicianE6Parameters& parameters, const GridData<ScannerCellState>& states,
                         const GridData<std::int16_t>& heights, Vector<int, 2> centre, double& lowest,
                         double& highest)
{
    // Start values that the first height found replaces. Whether there was one is told by `any`,
    // not by comparing with these.
    double low = 99999.0;
    double high = -99999.0;
    bool any = false;
    for (std::int32_t x = 0; x < states.width; ++x)
        for (std::int32_t y = 0; y < states.height; ++y)
        {
            if (states.At(x, y) != ScannerCellState::Selected || !heights.Contains(x, y))
                continue;
            const std::int16_t h = heights.At(x, y);
            if (h == ScannerGrid::kNoHeight)
                continue;
            const double z = CellAbsoluteZ(parameters, {x, y}, centre, h);
            low = std::min(low, z);
            high = std::max(high, z);
            any = true;
        }
    if (any)
    {
        lowest = low;
        highest = high;
    }
    return any;
}

} // namespace qel
