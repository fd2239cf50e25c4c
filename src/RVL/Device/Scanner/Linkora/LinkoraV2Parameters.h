#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"

namespace qel {

// Linkora V1 cells plus the second adapter's resolution level, which divides
// every cell into 2^(level-1) x 2^(level-1) sub-positions.
class LinkoraV2Parameters : public LinkoraV1Parameters
{
public:
    static constexpr std::string_view Tag = "LK2SP";

    LinkoraV2Parameters() = default;
    LinkoraV2Parameters(const LinkoraV2Parameters&) = default;
    LinkoraV2Parameters& operator=(const LinkoraV2Parameters&) = default;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    float GetCellSize() const override;
    std::unique_ptr<ScannerState> CreateState() const override;

    int GetResolution() const noexcept { return resolution; }
    // Stored as given; computations use the level within 1..8.
    void SetResolution(int value) noexcept { resolution = value; }
    // Sub-positions per cell side of the level in use.
    int GetSubdivisions() const noexcept;

    std::int32_t resolution = 1;
};

} // namespace qel
