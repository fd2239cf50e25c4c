#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qel {

// Finds up to `count` peaks of a spectrum, strongest first, as bin indices.
// Each peak is the first largest bin left; it takes its falling flanks and
// plateaus with it (walking outward while the next bin is not greater), so
// a flank that rises again into a neighbouring peak ends the range and the
// neighbour survives. Bins at minus infinity are never peaks.
std::vector<std::size_t> FindPeakIndices(std::span<const float> spectrum, std::int32_t count);

} // namespace qel
