#pragma once

#include "RVL/Graphics/Graph/PlotFrame.h"

#include <string>
#include <vector>

namespace qel {

struct LegendEntry
{
    std::string name;
    Vector<float, 4> colour;
};

// What the graph's layout depends on.
struct AxesRequest
{
    Vector<float, 2> size;
    std::string title, xLabel, yLabel, xUnit, yUnit;
    // In ascending trace id order.
    std::vector<LegendEntry> legend;
    // The line advance between legend entries.
    float fontPixelSize = 0;
    float xMin = 0, xMax = 0;
    float yMin = 0, yMax = 0;
    // The visible frequency range.
    float x0 = 0, x1 = 0;
    bool logScale = false;
    // Kept when the value range cannot be gridded.
    float previousY0 = 0, previousY1 = 0;
    // Pixels per logical pixel: margins, gaps, thresholds and lines are
    // that many pixels each (the font is chosen at its size already).
    float scale = 1;
};

struct AxesLayout
{
    float titleBand = 0, bottomBand = 0, leftBand = 0, rightMargin = 0;
    float tickLabelWidth = 0, tickLabelHeight = 0;
    GraphRect plot;
    GraphRect legend;
    float y0 = 0, y1 = 0;
    bool titleShown = true, xTitleShown = true, yTitleShown = true;
    bool xTickLabelsShown = true, yTickLabelsShown = true;
    bool legendIntrudes = false;
    // 0 when that axis got no ticks.
    double xStep = 0, yStep = 0;
};

struct AxesBuild
{
    AxesLayout layout;
    QuadBuffer quads;
    std::vector<TextRun> texts;
};

// The tick step, the base being 10^baseExponent: from twice the range's
// thousandth rounded down to the base (twice the base when the range is below
// a thousand bases), growing by 2.5, 2, 2 until it reaches the smallest
// spacing. The rounding down is exact; the walk is in double: a step far
// below the values' float resolution must still make progress.
double FindTickStep(int baseExponent, double minSpacing, double fullRange);

// Places the plot, legend, titles and tick labels within the entity, giving
// them up one by one while there is too little room, and fixes the value
// range shown (widened to whole tick steps).
AxesBuild BuildAxes(const AxesRequest& request, const TextMeasure& measure);

} // namespace qel
