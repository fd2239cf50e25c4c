#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "RVL/Device/DecibelMilliwatts.h"

namespace qel {

// How long to wait for a fresh sweep: 1 s plus twice the sweep time,
// within [1 s, 5 s].
std::int32_t HarogicSweepTimeoutMs(double sweepTimeSeconds);

// The device's own frequency grid resampled linearly onto `points` values
// evenly from start to stop (1001 when not positive; one value at start
// when 1).
std::vector<DecibelMilliwatts> HarogicResample(std::span<const double> frequencies,
                                               std::span<const float> amplitudes, double start, double stop,
                                               std::int32_t points);

} // namespace qel
