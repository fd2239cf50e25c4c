#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "RVL/Device/Scanner/MemoryOnlyScannerState.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"

namespace qel {

// Where a Dobot E6 scan stands: the planned visiting order (linear scan-grid
// indices), the position in it and the pass. 
class DobotMagicianE6State : public MemoryOnlyScannerState<DobotMagicianE6State>
{
public:
    static constexpr std::string_view Tag = "DobotMagE6S";

    DobotMagicianE6State() = default;
    DobotMagicianE6State(const DobotMagicianE6State&) = default;
    DobotMagicianE6State& operator=(const DobotMagicianE6State&) = default;

    void Reset() override;

    bool secondPass = false;
    std::vector<std::int32_t> cells;
    DobotMagicianE6Parameters parameters;
    std::int32_t total = 0;
    std::int32_t done = 0;
    std::int32_t currentIndex = -1;
};

} // namespace qel
