#pragma once

#include <cstdint>
#include <random>
#include <string_view>

#include "RVL/Device/ScannerState.h"

namespace qel {

// Progress of the null positioner's random walk: 999 positions drawn from a
// fixed-seed generator, so every run visits the same points.
class NullScannerState : public ScannerState
{
public:
    static constexpr std::string_view Tag = "NullSS";
    static constexpr std::int32_t PositionCount = 999;
    static constexpr std::uint32_t Seed = 5489;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    // The body is empty: a state read back starts the walk again.
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    bool GetProgress(float& progress) const override;

    // The next position's x and y in metres; false once the walk is over.
    bool Advance(float& x, float& y);

    std::int32_t stepCount = 0;
    std::mt19937 generator{Seed};
};

} // namespace qel
