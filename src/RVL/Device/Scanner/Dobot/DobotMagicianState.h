#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "RVL/Device/Scanner/MemoryOnlyScannerState.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"

namespace qel {

// Where a Dobot Magician scan stands: cell and sub-position counters, the
// pass, and the last target queued.
class DobotMagicianState : public MemoryOnlyScannerState<DobotMagicianState>
{
public:
    static constexpr std::string_view Tag = "DobotMagSS";

    DobotMagicianState() = default;
    DobotMagicianState(const DobotMagicianState&) = default;
    DobotMagicianState& operator=(const DobotMagicianState&) = default;

    // Counters back before the first position of the parameters' grid
    // (which depends on the rail), first pass, nothing done.
    void Reset() override;

    // A fresh state stands before the first position of a grid off the rail.
    std::int32_t row = -DobotMagicianParameters::RowOffset;
    std::int32_t column = -DobotMagicianParameters::ColumnOffset;
    std::int32_t subRow = -1;
    std::int32_t subColumn = 0;
    bool secondPass = false;
    DobotMagicianParameters parameters;
    std::int32_t total = 0;
    std::int32_t done = 0;
    std::array<float, 3> lastTarget{};
};

} // namespace qel
