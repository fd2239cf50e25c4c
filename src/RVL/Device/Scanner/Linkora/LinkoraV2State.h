#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "RVL/Device/Scanner/MemoryOnlyScannerState.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"

namespace qel {

// Where a scan through a Linkora V2 adapter stands: the board cell, the
// sub-position within it and the pass. 
class LinkoraV2State : public MemoryOnlyScannerState<LinkoraV2State>
{
public:
    static constexpr std::string_view Tag = "LK2SS";

    LinkoraV2State() = default;
    LinkoraV2State(const LinkoraV2State&) = default;
    LinkoraV2State& operator=(const LinkoraV2State&) = default;

    void Reset() override;

    std::int32_t row = 0;
    std::int32_t column = -1;
    std::int32_t subIndex = 0;
    bool secondPass = false;
    LinkoraV2Parameters parameters;
    std::int32_t total = 0;
    std::int32_t done = 0;
};

} // namespace qel
