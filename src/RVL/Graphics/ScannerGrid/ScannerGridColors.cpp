/*
 * Gives a cell state its name and colours, and turns a height into a colour on a repeating scale.
 * State lookups index a table by the enum's numeric value and fall back to a default for unknown
 * values.
 */
#include "RVL/Graphics/ScannerGrid/ScannerGridColors.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace qel {

namespace {

// Indexed by the numeric value of ScannerCellState, so the order must follow the enumeration.
constexpr std::array<CellStateInfo, 5> kKnownStates{{
    {"Unselected\n", {0.0f, 0.0f, 0.0f, 0.0f}, {0.8f, 0.8f, 0.8f, 1.0f}},
    {"Selected\n", {0.0f, 0.8f, 0.0f, 0.6f}, {0.0f, 0.75f, 0.0f, 1.0f}},
    {"Out of range (Kinematics)\n", {0.2f, 0.2f, 0.2f, 0.9f}, {1.0f, 0.0f, 0.0f, 1.0f}},
    {"Equipment area\n", {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.8f, 0.0f, 1.0f}},
    {"Out of range (Robot)\n", {0.2f, 0.2f, 0.2f, 0.9f}, {1.0f, 0.0f, 0.0f, 1.0f}},
}};

constexpr CellStateInfo kUnknownState{"Unknown\n", {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};

// Built once from the table above, as the state layer reads it per cell.
const std::array<Vector<float, 4>, 5> kFillColors = [] {
    // Runs during static initialisation, which works because GetCellStateInfo reads only constexpr
    // tables.
    std::array<Vector<float, 4>, 5> colors;
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = GetCellStateInfo(static_cast<ScannerCellState>(i)).fillColor;
    return colors;
}();

// The seventh stop repeats the first, so the scale closes without a jump and index i + 1 stays
// valid for i = 5.
constexpr std::array<Vector<float, 3>, 7> kHeightStops{{
    {0.0f, 0.0f, 1.0f},
    {0.0f, 1.0f, 1.0f},
    {0.0f, 1.0f, 0.0f},
    {1.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 1.0f},
    {0.0f, 0.0f, 1.0f},
}};

} // namespace

CellStateInfo GetCellStateInfo(ScannerCellState state)
{
    const auto index = static_cast<std::uint8_t>(state);
    return index < kKnownStates.size() ? kKnownStates[index] : kUnknownState;
}

Vector<float, 4> CellStateFillColor(ScannerCellState state)
{
    const auto index = static_cast<std::uint8_t>(state);
    return kFillColors[index < kFillColors.size() ? index : 0];
}

Vector<float, 4> HeightToColor(float height)
{
    // One cycle spans 50 units in six segments: height 25 gives 3, which is yellow. Infinite or
    // NaN heights are treated as 0.
    double p = static_cast<double>(height) / 50.0 * 6.0;
    if (!std::isfinite(p))
        p = 0.0;
    const double whole = std::floor(p);
    const float f = static_cast<float>(p - whole);
    // fmod keeps the sign, so negative results are moved up by 6. Height -5 gives p = -0.6, whole
    // -1, f 0.4 and segment 5.
    const auto i = static_cast<std::size_t>(std::fmod(whole, 6.0) + (std::fmod(whole, 6.0) < 0.0 ? 6.0 : 0.0));
    const auto& a = kHeightStops[i];
    const auto& b = kHeightStops[i + 1];
    return {(1.0f - f) * a.x + f * b.x, (1.0f - f) * a.y + f * b.y, (1.0f - f) * a.z + f * b.z, 0.6f};
}

} // namespace qel
