#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "RVL/Graphics/Vector.h"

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

// The 16 bytes after a project file's text header; the project model owns
// them.
const std::array<unsigned char, 16>& GetProjectFormatSignature();

using Colour = Vector<float, 4>;

constexpr Colour ColourFromBytes(int r, int g, int b, int a)
{
    return Colour{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// The background gradient of the OpenGL views.
inline constexpr Colour kBackgroundTop = ColourFromBytes(0, 70, 120, 255);
inline constexpr Colour kBackgroundBottom = ColourFromBytes(0, 0, 64, 255);
// Plot colours of the spectrum and spatial graphs.
inline constexpr Colour kSpectrumDark = ColourFromBytes(0, 0, 64, 255);
inline constexpr Colour kPlotBlue = ColourFromBytes(0, 120, 170, 255);
inline constexpr Colour kPlotBlueTranslucent = ColourFromBytes(0, 120, 170, 128);
inline constexpr Colour kSpectrumLabel = ColourFromBytes(255, 255, 255, 255);
inline constexpr Colour kColourScaleLabel = ColourFromBytes(255, 255, 255, 255);

// The colour-scale bar's palette, low to high.
inline constexpr std::array<Colour, 6> kColourScalePalette{
    Colour{0.0f, 0.0f, 1.0f, 1.0f}, // blue
    Colour{0.0f, 1.0f, 1.0f, 1.0f}, // cyan
    Colour{0.0f, 1.0f, 0.0f, 1.0f}, // green
    Colour{1.0f, 1.0f, 0.0f, 1.0f}, // yellow
    Colour{1.0f, 0.0f, 0.0f, 1.0f}, // red
    Colour{1.0f, 0.0f, 128 / 255.0f, 1.0f}, // pink
};

// The fills of the five scanner cell states (unselected, selected, out of
// range by kinematics, equipment area, out of range for the robot), as the
// scanner grid paints them.
const std::array<Colour, 5>& GetCellStateColours();

} // namespace qel
