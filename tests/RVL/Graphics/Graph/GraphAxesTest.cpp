// Layout, tick steps, grid and labels of the graph, worked out with a fixed
// text measurement and no GPU.
#include "GraphMeasure.h"

#include "RVL/Graphics/Graph/GraphAxes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qel {
namespace {

using test::FixedMeasure;

AxesRequest Request(float plotWidth, float plotHeight)
{
    AxesRequest r;
    r.size = {plotWidth + test::kExtraWidth, plotHeight + test::kExtraHeight};
    r.xLabel = "Frequency";
    r.xUnit = "MHz";
    r.yLabel = "Level";
    r.yUnit = "dBm";
    r.xMin = r.x0 = 0;
    r.xMax = r.x1 = 10000;
    r.yMin = -100;
    r.yMax = 0;
    return r;
}

const TextRun* FindText(const AxesBuild& build, const std::string& text)
{
    const auto it = std::find_if(build.texts.begin(), build.texts.end(), [&](auto& t) { return t.text == text; });
    return it == build.texts.end() ? nullptr : &*it;
}

TEST(GraphAxesTest, FrequencyAxisOfTenGigahertzStepsByOneThousandWithEndLabelsFromTheRange)
{
    EXPECT_DOUBLE_EQ(FindTickStep(1, 10000.0 / 600 * 40, 10000), 1000);

    const AxesBuild build = BuildAxes(Request(600, 300), FixedMeasure);
    ASSERT_EQ(build.layout.plot.x, test::kPlotX);
    ASSERT_EQ(build.layout.plot.width, 600);
    EXPECT_DOUBLE_EQ(build.layout.xStep, 1000);
    const float bottom = build.layout.plot.y + build.layout.plot.height;
    const TextRun* first = FindText(build, "0");
    const TextRun* last = FindText(build, "10000");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(first->position.x, std::floor(test::kPlotX - 4));
    // With no legend beside the plot, 10 pixels are left on its right: centred under its tick, the
    // end label would stick out of the graph by half its width less 10 and be cut off on the screen.
    const float W = 600 + test::kExtraWidth;
    EXPECT_EQ(last->position.x, W - 40 - 4) << "the end label is whole and ends just inside the graph's right edge";
    EXPECT_EQ(first->position.y, bottom + 10);
    for (int v = 1000; v <= 9000; v += 1000)
        EXPECT_NE(FindText(build, std::to_string(v)), nullptr) << v;
    // The tick at 0 would sit on the end label: it is left out.
    EXPECT_FALSE(std::any_of(build.texts.begin(), build.texts.end(), [&](auto& t) {
        return t.text == "0" && t.position.y == std::floor(bottom) + 8;
    }));
}

// The search starts from twice the whole bases in a thousandth of the full
// range. Where that thousandth is a whole number of bases, it must count them
// all: 300 * 0.001 / 0.1 in double came to 2.9999999999999996 and started a
// 0-300 MHz axis at 0.4, whose ladder never reaches 30.
TEST(GraphAxesTest, StepSearchStartsFromEveryWholeBaseInAThousandthOfTheRange)
{
    struct Case
    {
        int baseExponent;
        double fullRange, start;
    };
    const Case cases[] = {
        {-1, 300, 0.6},
        {-1, 600, 1.2},
        {-1, 700, 1.4},
        {1, 10000, 20},
        {-2, 30, 0.06},
        {-2, 60, 0.12},
        {0, 3000, 6},
        {2, 300000, 600},
        {8, 3e11, 6e8},
        {-4, 0.5, 0.001},
        // Just below a whole number of bases, the count is one less.
        {-1, std::nextafter(300.0, 0.0), 0.4},
        {-1, std::nextafter(600.0, 0.0), 1.0},
        // Fewer than a thousand bases start from two.
        {-3, 0.3, 0.002},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(fmt::format("range {} with base 10^{}", c.fullRange, c.baseExponent));
        // No spacing to reach: the search ends where it starts.
        EXPECT_DOUBLE_EQ(FindTickStep(c.baseExponent, 0, c.fullRange), c.start);
    }
}

TEST(GraphAxesTest, EndLabelsStayWholeInsideTheGraphAndCentredUnderTheirTicksWhereThereIsRoom)
{
    struct Case
    {
        const char* name;
        float plotWidth;
        bool legend;
        float x1;
    };
    const Case cases[] = {
        {"no legend, wide", 600, false, 10000}, {"no legend, narrow", 150, false, 110},
        {"no legend, long label", 300, false, 12345678}, {"legend beside the plot", 600, true, 10000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AxesRequest r = Request(c.plotWidth, 300);
        r.xMax = r.x1 = c.x1;
        if (c.legend)
        {
            r.title = "Spectral View";
            r.legend = {{"Composite", {1, 1, 0, 1}}};
        }
        const AxesBuild build = BuildAxes(r, FixedMeasure);
        const std::string z = fmt::format("{:.0f}", c.x1);
        const TextRun* last = FindText(build, z);
        ASSERT_NE(last, nullptr);
        const float w = FixedMeasure(z).x;
        const GraphRect& p = build.layout.plot;
        EXPECT_GE(last->position.x, 0);
        EXPECT_LE(last->position.x + w, r.size.x - 4) << "the end label sticks out of the graph or touches its edge";
        const float centred = std::floor(p.x + p.width - w * 0.5f);
        if (centred + w <= r.size.x - 4)
        {
            EXPECT_EQ(last->position.x, centred) << "the end label left its tick though there was room";
        }
    }
}

// Written without decimals, the end of a 1.0-1.3 MHz axis read "1" right
// after ticks labelled 1.26 and 1.28: another frequency. An end label keeps
// the decimals the ticks need, and whole ends read as before.
TEST(GraphAxesTest, EndLabelsCarryTheTicksDecimalsSoTheyNeverReadAsAnotherFrequency)
{
    struct Case
    {
        float x0, x1;
        const char *first, *last;
    };
    const Case cases[] = {
        {1.0f, 1.3f, "1", "1.3"},
        {1.23f, 1.27f, "1.23", "1.27"},
        {2.5f, 7.5f, "2.5", "7.5"},
        {1000.25f, 1000.75f, "1000.25", "1000.75"},
        // A step of 90 Hz: the float's own value to its five decimals.
        {10000.0f, 10000.001f, "10000", "10000.00098"},
        // Whole ends, whatever the step, read as they always did.
        {0, 10000, "0", "10000"},
        {100, 200, "100", "200"},
        {1, 2, "1", "2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(fmt::format("{} to {} MHz", c.x0, c.x1));
        AxesRequest r = Request(600, 300);
        r.xMin = r.x0 = c.x0;
        r.xMax = r.x1 = c.x1;
        const AxesBuild build = BuildAxes(r, FixedMeasure);
        const float endRow = std::floor(build.layout.plot.y + build.layout.plot.height + 10);
        std::vector<std::string> ends;
        for (const auto& t : build.texts)
            if (t.position.y == endRow)
                ends.push_back(t.text);
        EXPECT_EQ(ends, (std::vector<std::string>{c.first, c.last}));
        // Each end lies within half a step of the value it reads.
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_LE(std::fabs(std::stod(ends[0]) - c.x0), build.layout.xStep / 2) << ends[0];
        EXPECT_LE(std::fabs(std::stod(ends[1]) - c.x1), build.layout.xStep / 2) << ends[1];
    }
}

// On a screen of twice the pixels each way (a display scale of 2) the
// graph's font is made twice as large and the graph is given the scale: the
// picture is the same, with twice the pixels each way, in linear and in
// logarithmic mode.
TEST(GraphAxesTest, AtTwiceTheScaleTheAxesAreTheSamePictureWithTwiceThePixels)
{
    for (const bool logarithmic : {false, true})
    {
        SCOPED_TRACE(logarithmic ? "logarithmic" : "linear");
        AxesRequest one = Request(600, 300);
        one.title = "Spectral View";
        one.legend = {{"Composite", {1, 1, 0, 1}}, {"Selected", {1, 0.4f, 0, 1}}};
        one.fontPixelSize = 16;
        one.logScale = logarithmic;
        if (logarithmic)
            one.x0 = 1;
        AxesRequest two = one;
        two.size = {2 * one.size.x, 2 * one.size.y};
        two.fontPixelSize = 32;
        two.scale = 2;
        const AxesBuild a = BuildAxes(one, FixedMeasure);
        const AxesBuild b = BuildAxes(two, test::DoubledMeasure);

        for (const auto& [name, of1, of2] :
             {std::tuple{"plot x", a.layout.plot.x, b.layout.plot.x}, {"plot y", a.layout.plot.y, b.layout.plot.y},
              {"plot width", a.layout.plot.width, b.layout.plot.width},
              {"plot height", a.layout.plot.height, b.layout.plot.height},
              {"legend x", a.layout.legend.x, b.layout.legend.x}, {"legend y", a.layout.legend.y, b.layout.legend.y},
              {"legend width", a.layout.legend.width, b.layout.legend.width},
              {"legend height", a.layout.legend.height, b.layout.legend.height},
              {"title band", a.layout.titleBand, b.layout.titleBand},
              {"bottom band", a.layout.bottomBand, b.layout.bottomBand},
              {"left band", a.layout.leftBand, b.layout.leftBand},
              {"right margin", a.layout.rightMargin, b.layout.rightMargin}})
            EXPECT_EQ(of2, 2 * of1) << name;
        EXPECT_EQ(b.layout.xStep, a.layout.xStep);
        EXPECT_EQ(b.layout.yStep, a.layout.yStep);
        EXPECT_TRUE(test::QuadsTwiceAsLarge(a.quads, b.quads));
        EXPECT_TRUE(test::TextsTwiceAsFar(a.texts, b.texts));
    }

    // Squeezed, the graph gives up its parts at the same window size.
    AxesRequest small = Request(60, 30);
    AxesRequest smallTwice = small;
    smallTwice.size = {2 * small.size.x, 2 * small.size.y};
    smallTwice.scale = 2;
    const AxesLayout a = BuildAxes(small, FixedMeasure).layout;
    const AxesLayout b = BuildAxes(smallTwice, test::DoubledMeasure).layout;
    EXPECT_EQ(b.yTitleShown, a.yTitleShown);
    EXPECT_EQ(b.yTickLabelsShown, a.yTickLabelsShown);
    EXPECT_EQ(b.titleShown, a.titleShown);
    EXPECT_EQ(b.xTitleShown, a.xTitleShown);
    EXPECT_EQ(b.xTickLabelsShown, a.xTickLabelsShown);
    EXPECT_EQ(b.plot.width, 2 * a.plot.width);
    EXPECT_EQ(b.plot.height, 2 * a.plot.height);
}

// 1, 2 or 5 times a power of ten, worked out apart from the graph.
bool IsRound(double step)
{
    for (int exponent = -12; exponent <= 12; ++exponent)
        for (const double mantissa : {1.0, 2.0, 5.0})
            if (std::fabs(step - mantissa * std::pow(10.0, exponent)) <= step * 1e-9)
                return true;
    return false;
}

// The x tick labels between the ends, in order.
std::vector<std::string> FrequencyTickLabels(const AxesBuild& build)
{
    const float row = std::floor(build.layout.plot.y + build.layout.plot.height) + 8;
    std::vector<std::string> labels;
    for (const auto& t : build.texts)
        if (t.position.y == row && t.rotation == 0)
            labels.push_back(t.text);
    return labels;
}

// The frequency step is the ladder's own, round or not (600 on a 0-6000 MHz
// axis, not 500). Only an axis much wider than its data, whose ladder would
// start from nothing, starts from twice the base and so steps round: a
// combined scan's spectrum over 1 to 1.3 MHz on a 1-2 MHz axis was ticked at
// 1.059, 1.118, 1.176 ...
TEST(GraphAxesTest, FrequencyStepsAreTheLaddersOwnAndAnAxisWiderThanItsDataStepsRound)
{
    struct Case
    {
        const char* name;
        float xMin, xMax, x0, x1;
        double step;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"0-6000 MHz", 0, 6000, 0, 6000, 600, {"600", "1200", "1800", "2400", "3000", "3600", "4200", "4800", "5400"}},
        {"0-3000 MHz", 0, 3000, 0, 3000, 300, {"300", "600", "900", "1200", "1500", "1800", "2100", "2400", "2700"}},
        {"0-4000 MHz", 0, 4000, 0, 4000, 400, {"400", "800", "1200", "1600", "2000", "2400", "2800", "3200", "3600"}},
        {"0-8000 MHz", 0, 8000, 0, 8000, 800, {"800", "1600", "2400", "3200", "4000", "4800", "5600", "6400", "7200"}},
        {"0-10000 MHz", 0, 10000, 0, 10000, 1000,
         {"1000", "2000", "3000", "4000", "5000", "6000", "7000", "8000", "9000"}},
        {"0-2000 MHz", 0, 2000, 0, 2000, 200, {"200", "400", "600", "800", "1000", "1200", "1400", "1600", "1800"}},
        // Ranges of a whole number of bases in their thousandth.
        {"0-300 MHz", 0, 300, 0, 300, 30, {"30", "60", "90", "120", "150", "180", "210", "240", "270"}},
        {"0-600 MHz", 0, 600, 0, 600, 60, {"60", "120", "180", "240", "300", "360", "420", "480", "540"}},
        {"2400-2700 MHz", 2400, 2700, 2400, 2700, 30,
         {"2430", "2460", "2490", "2520", "2550", "2580", "2610", "2640", "2670"}},
        {"100-700 MHz", 100, 700, 100, 700, 60, {"180", "240", "300", "360", "420", "480", "540", "600", "660"}},
        {"0-30 MHz", 0, 30, 0, 30, 3, {"3", "6", "9", "12", "15", "18", "21", "24", "27"}},
        {"0-0.5 MHz", 0, 0.5f, 0, 0.5f, 0.05,
         {"0.05", "0.1", "0.15", "0.2", "0.25", "0.3", "0.35", "0.4", "0.45"}},
        {"2400-2500 MHz", 2400, 2500, 2400, 2500, 10,
         {"2410", "2420", "2430", "2440", "2450", "2460", "2470", "2480", "2490"}},
        {"1-1.3 MHz", 1, 1.3f, 1, 1.3f, 0.02,
         {"1.02", "1.04", "1.06", "1.08", "1.1", "1.12", "1.14", "1.16", "1.18", "1.2", "1.22", "1.24", "1.26",
          "1.28"}},
        // Axes wider than their data.
        {"axis 1-2 MHz, data 1-1.3 MHz", 1, 1.3f, 1, 2, 0.1,
         {"1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8", "1.9"}},
        {"axis 0-6 GHz, data 2.4-2.5 GHz", 2400, 2500, 0, 6000, 500,
         {"500", "1000", "1500", "2000", "2500", "3000", "3500", "4000", "4500", "5000", "5500"}},
        {"axis 868-869 MHz, data 868-868.1 MHz", 868, 868.1f, 868, 869, 0.1,
         {"868.1", "868.2", "868.3", "868.4", "868.5", "868.6", "868.7", "868.8", "868.9"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AxesRequest r = Request(600, 300);
        r.xMin = c.xMin;
        r.xMax = c.xMax;
        r.x0 = c.x0;
        r.x1 = c.x1;
        const AxesBuild build = BuildAxes(r, FixedMeasure);
        EXPECT_NEAR(build.layout.xStep, c.step, c.step * 1e-9);
        EXPECT_EQ(FrequencyTickLabels(build), c.labels);
    }
}

TEST(GraphAxesTest, EveryFrequencyStepLeavesRoomForALabelAndIsRoundWhereTheDataSpanLessThanTheAxissPowerOfTen)
{
    int checked = 0, degenerate = 0, failed = 0;
    std::string failures;
    for (const float plotWidth : {150.0f, 600.0f, 1700.0f})
        for (const float start : {0.0f, 1.0f, 9.5f, 433.92f, 2400.0f, 9000.0f})
            for (int exponent = -3; exponent <= 4; ++exponent)
                for (const double mantissa : {1.0, 1.25, 1.5, 2.0, 2.2, 3.0, 3.3, 4.0, 4.5, 5.0, 6.0, 7.0, 7.5, 8.0,
                                              9.0, 9.9})
                    for (const double extent : {0.001, 0.05, 0.3, 0.99, 1.0, 1.7, 20.0})
                    {
                        const double range = mantissa * std::pow(10.0, exponent);
                        AxesRequest r = Request(plotWidth, 300);
                        r.xMin = r.x0 = start;
                        r.x1 = static_cast<float>(start + range);
                        r.xMax = static_cast<float>(start + range * extent);
                        if (!(r.x1 > r.x0) || !(r.xMax > r.xMin))
                            continue;
                        const AxesBuild build = BuildAxes(r, FixedMeasure);
                        ++checked;
                        const double step = build.layout.xStep;
                        // One probe label "12345." of 40 pixels fits between two ticks.
                        const double spacing = (double(r.x1) - r.x0) / build.layout.plot.width * 40;
                        const double decade = std::pow(10.0, std::floor(std::log10(double(r.x1) - r.x0)));
                        const bool narrowData = double(r.xMax) - r.xMin < decade;
                        degenerate += narrowData;
                        if (std::isfinite(step) && step >= spacing * (1 - 1e-9) && (!narrowData || IsRound(step)))
                            continue;
                        if (++failed <= 10)
                            failures += fmt::format("\n  axis {}-{}, data to {}, plot {} wide: step {}, labels {}",
                                                    r.x0, r.x1, r.xMax, build.layout.plot.width, step, spacing);
                    }
    EXPECT_GT(checked, 10000);
    EXPECT_GT(degenerate, 1000);
    EXPECT_EQ(failed, 0) << failures;
}

// A value range below one unit started its step from nothing as well.
TEST(GraphAxesTest, ValueAxisOfLessThanOneUnitStepsRound)
{
    AxesRequest r = Request(600, 300);
    r.yMin = -50.3f;
    r.yMax = -49.9f;
    const AxesBuild build = BuildAxes(r, FixedMeasure);
    EXPECT_NEAR(build.layout.yStep, 0.05, 1e-9);
    EXPECT_NEAR(build.layout.y0, -50.3, 1e-4);
    EXPECT_NEAR(build.layout.y1, -49.9, 1e-4);
    for (const char* label : {"-50.3", "-50.1", "-49.95", "-49.9"})
        EXPECT_NE(FindText(build, label), nullptr) << label;
}

// The value tick labels, from the bottom up.
std::vector<std::string> ValueTickLabels(const AxesBuild& build)
{
    const float right = build.layout.plot.x - 8;
    std::vector<std::pair<float, std::string>> labels;
    for (const auto& t : build.texts)
        if (t.rotation == 0 && t.position.x + test::FixedMeasure(t.text).x == right)
            labels.emplace_back(-t.position.y, t.text);
    std::sort(labels.begin(), labels.end());
    std::vector<std::string> texts;
    for (auto& [y, text] : labels)
        texts.push_back(std::move(text));
    return texts;
}

TEST(GraphAxesTest, ValueAxisStepNeedNotBeOneTwoOrFiveAndWidensTheViewToWholeSteps)
{
    AxesRequest r = Request(600, 300);
    r.yMin = -87.3f;
    r.yMax = -12.1f;
    const AxesBuild build = BuildAxes(r, FixedMeasure);
    ASSERT_EQ(build.layout.plot.height, 300);
    EXPECT_NEAR(build.layout.yStep, 7, 1e-9);
    EXPECT_FLOAT_EQ(build.layout.y0, -91);
    EXPECT_FLOAT_EQ(build.layout.y1, -7);
    EXPECT_EQ(ValueTickLabels(build), (std::vector<std::string>{"-91", "-84", "-77", "-70", "-63", "-56", "-49", "-42",
                                                                "-35", "-28", "-21", "-14", "-7"}));
}

// A level axis of -90 to -30 dBm steps by 6 (the ladder's own), not by a
// round 5, and each axis's view widens to whole steps of its own step.
TEST(GraphAxesTest, ValueStepsAreTheLaddersOwnAndTheViewWidensToWholeSteps)
{
    struct Case
    {
        float yMin, yMax, plotHeight;
        double step;
        float y0, y1;
    };
    const Case cases[] = {
        {-90, -30, 300, 6, -90, -30},
        {-110, -20, 300, 9, -117, -18},
        {-100, -20, 300, 8, -104, -16},
        {-90, -30, 150, 12, -96, -24},
        {-87.3f, -12.1f, 900, 3.5, -87.5, -10.5},
        {-100, 0, 300, 10, -100, 0},
        {-100, 0, 100, 50, -100, 0},
        {-100, 0, 900, 5, -100, 0},
        {-120, 10, 300, 20, -120, 20},
        {-150, 0, 300, 20, -160, 0},
        {0, 1, 300, 0.1, 0, 1},
        // Ranges of a whole number of bases in their thousandth.
        {0, 300, 300, 30, 0, 300},
        {-300, 0, 300, 30, -300, 0},
        {-150, 150, 300, 30, -150, 150},
        {-100, 500, 300, 60, -120, 540},
        {0, 30, 300, 3, 0, 30},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(fmt::format("{} to {}, plot {} high", c.yMin, c.yMax, c.plotHeight));
        AxesRequest r = Request(600, c.plotHeight);
        r.yMin = c.yMin;
        r.yMax = c.yMax;
        const AxesBuild build = BuildAxes(r, FixedMeasure);
        ASSERT_EQ(build.layout.plot.height, c.plotHeight);
        EXPECT_NEAR(build.layout.yStep, c.step, c.step * 1e-9);
        EXPECT_FLOAT_EQ(build.layout.y0, c.y0);
        EXPECT_FLOAT_EQ(build.layout.y1, c.y1);
        const auto labels = ValueTickLabels(build);
        ASSERT_FALSE(labels.empty());
        EXPECT_NEAR(std::stod(labels.front()), c.y0, c.step * 1e-3);
        EXPECT_NEAR(std::stod(labels.back()), c.y1, c.step * 1e-3);
        for (std::size_t i = 1; i < labels.size(); ++i)
            EXPECT_NEAR(std::stod(labels[i]) - std::stod(labels[i - 1]), c.step, c.step * 1e-3) << labels[i];
    }

    AxesRequest r = Request(600, 300);
    r.yMin = -90;
    r.yMax = -30;
    EXPECT_EQ(ValueTickLabels(BuildAxes(r, FixedMeasure)),
              (std::vector<std::string>{"-90", "-84", "-78", "-72", "-66", "-60", "-54", "-48", "-42", "-36", "-30"}));
}

TEST(GraphAxesTest, EveryValueStepLeavesRoomForALabelWidensTheViewToWholeStepsAndIsRoundBelowOneUnit)
{
    int checked = 0, belowOne = 0, failed = 0;
    std::string failures;
    for (const float plotHeight : {50.0f, 150.0f, 300.0f, 900.0f})
        for (const float start : {-150.0f, -87.3f, -30.0f, 0.0f, 0.5f, 1000.0f})
            for (int exponent = -3; exponent <= 4; ++exponent)
                for (const double mantissa : {1.0, 1.25, 1.5, 2.0, 2.2, 3.0, 3.3, 4.0, 4.5, 5.0, 6.0, 7.0, 7.5, 8.0,
                                              9.0, 9.9})
                {
                    const double range = mantissa * std::pow(10.0, exponent);
                    AxesRequest r = Request(600, plotHeight);
                    r.yMin = start;
                    r.yMax = static_cast<float>(start + range);
                    if (!(r.yMax > r.yMin))
                        continue;
                    const AxesBuild build = BuildAxes(r, FixedMeasure);
                    ++checked;
                    const AxesLayout& l = build.layout;
                    const double step = l.yStep;
                    // A label and half of one more (16 pixels a line) between two ticks, or 3 % of the plot.
                    const double spacing = std::max(l.plot.height * 0.03, 24.0) * (double(r.yMax) - r.yMin) /
                                           l.plot.height;
                    // The view's ends are floats: whole steps and a step's widening within their resolution.
                    const auto slack = [step](double v) { return std::fabs(v) * 1.2e-7 + step * 1e-9; };
                    const auto whole = [&](double v) { return std::fabs(v - std::round(v / step) * step) <= slack(v); };
                    const bool widened = l.y0 <= r.yMin && l.y1 >= r.yMax && r.yMin - l.y0 < step + slack(l.y0) &&
                                         l.y1 - r.yMax < step + slack(l.y1);
                    const bool narrow = double(r.yMax) - r.yMin < 1;
                    belowOne += narrow;
                    if (step >= spacing * (1 - 1e-9) && widened && whole(l.y0) && whole(l.y1) &&
                        (!narrow || IsRound(step)))
                        continue;
                    if (++failed <= 10)
                        failures += fmt::format("\n  values {} to {}, plot {} high: step {}, labels {}, view {} to {}",
                                                r.yMin, r.yMax, l.plot.height, step, spacing, l.y0, l.y1);
                }
    EXPECT_GT(checked, 2000);
    EXPECT_GT(belowOne, 500);
    EXPECT_EQ(failed, 0) << failures;
}

TEST(GraphAxesTest, NarrowGraphGivesUpLegendThenValueTitleThenValueLabels)
{
    struct Case
    {
        float width;
        bool legendInView, yTitle, yLabels;
        float plotX, plotWidth;
    };
    const Case cases[] = {
        {420, true, true, true, 86, 168},  {300, false, true, true, 86, 204}, {220, false, false, true, 60, 150},
        {200, false, false, false, 10, 180}, {150, false, false, false, 0, 150},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        AxesRequest r = Request(0, 300);
        r.size.x = c.width;
        r.legend = {{std::string(13, 'a'), {1, 0, 0, 1}}, {"b", {0, 1, 0, 1}}, {"c", {0, 0, 1, 1}}};
        const AxesBuild build = BuildAxes(r, FixedMeasure);
        EXPECT_EQ(build.layout.legend.x < c.width, c.legendInView);
        EXPECT_EQ(build.layout.yTitleShown, c.yTitle);
        EXPECT_EQ(build.layout.yTickLabelsShown, c.yLabels);
        EXPECT_EQ(build.layout.plot.x, c.plotX);
        EXPECT_EQ(build.layout.plot.width, c.plotWidth);
        EXPECT_EQ(FindText(build, "Level (dBm)") != nullptr, c.yTitle);
        EXPECT_EQ(FindText(build, "-50") != nullptr, c.yLabels);
    }
}

TEST(GraphAxesTest, ShortGraphGivesUpTitleThenFrequencyTitleThenFrequencyLabels)
{
    struct Case
    {
        float height;
        bool title, xTitle, xLabels;
        float plotY, plotHeight;
    };
    // With a title: band 36; x title band 36; tick labels 26 below the plot.
    const Case cases[] = {
        {150, true, true, true, 36, 52},
        {130, false, true, true, 10, 58},
        {100, false, false, true, 10, 54},
        {80, false, false, false, 10, 60},
        {60, false, false, false, 0, 60},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.height);
        AxesRequest r = Request(600, 0);
        r.title = "Spectrum";
        r.size.y = c.height;
        const AxesBuild build = BuildAxes(r, FixedMeasure);
        EXPECT_EQ(build.layout.titleShown, c.title);
        EXPECT_EQ(build.layout.xTitleShown, c.xTitle);
        EXPECT_EQ(build.layout.xTickLabelsShown, c.xLabels);
        EXPECT_EQ(build.layout.plot.y, c.plotY);
        EXPECT_EQ(build.layout.plot.height, c.plotHeight);
        EXPECT_EQ(FindText(build, "Spectrum") != nullptr, c.title);
        EXPECT_EQ(FindText(build, "10000") != nullptr, c.xLabels);
    }
}

TEST(GraphAxesTest, EqualValueLimitsKeepThePreviousViewAndDrawNoValueGrid)
{
    AxesRequest r = Request(600, 300);
    r.yMin = r.yMax = -40;
    r.previousY0 = -120;
    r.previousY1 = 10;
    const AxesBuild build = BuildAxes(r, FixedMeasure);
    EXPECT_EQ(build.layout.yStep, 0);
    EXPECT_EQ(build.layout.y0, -120);
    EXPECT_EQ(build.layout.y1, 10);
    EXPECT_EQ(FindText(build, "-40"), nullptr);
}

TEST(GraphAxesTest, RangesBeyondTheLimitsDrawPanelsAndFramesOnly)
{
    struct Case
    {
        float x1, yMin, yMax;
    };
    for (const auto& c : {Case{2e11f, -100, 0}, Case{10000, -2e6f, 0}, Case{10000, -100, 2e6f}})
    {
        SCOPED_TRACE(c.x1);
        AxesRequest r = Request(600, 300);
        r.x1 = r.xMax = c.x1;
        r.yMin = c.yMin;
        r.yMax = c.yMax;
        const AxesBuild build = BuildAxes(r, FixedMeasure);
        // Two panels and two frames of four edges.
        EXPECT_EQ(build.quads.QuadCount(), 10u);
        // Only the two axis titles.
        EXPECT_EQ(build.texts.size(), 2u);
    }
}

TEST(GraphAxesTest, EmptyTitleLeavesABandOfTen)
{
    AxesRequest r = Request(600, 300);
    const AxesBuild without = BuildAxes(r, FixedMeasure);
    EXPECT_EQ(without.layout.titleBand, 10);
    EXPECT_EQ(without.layout.plot.y, 10);
    r.title = "Spectrum";
    EXPECT_EQ(BuildAxes(r, FixedMeasure).layout.titleBand, 36);
}

TEST(GraphAxesTest, LogarithmicAxisStepsLinearlyAndSkipsCrowdedLabels)
{
    AxesRequest r = Request(600, 300);
    r.logScale = true;
    r.xMin = r.x0 = 1;
    r.xMax = r.x1 = 1000;
    const AxesBuild build = BuildAxes(r, FixedMeasure);
    const double step = build.layout.xStep;
    // The ladder's own step: from 1.8 by 2.5, 2, 2 up to 90, not a round 100.
    EXPECT_NEAR(step, 90, 1e-9);
    ASSERT_GT(step, 0);
    std::vector<const TextRun*> labels;
    const float bottom = build.layout.plot.y + build.layout.plot.height;
    for (const auto& t : build.texts)
        if (t.position.y == std::floor(bottom) + 8)
            labels.push_back(&t);
    ASSERT_GE(labels.size(), 2u);
    const auto ticks = static_cast<std::size_t>(std::floor(1000 / step) - std::ceil(1 / step) + 1);
    EXPECT_LT(labels.size(), ticks / 2);
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        const double v = std::stod(labels[i]->text);
        EXPECT_NEAR(std::fmod(v, step), 0, 1e-6) << labels[i]->text;
        if (i > 0)
        {
            EXPECT_GE(labels[i]->position.x - labels[i - 1]->position.x, 50);
        }
    }
    // Positions follow the logarithm of the tick value.
    const float X = std::floor(static_cast<float>(std::log10(step) / 3 * 600 + test::kPlotX));
    const bool gridAtTen = std::any_of(build.quads.vertices.begin(), build.quads.vertices.end(),
                                       [&](const PlotVertex& v) { return v.x == X && v.y == build.layout.plot.y; });
    EXPECT_TRUE(gridAtTen);
}

TEST(GraphAxesTest, KilohertzSweepAtTenGigahertzFindsASubKilohertzStepAndEnds)
{
    AxesRequest r = Request(600, 300);
    r.xMin = r.x0 = 10000.0f;
    r.xMax = r.x1 = 10000.001f;
    const AxesBuild build = BuildAxes(r, FixedMeasure);
    // The step is about 100 Hz: far below the float spacing of 10 GHz in
    // MHz, so only a step walked in double gets anywhere.
    EXPECT_GT(build.layout.xStep, 50e-6);
    EXPECT_LT(build.layout.xStep, 200e-6);
    EXPECT_LT(build.quads.QuadCount(), 100u);
    for (const auto& v : build.quads.vertices)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

TEST(GraphAxesTest, QuadsAndOutlinesFollowTheCornerOrderAndSitOutsideTheRectangle)
{
    QuadBuffer q;
    q.AddOutline({10, 20, 30, 40}, 1, {1, 2, 3, 4});
    ASSERT_EQ(q.QuadCount(), 4u);
    // Top edge: from (9, 19), 32 wide, 1 high.
    EXPECT_EQ(q.vertices[0].x, 9);
    EXPECT_EQ(q.vertices[0].y, 19);
    EXPECT_EQ(q.vertices[2].x, 41);
    EXPECT_EQ(q.vertices[2].y, 20);
    // Bottom edge just below the rectangle.
    EXPECT_EQ(q.vertices[4].y, 60);
    const std::vector<std::uint32_t> second{4, 5, 6, 4, 6, 7};
    EXPECT_EQ(std::vector<std::uint32_t>(q.indices.begin() + 6, q.indices.begin() + 12), second);
}

} // namespace
} // namespace qel
