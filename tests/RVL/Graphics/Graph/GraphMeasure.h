#pragma once

#include "RVL/Graphics/Graph/PlotFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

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

// The same font made at twice the pixel size, as on a screen of twice the
// pixels each way.
inline Vector<float, 2> DoubledMeasure(std::string_view text)
{
    const Vector<float, 2> size = FixedMeasure(text);
    return {2.0f * size.x, 2.0f * size.y};
}

// Quads of a picture drawn at twice the pixels each way lie where those of
// `one` lie, twice as far from the corner, within the pixel that rounding
// to whole pixels may add.
inline ::testing::AssertionResult QuadsTwiceAsLarge(const QuadBuffer& one, const QuadBuffer& two)
{
    if (one.vertices.size() != two.vertices.size())
        return ::testing::AssertionFailure() << one.vertices.size() << " vertices against " << two.vertices.size();
    for (std::size_t i = 0; i < one.vertices.size(); ++i)
        if (std::abs(two.vertices[i].x - 2 * one.vertices[i].x) > 1 || std::abs(two.vertices[i].y - 2 * one.vertices[i].y) > 1)
            return ::testing::AssertionFailure() << "vertex " << i << " at (" << two.vertices[i].x << ", "
                                                 << two.vertices[i].y << ") against (" << one.vertices[i].x << ", "
                                                 << one.vertices[i].y << ") at scale 1";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult TextsTwiceAsFar(const std::vector<TextRun>& one, const std::vector<TextRun>& two)
{
    if (one.size() != two.size())
        return ::testing::AssertionFailure() << one.size() << " texts against " << two.size();
    for (std::size_t i = 0; i < one.size(); ++i)
        if (one[i].text != two[i].text || std::abs(two[i].position.x - 2 * one[i].position.x) > 1 ||
            std::abs(two[i].position.y - 2 * one[i].position.y) > 1)
            return ::testing::AssertionFailure() << "\"" << two[i].text << "\" at (" << two[i].position.x << ", "
                                                 << two[i].position.y << ") against \"" << one[i].text << "\" at ("
                                                 << one[i].position.x << ", " << one[i].position.y << ")";
    return ::testing::AssertionSuccess();
}

// With FixedMeasure, titles present and no legend: the plot starts at
// x = 44 + 36 + 6 and y = 10 (no title), with 10 pixels on the right and
// 36 + 20 + 6 below it.
inline constexpr float kPlotX = 86;
inline constexpr float kPlotY = 10;
inline constexpr float kExtraWidth = kPlotX + 10;
inline constexpr float kExtraHeight = kPlotY + 36 + 26;

} // namespace qel::test
