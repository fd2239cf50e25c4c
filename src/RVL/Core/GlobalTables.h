#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "RVL/Graphics/ViewColours.h"

namespace qel {

// Process-wide constants and tables that several subsystems share. Each
// exists once in the process: inline variables here, or values owned by the
// subsystem they come from and reached through the accessors below.

// What the application shell shows (and keeps in the data folder's
// "changelog") when the version changed since the last run.
const std::string& GetUpdateNotice();

// Command-line options, by the number the shell's parser switches on.
enum class LaunchOption : int
{
    ProjectFiles = 0, // project files follow
    AssetDirectory = 1, // the asset directory follows
    DebugDevices = 2, // a null positioner and a null analyzer
    TestCrash = 4, // forces a crash report
};
// No value for an argument that is no option.
std::optional<LaunchOption> FindLaunchOption(std::string_view argument);

// The unit choices of the SCPI instrument setting panels, in their order.
inline constexpr std::array<std::string_view, 1> kAmplitudeUnits{"dBm"};
inline constexpr std::array<std::string_view, 4> kFrequencyUnits{"Hz", "kHz", "MHz", "GHz"};

// The colours of the views and graphs, and the colour-scale palette:
// RVL/Graphics/ViewColours.h.

// The fills of the five scanner cell states (unselected, selected, out of
// range by kinematics, equipment area, out of range for the robot), as the
// scanner grid paints them.
const std::array<Colour, 5>& GetCellStateColours();

} // namespace qel
