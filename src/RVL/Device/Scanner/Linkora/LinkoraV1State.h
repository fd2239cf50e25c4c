/*
 * Holds the cursor, the parameters and the progress counts of one scan; a reset rewinds the cursor
 * and the done count only.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "RVL/Device/Scanner/MemoryOnlyScannerState.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"

namespace qel {

// Where a scan through a Linkora V1 adapter stands.
class LinkoraV1State : public MemoryOnlyScannerState<LinkoraV1State>
{
public:
    static constexpr std::string_view Tag = "LK1SS";

    LinkoraV1State() = default;
    LinkoraV1State(const LinkoraV1State&) = default;
    LinkoraV1State& operator=(const LinkoraV1State&) = default;

    void Reset() override;

    std::int32_t row = 0;
    // One before the first column, so a walk that steps before it looks begins at column 0.
    std::int32_t column = -1;
    bool secondPass = false;
    LinkoraV1Parameters parameters;
    std::int32_t total = 0;
    std::int32_t done = 0;
};

} // namespace qel
