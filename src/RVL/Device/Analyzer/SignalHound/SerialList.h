#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qel {

// The serial numbers a family's listing reported: its first `count` entries,
// held to the list's size, with only the first zero kept, since every
// device without a programmed serial reports zero and one driver stands for
// them all.
std::vector<std::int32_t> ListedSerials(std::span<const int> list, int count);

} // namespace qel
