#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qel {

// Counting helpers shared by the grid positioners' records.
//
// Resolution levels are stored unchecked: the panels write what the user
// picked and project files hand back whatever byte or number they hold.
// Every computation that depends on a level goes through these helpers, so a
// damaged or hand-edited level (0, negative, 200) can neither divide by zero,
// shift past the width of an int nor make a grid or a walk without bound.
// The stored value itself is left as read, so it is written back unchanged.

// The highest level each positioner family offers.
inline constexpr int LinkoraMaxResolution = 8;
inline constexpr int DobotMagicianMaxResolution = 8;
inline constexpr int DobotE6MaxResolution = 6;

// The level actually used for a stored level: within 1..maxLevel.
constexpr int EffectiveResolution(int level, int maxLevel) noexcept
{
    return std::clamp(level, 1, maxLevel);
}

// 2^(level-1): sub-positions (or scan-grid cells) per cell side.
constexpr int SubdivisionsPerSide(int level, int maxLevel) noexcept
{
    return 1 << (EffectiveResolution(level, maxLevel) - 1);
}

// A position count for progress, held in 32 bits: large grids read from a
// file at a high level saturate instead of wrapping to a negative count.
constexpr std::int32_t SaturatedCount(std::int64_t count) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max()));
}

// done / total as the progress fraction; a scan with nothing to visit has no
// progress to report (rather than 0/0).
constexpr bool FractionDone(std::int32_t done, std::int32_t total, float& progress) noexcept
{
    if (total == 0)
        return false;
    progress = static_cast<float>(done) / static_cast<float>(total);
    return true;
}

} // namespace qel
