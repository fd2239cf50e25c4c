#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "RVL/Device/ScannerParameters.h"

namespace qel {

// The cells of a Travix scanner's fixed 42 x 29 grid that a scan through a
// Linkora adapter measures, and whether an interleaved second pass is wanted.
class LinkoraV1Parameters : public ScannerParameters
{
public:
    static constexpr std::string_view Tag = "LK1SP";
    static constexpr int Columns = 42;
    static constexpr int Rows = 29;
    static constexpr int CellCount = Columns * Rows;
    static constexpr std::size_t SelectionWords = 39;
    // The selection set as stored: 1218 bits, least significant bit first.
    static constexpr std::size_t SelectionBytes = 153;
    // The interleave flag joined the body with this project format.
    static constexpr std::int32_t OrthogonalSinceVersion = 22;

    LinkoraV1Parameters() = default;
    LinkoraV1Parameters(const LinkoraV1Parameters&) = default;
    LinkoraV1Parameters& operator=(const LinkoraV1Parameters&) = default;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    bool GetScanArea(std::array<float, 3>& minimum, std::array<float, 3>& maximum) const override;
    bool IsOrthogonal() const override { return orthogonal; }
    std::unique_ptr<ScannerState> CreateState() const override;

    bool IsCellSelected(int column, int row) const noexcept;
    void SetCellSelected(int column, int row, bool selected) noexcept;
    void SetOrthogonal(bool value) noexcept { orthogonal = value; }
    int CountSelectedCells() const noexcept;

    // Cell k = row * 42 + column is bit (k mod 32) of word k / 32; bits from
    // 1218 up carry no cell but are kept as read.
    std::array<std::uint32_t, SelectionWords> selection{};
    bool orthogonal = false;

protected:
    // The body length this project format version reads.
    static std::size_t BodySize(const SerializeInfo& info) noexcept;
};

} // namespace qel
