/*
 * Keeps the settings of a Dobot Magician scan: it saves and restores them, sizes the height grid
 * for the arm with or without its rail, and derives the cell size and the total for a new scan
 * state. The rail flag decides both the grid's dimensions and how GetHeight turns cell coordinates
 * into indices, so flag and grid have to change together, which SetUseRail takes care of.
 */
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"

#include "RVL/Device/Scanner/Dobot/DobotMagicianState.h"
#include "RVL/Device/Scanner/ScanGridMath.h"

namespace qel {

static const TypeRegistrar<DobotMagicianParameters> registerDobotMagicianParameters;

DobotMagicianParameters::DobotMagicianParameters()
{
    // The rail flag is still false here, so a new object starts with the 83 x 29 grid, without any
    // heights.
    ResizeGrid();
}

std::unique_ptr<ISerializable> DobotMagicianParameters::Clone() const
{
    return std::make_unique<DobotMagicianParameters>(*this);
}

std::string DobotMagicianParameters::SerializeBinary() const
{
    std::string out;
    heights.Serialize(out);
    SerializeValue(out, static_cast<std::uint8_t>(resolution & 0xFF));
    SerializeValue(out, orthogonal);
    return out;
}

void DobotMagicianParameters::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    // Read into a copy and commit at the end: a damaged body leaves the
    // parameters as they were.
    GridData<std::int16_t> grid;
    if (info.version >= SizedGridSinceVersion) {
        // Checks the announced size against the bytes left before allocating.
        grid.Deserialize(view, info);
    } else {
        // Older projects: 42 x 29 heights, which were the left 42 columns
        // (-45..-4) of today's grid.
        view.RequireElements(std::size_t{LegacyGridWidth} * GridHeight, sizeof(std::int16_t));
        // Filled with NoHeight first, because the loop below covers only indices 0 to 41 of each
        // row; columns 42 to 82 stay unscanned.
        grid.Resize(GridWidth, GridHeight, NoHeight);
        for (std::int32_t y = 0; y < GridHeight; ++y)
            for (std::int32_t x = 0; x < LegacyGridWidth; ++x)
                grid.At(x, y) = view.Read<std::int16_t>();
    }
    const auto level = view.Read<std::uint8_t>();
    const bool interleaved = view.Read<bool>();

    heights = std::move(grid);
    resolution = level;
    orthogonal = interleaved;
}

bool DobotMagicianParameters::GetScanArea(std::array<float, 3>& minimum, std::array<float, 3>& maximum) const
{
    if (useRail) {
        minimum = {5.81395325e-05f, 5.81395325e-05f, 0.0f};
        maximum = {0.907441854f, 0.30744186f, 0.0f};
    } else {
        minimum = {-0.337441862f, -0.11244186f, 0.0f};
        maximum = {0.344941854f, 0.224941865f, 0.0f};
    }
    return true;
}

int DobotMagicianParameters::GetSubdivisions() const noexcept
{
    return SubdivisionsPerSide(resolution, DobotMagicianMaxResolution);
}

float DobotMagicianParameters::GetCellSize() const
{
    return DefaultCellSize / static_cast<float>(GetSubdivisions());
}

std::unique_ptr<ScannerState> DobotMagicianParameters::CreateState() const
{
    auto state = std::make_unique<DobotMagicianState>();
    state->parameters = *this;
    state->Reset();
    std::int64_t cells = 0;
    for (std::size_t i = 0; i < heights.CellCount(); ++i)
        cells += heights.Data()[i] != NoHeight ? 1 : 0;
    const std::int64_t a = GetSubdivisions();
    // Each cell counts once per sub-position: 100 cells with 4 subdivisions give 1600. The
    // interleave flag does not change this total.
    state->total = SaturatedCount(cells * a * a);
    return state;
}

void DobotMagicianParameters::SetUseRail(bool value)
{
    // Setting the same value again must not reach ResizeGrid, which would drop the heights.
    if (value == useRail)
        return;
    useRail = value;
    ResizeGrid();
}

void DobotMagicianParameters::ResizeGrid()
{
    if (useRail)
        heights.Resize(RailGridWidth, RailGridHeight, NoHeight);
    else
        heights.Resize(GridWidth, GridHeight, NoHeight);
}

std::int16_t DobotMagicianParameters::GetHeight(int column, int row) const noexcept
{
    // Without the rail, coordinates start below zero: cell (-45, -15) becomes index (0, 0) and
    // (37, 13) becomes (82, 28). With it they are indices already.
    if (!useRail) {
        column += ColumnOffset;
        row += RowOffset;
    }
    return heights.Contains(column, row) ? heights.At(column, row) : NoHeight;
}

} // namespace qel
