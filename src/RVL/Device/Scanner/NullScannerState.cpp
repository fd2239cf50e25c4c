/*
 * Plays a repeatable random walk: Advance counts steps and turns two generator draws into a
 * position, while DeserializeBinary puts counter and seed back together.
 */
#include "RVL/Device/Scanner/NullScannerState.h"

namespace qel {

static const TypeRegistrar<NullScannerState> registerNullScannerState;

namespace {

// A float in [0, 1) from the top 24 bits of one draw.
float UnitFromDraw(std::uint32_t draw) noexcept
{
    // 24 bits fit a float exactly, so 0x80000000 gives 0.5 and the result stays below 1.
    return static_cast<float>(draw >> 8) * 0x1p-24f;
}

} // namespace

std::unique_ptr<ISerializable> NullScannerState::Clone() const
{
    return std::make_unique<NullScannerState>(*this);
}

void NullScannerState::DeserializeBinary(ByteView&, const SerializeInfo&)
{
    stepCount = 0;
    generator.seed(Seed);
}

bool NullScannerState::GetProgress(float& progress) const
{
    progress = 1.0f;
    return true;
}

bool NullScannerState::Advance(float& x, float& y)
{
    if (stepCount >= PositionCount)
        return false;
    ++stepCount;
    // The first draw feeds y and the second x, so swapping the calls changes the walk.
    const std::uint32_t r1 = generator();
    const std::uint32_t r2 = generator();
    x = UnitFromDraw(r2) * 0.315f;
    y = UnitFromDraw(r1) * 0.2175f;
    return true;
}

} // namespace qel
