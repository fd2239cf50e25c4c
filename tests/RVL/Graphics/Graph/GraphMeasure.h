#pragma once

#include "RVL/Graphics/Graph/PlotFrame.h"

#include <string_view>

namespace qel::test {

// A font stand-in: 8 pixels per character and 16 pixels per line, with the
// tick-label probe 40 pixels wide, so layouts can be worked out by hand.
inline Vector<float, 2> FixedMeasure(std::string_view text)
{
    if (text.empty())
        return {0.0f, 0.0f};
    if (text == "12345.")
        return {40.0f, 16.0f};
    return {8.0f * static_cast<float>(text.size()), 16.0f};
}

// With FixedMeasure, titles present and no legend: the plot starts at
// x = 44 + 36 + 6 and y = 10 (no title), with 10 pixels on the right and
// 36 + 20 + 6 below it.
inline constexpr float kPlotX = 86;
inline constexpr float kPlotY = 10;
inline constexpr float kExtraWidth = kPlotX + 10;
inline constexpr float kExtraHeight = kPlotY + 36 + 26;

} // namespace qel::test
