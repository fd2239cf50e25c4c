/*
 * Saves and restores the settings of an E6 scan, derives the grid's geometry from the resolution
 * level and creates the state a scan starts from. SerializeBinary and DeserializeBinary must keep
 * the same field order, because a field is identified only by its position and, towards the end,
 * by how many bytes are left. The grid size, the cell size and the cell total all build on
 * GetSubdivisions, so they agree on the level in use.
 */
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"

#include <limits>

#include "RVL/Device/Scanner/Dobot/DobotMagicianE6State.h"
#include "RVL/Device/Scanner/ScanGridMath.h"

namespace qel {

static const TypeRegistrar<DobotMagicianE6Parameters> registerDobotMagicianE6Parameters;

namespace {

// originFromRobot, robotToolZ, robotToolPose, referenceSet, referencePoint,
// referenceNormal.
constexpr std::size_t RobotBlockSize = 1 + 8 + 6 * 8 + 1 + 3 * 8 + 3 * 8;

template <std::size_t N>
void WriteDoubles(std::string& out, const std::array<double, N>& values)
{
    for (double value : values)
        SerializeValue(out, value);
}

template <std::size_t N>
void ReadDoubles(ByteView& view, std::array<double, N>& values)
{
    for (double& value : values)
        value = view.Read<double>();
}

} // namespace

DobotMagicianE6Parameters::DobotMagicianE6Parameters() : heights(BaseGridSize, BaseGridSize, NoHeight) {}

std::unique_ptr<ISerializable> DobotMagicianE6Parameters::Clone() const
{
    return std::make_unique<DobotMagicianE6Parameters>(*this);
}

std::string DobotMagicianE6Parameters::SerializeBinary() const
{
    std::string out;
    // A capacity estimate only, so a wrong term costs a reallocation and no data. After the grids,
    // 48 and 32 bytes hold the origin pose and the orientation, and the last 24 the target heights
    // and the jog step.
    out.reserve(8 + heights.CellCount() * 2 + 2 + 8 + cellStates.CellCount() + 48 + 32 + RobotBlockSize + 24);
    heights.Serialize(out);
    // Only the low byte is kept: a level of 256 would read back as 0.
    SerializeValue(out, static_cast<std::uint8_t>(resolution & 0xFF));
    SerializeValue(out, orthogonal);
    cellStates.Serialize(out);
    WriteDoubles(out, originPose);
    WriteDoubles(out, orientation);
    SerializeValue(out, originFromRobot);
    SerializeValue(out, robotToolZ);
    WriteDoubles(out, robotToolPose);
    SerializeValue(out, referenceSet);
    WriteDoubles(out, referencePoint);
    WriteDoubles(out, referenceNormal);
    SerializeValue(out, maxTargetZ);
    SerializeValue(out, minTargetZ);
    SerializeValue(out, jogStep);
    return out;
}

void DobotMagicianE6Parameters::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    if (info.version < MinimumVersion)
        throw Error("Project format is outdated");

    // Read into a copy and commit at the end: a damaged body leaves the
    // parameters as they were. Parts missing from the end of the body (older
    // writers) keep the values the object had.
    DobotMagicianE6Parameters read(*this);
    read.heights.Deserialize(view, info);
    read.resolution = view.Read<std::uint8_t>();
    read.orthogonal = view.Read<bool>();
    if (!view.Empty())
        read.cellStates.Deserialize(view, info);
    if (view.Remaining() >= 6 * sizeof(double))
        ReadDoubles(view, read.originPose);
    if (view.Remaining() >= 4 * sizeof(double))
        ReadDoubles(view, read.orientation);
    // The target heights and the jog step were added after the robot block:
    // without the block, what is left cannot be them.
    if (view.Remaining() >= RobotBlockSize) {
        read.originFromRobot = view.Read<bool>();
        read.robotToolZ = view.Read<double>();
        ReadDoubles(view, read.robotToolPose);
        read.referenceSet = view.Read<bool>();
        ReadDoubles(view, read.referencePoint);
        ReadDoubles(view, read.referenceNormal);
        // The order must match SerializeBinary. A body that ends after the first value leaves the
        // other two unchanged.
        for (double* value : {&read.maxTargetZ, &read.minTargetZ, &read.jogStep}) {
            if (view.Remaining() < sizeof(double))
                break;
            *value = view.Read<double>();
        }
    }
    *this = std::move(read);
}

bool DobotMagicianE6Parameters::GetScanArea(std::array<float, 3>& minimum, std::array<float, 3>& maximum) const
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // In metres, with the origin at the corner of base cell 38: at 7.5 mm a cell, 38 cells reach
    // down to -0.285 and the remaining 39 up to 0.2925, together 77. The infinite third axis
    // leaves the height unbounded.
    minimum = {-0.285f, -0.285f, -infinity};
    maximum = {0.2925f, 0.2925f, infinity};
    return true;
}

int DobotMagicianE6Parameters::GetSubdivisions() const noexcept
{
    return SubdivisionsPerSide(resolution, DobotE6MaxResolution);
}

int DobotMagicianE6Parameters::GetGridSize() const noexcept
{
    // Level 3 has 4 subdivisions, which gives 77 * 4 = 308 cells a side.
    return BaseGridSize * GetSubdivisions();
}

float DobotMagicianE6Parameters::GetCellSize() const
{
    return DefaultCellSize / static_cast<float>(GetSubdivisions());
}

std::unique_ptr<ScannerState> DobotMagicianE6Parameters::CreateState() const
{
    auto state = std::make_unique<DobotMagicianE6State>();
    state->parameters = *this;
    // Every cell with a height counts, whatever its cell state.
    std::int64_t cells = 0;
    for (std::size_t i = 0; i < heights.CellCount(); ++i)
        cells += heights.Data()[i] != NoHeight ? 1 : 0;
    const std::int64_t d = GetSubdivisions();
    // A base cell splits into d * d scan cells, and the interleave flag doubles the count for its
    // second pass: 10 cells at level 3 give 10 * 4 * 4 * 2 = 320. The product is formed in 64 bits
    // before it is narrowed to the 32-bit total.
    state->total = SaturatedCount(cells * d * d * (orthogonal ? 2 : 1));
    return state;
}

} // namespace qel
