#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "RVL/Base/Serialization/GridData.h"
#include "RVL/Device/ScannerParameters.h"

namespace qel {

// A Dobot Magician scan: one probe height per 7.5 mm cell (cells without a
// height are not scanned), the resolution level, the interleave flag and
// whether the arm stands on its linear rail, which sets the grid's size.
class DobotMagicianParameters : public ScannerParameters
{
public:
    static constexpr std::string_view Tag = "DobotMagSP";
    static constexpr std::int16_t NoHeight = -32768;
    // Without the rail, columns -45..37 and rows -15..13 address an 83 x 29
    // grid; with it, columns 0..119 and rows 0..39 address 120 x 40 directly.
    static constexpr std::int32_t GridWidth = 83;
    static constexpr std::int32_t GridHeight = 29;
    static constexpr std::int32_t ColumnOffset = 45;
    static constexpr std::int32_t RowOffset = 15;
    static constexpr std::int32_t RailGridWidth = 120;
    static constexpr std::int32_t RailGridHeight = 40;
    // Projects before this format held a fixed 42 x 29 grid without a size.
    static constexpr std::int32_t SizedGridSinceVersion = 10;
    static constexpr std::int32_t LegacyGridWidth = 42;

    DobotMagicianParameters();
    DobotMagicianParameters(const DobotMagicianParameters&) = default;
    DobotMagicianParameters& operator=(const DobotMagicianParameters&) = default;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    bool GetScanArea(std::array<float, 3>& minimum, std::array<float, 3>& maximum) const override;
    float GetCellSize() const override;
    bool IsOrthogonal() const override { return orthogonal; }
    std::unique_ptr<ScannerState> CreateState() const override;

    int GetResolution() const noexcept { return resolution; }
    // Stored as given; computations use the level within 1..8.
    void SetResolution(int value) noexcept { resolution = value; }
    // Sub-positions per cell side of the level in use.
    int GetSubdivisions() const noexcept;
    void SetOrthogonal(bool value) noexcept { orthogonal = value; }
    bool GetUseRail() const noexcept { return useRail; }
    // Changing the rail flag resizes the grid and drops every height.
    void SetUseRail(bool value);
    void ResizeGrid();
    // Height at cell coordinates (offset by 45 and 15 without the rail);
    // NoHeight outside the grid.
    std::int16_t GetHeight(int column, int row) const noexcept;

    GridData<std::int16_t> heights;
    std::int32_t resolution = 1;
    bool orthogonal = false;
    // Not stored: parameters read from a project stand off the rail.
    bool useRail = false;
};

} // namespace qel
