#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace qel {

// The output stage the spatial and spectral processors share: probe
// compensation by mode, then the result unit.

// Compensation modes as the general view options store them.
inline constexpr std::int32_t CompensationOff = 0;
inline constexpr std::int32_t CompensationThreshold = 1;
inline constexpr std::int32_t CompensationOn = 2;

// A cell or bin that no probe measured yet, and its values until one does.
inline constexpr std::uint32_t NoProbe = 0xFFFFFFFF;
inline constexpr float Unmeasured = std::numeric_limits<float>::quiet_NaN();

// Added to dBm to give dBuV, in single precision.
inline constexpr float DbuvOffset = 106.9897f;
// Threshold mode compensates only values at least this far above the lowest.
inline constexpr float ThresholdMargin = 5.0f;

// The smallest value that is not NaN; +infinity when there is none.
float LowestValue(const std::vector<float>& values);

// `values` with compensation applied by `mode` into `out`: mode 0 (or no
// compensation values) copies, mode 2 adds the compensation everywhere,
// mode 1 adds it only where the value is at least `threshold`. False for a
// mode outside 0 to 2, which has no output.
bool Compensate(const std::vector<float>& values, const std::vector<float>& compensation, std::int32_t mode,
                float threshold, std::vector<float>& out);

// Shifts every value by the unit offset when the unit is 1 (dBuV); other
// units leave dBm.
void ApplyResultUnit(std::vector<float>& values, std::uint8_t unit);

} // namespace qel
