#pragma once

#include <cstdint>
#include <string_view>

namespace qel {

// The hardware cell of the current probe position: a compensation-table key
// (static text) and the probe index within it.
struct CellId
{
    std::string_view key;
    std::int32_t index = 0;
};

} // namespace qel
