/*
 * Adds a resolution level to the Linkora V1 cell selection, stored after the V1 body, and derives
 * from it the cell size and the number of positions a scan will visit.
 */
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"

#include "RVL/Device/Scanner/Linkora/LinkoraV2State.h"
#include "RVL/Device/Scanner/ScanGridMath.h"

namespace qel {

static const TypeRegistrar<LinkoraV2Parameters> registerLinkoraV2Parameters;

std::unique_ptr<ISerializable> LinkoraV2Parameters::Clone() const
{
    return std::make_unique<LinkoraV2Parameters>(*this);
}

std::string LinkoraV2Parameters::SerializeBinary() const
{
    std::string out = LinkoraV1Parameters::SerializeBinary();
    SerializeValue(out, resolution);
    return out;
}

void LinkoraV2Parameters::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    // The whole body is checked before the cells are taken, so that a body
    // cut inside the level leaves the object as it was.
    view.Require(BodySize(info) + sizeof(std::int32_t));
    LinkoraV1Parameters::DeserializeBinary(view, info);
    resolution = view.Read<std::int32_t>();
}

int LinkoraV2Parameters::GetSubdivisions() const noexcept
{
    // Level 1 gives 1 and level 4 gives 8; the stored level itself is left alone.
    return SubdivisionsPerSide(resolution, LinkoraMaxResolution);
}

float LinkoraV2Parameters::GetCellSize() const
{
    return DefaultCellSize / static_cast<float>(GetSubdivisions());
}

std::unique_ptr<ScannerState> LinkoraV2Parameters::CreateState() const
{
    auto state = std::make_unique<LinkoraV2State>();
    // The state gets its own copy, so later edits here don't disturb a scan under way.
    state->parameters = *this;
    const std::int64_t a = GetSubdivisions();
    // The 64-bit factors keep the product from overflowing before it is capped: 10 cells at level
    // 3 with two passes give 2 * 10 * 4 * 4 = 320.
    state->total = SaturatedCount(std::int64_t{orthogonal ? 2 : 1} * CountSelectedCells() * a * a);
    return state;
}

} // namespace qel
