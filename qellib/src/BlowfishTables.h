#pragma once

#include <cstdint>

namespace qel::legacy::detail {

// The cipher's standard initial P-array and S-boxes.
extern const std::uint32_t InitialP[18];
extern const std::uint32_t InitialS[4][256];

} // namespace qel::legacy::detail
