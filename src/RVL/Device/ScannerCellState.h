#pragma once

#include <cstdint>
#include <string_view>

namespace qel {

// One byte per cell of a positioner's cell-state grid (GridData).
enum class ScannerCellState : std::uint8_t
{
    Unselected = 0,
    Selected = 1,
    OutOfRangeKinematics = 2,
    EquipmentArea = 3,
    OutOfRangeRobot = 4,
};

// The label shown for a state; empty for the two plain states and for
// values this build does not know.
constexpr std::string_view ScannerCellStateLabel(ScannerCellState state) noexcept
{
    switch (state) {
    case ScannerCellState::OutOfRangeKinematics: return "Out of range (Kinematics)";
    case ScannerCellState::EquipmentArea: return "Equipment area";
    case ScannerCellState::OutOfRangeRobot: return "Out of range (Robot)";
    default: return {};
    }
}

} // namespace qel
