#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "RVL/Graphics/Vector.h"
#include "RVL/Graphics/Vertices.h"

namespace qel {

// The colours the views and graphs share, each defined here only. They
// belong to the process-wide tables (RVL/Core/GlobalTables.h) but live in the
// graphics layer, whose drawing code takes them without the core above it.

using Colour = Vector<float, 4>;

constexpr Colour ColourFromBytes(int r, int g, int b, int a)
{
    return Colour{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// The bytes of a colour for vertex data, rounded to the nearest.
constexpr VertexColour ToVertexColour(const Colour& colour)
{
    const auto byte = [](float value) { return static_cast<std::uint8_t>(value * 255.0f + 0.5f); };
    return VertexColour{byte(colour.x), byte(colour.y), byte(colour.z), byte(colour.w)};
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

} // namespace qel
