// Hover, clicks, drags, programmatic selection and the exchange with the
// view options, on a graph laid out with a fixed text measurement (no GPU).
#include "GraphMeasure.h"

#include "RVL/App/Data/ISpectralDataViewOptions.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numeric>
#include <random>
#include <vector>

namespace qel {
namespace {

// Drives a Graph through its mouse handlers and selection calls, then checks BuildOverlay and
// FindHover without one. The fixture sets the ranges and counts the redraw, selection and region
// signals; a typical test adds traces, has the graph laid out and feeds it pointer positions
// computed from frequencies and values. Those positions come from the frame of the last layout, so
// a new range, region or scale needs another layout before the next position is worked out. Tests
// that pick by index or frequency alone can skip the layout. The overlay tests fill an
// OverlayRequest by hand.
constexpr Vector<float, 4> kRedTrace{1, 0, 0, 1};
constexpr Vector<float, 4> kGreenTrace{0, 1, 0, 1};

// One pixel per MHz: 0 to 600 MHz over a plot 600 pixels wide, values 0 to
// 100 over 300 pixels.
class GraphInteractionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_graph.SetXLabel("Frequency");
        m_graph.SetXUnit("MHz");
        m_graph.SetYLabel("Level");
        m_graph.SetYUnit("dBm");
        m_graph.SetXMin(0);
        m_graph.SetXMax(600);
        m_graph.SetYMin(0);
        m_graph.SetYMax(100);
        // The counters are connected after the labels and ranges are set, so every test starts
        // from zero and sees only the signals it causes itself.
        m_graph.redrawSignal.connect([this] { ++m_redraws; });
        m_graph.selectionChangedSignal.connect([this] { ++m_selectionChanges; });
        m_graph.regionChangedSignal.connect([this] { ++m_regionChanges; });
    }

    // Traces named "A", "B", ...: the legend takes 8 + 42 + 20 pixels on
    // the right.
    void AddFlatTrace(std::int32_t id, Vector<float, 4> colour, float value, std::uint64_t count = 601,
                      float start = 0, float step = 1)
    {
        // The one-letter name matters: Layout sizes the graph for a legend of exactly that width,
        // so a longer name would shrink the plot and fail its asserts. Ids have to stay small
        // enough for 'A' + id to remain a printable letter.
        m_graph.AddTrace(id, std::string(1, char('A' + id)), colour);
        std::vector<float> values(count, value);
        // The samples live only until this helper returns, so tests that pick from the trace
        // afterwards count on the graph holding its own.
        m_graph.SetTraceData(id, {start, step, count}, values.data());
    }

    // At a display scale of 2 the graph has twice the pixels each way and
    // its font twice the size: two pixels per MHz.
    void Layout(float scale = 1)
    {
        m_graph.SetDpiScale(scale);
        m_graph.SetSize({(600 + test::kPlotX + 70) * scale, (300 + test::kExtraHeight) * scale});
        // The measure has to match the scale: margins and legend are sized from the text, so
        // doubled pixels with undoubled text would not leave a plot of exactly 600 x scale by 300
        // x scale.
        m_graph.UpdateLayout(scale == 1 ? TextMeasure(test::FixedMeasure) : TextMeasure(test::DoubledMeasure));
        // The tests convert MHz to pixels by hand, so the plot size must be exact. A failed ASSERT
        // here leaves only this helper; the calling test carries on.
        ASSERT_EQ(m_graph.GetLayout().plot.width, 600 * scale);
        ASSERT_EQ(m_graph.GetLayout().plot.height, 300 * scale);
    }

    // Reads the frame of the last layout, so Layout has to come first. ToPixel takes a display x,
    // which equals the frequency only on the linear axis. At scale 1 a value of 50 lies 150 pixels
    // below the top of the plot.
    Vector<float, 2> At(double frequency, double value) const { return m_graph.GetFrame().ToPixel(frequency, value); }

    // The move comes first because a press acts on the sample hovered at that moment; without it
    // the press would use whatever an earlier move had left.
    void Click(Vector<float, 2> at)
    {
        m_graph.OnMouseMove(at);
        m_graph.OnMouseDown(0);
        m_graph.OnMouseUp(0);
    }

    Graph m_graph;
    int m_redraws = 0, m_selectionChanges = 0, m_regionChanges = 0;
};

// Beside the plot the sample is not chosen by distance. The pointer is level with the value 50,
// exactly on trace 0, yet trace 1 at 20 is expected because it has the highest id. The margin
// reaches 31 pixels and ends before 32, and the top edge of the plot itself does not hover.
TEST_F(GraphInteractionTest, MouseStrayingLeftOfThePlotHoversTheFirstSampleOfTheHighestTrace)
{
    AddFlatTrace(0, kRedTrace, 50);
    AddFlatTrace(1, kGreenTrace, 20, 601, 5, 1);
    Layout();
    const auto& plot = m_graph.GetLayout().plot;
    PickedSample hover;

    m_graph.OnMouseMove({plot.x - 31, plot.y + 150});
    ASSERT_TRUE(m_graph.GetHover(hover));
    EXPECT_EQ(hover.traceId, 1);
    EXPECT_EQ(hover.index, 0);
    EXPECT_EQ(hover.value, 20);

    m_graph.OnMouseMove({plot.x + plot.width + 31, plot.y + 150});
    ASSERT_TRUE(m_graph.GetHover(hover));
    EXPECT_EQ(hover.traceId, 1);
    // Trace 1 starts at 5 MHz, so its sample 600 lies at 605 MHz, beyond the axis end of 600: the
    // right margin gives the last sample of the data, not the last visible one.
    EXPECT_EQ(hover.index, 600);

    for (const Vector<float, 2> outside :
         {Vector<float, 2>{plot.x - 32, plot.y + 150}, Vector<float, 2>{plot.x + 100, plot.y}})
    {
        m_graph.OnMouseMove(outside);
        EXPECT_FALSE(m_graph.GetHover(hover));
    }
}

TEST_F(GraphInteractionTest, HoverPicksTheSampleNearestOnScreenAcrossTraces)
{
    AddFlatTrace(0, kRedTrace, 50);
    AddFlatTrace(1, kGreenTrace, 20);
    Layout();
    PickedSample hover;
    // Distance is measured in pixels, at 3 pixels per unit of value. Here trace 1 is 6 pixels away
    // and trace 0 is 84; at 317.6 MHz and 47, trace 0 is 9 pixels away and trace 1 is 81. Across,
    // 317.6 rounds to sample 318.
    m_graph.OnMouseMove(At(200.2, 22));
    ASSERT_TRUE(m_graph.GetHover(hover));
    EXPECT_EQ(hover.traceId, 1);
    EXPECT_EQ(hover.index, 200);
    m_graph.OnMouseMove(At(317.6, 47));
    ASSERT_TRUE(m_graph.GetHover(hover));
    EXPECT_EQ(hover.traceId, 0);
    EXPECT_EQ(hover.index, 318);
}

// A press and release up to 8 logical pixels apart is a click, at every
// display scale: a hand's jitter of 6 at 200 % (12 of the framebuffer's
// pixels) selected a region.
TEST_F(GraphInteractionTest, DragOfEightLogicalPixelsIsAClickAndNineSelectARegion)
{
    struct Case
    {
        float scale;
        float logicalPixels;
        bool click;
    };
    for (const auto& c : {Case{1, 8, true}, Case{1, 9, false}, Case{2, 6, true}, Case{2, 8, true}, Case{2, 9, false}})
    {
        SCOPED_TRACE(testing::Message() << c.logicalPixels << " logical pixels at scale " << c.scale);
        test::LogCapture log;
        Graph& g = m_graph;
        // The graph is shared by all cases, so what the last one selected is cleared first. The
        // counters are zeroed after that, since clearing may itself raise the signals.
        g.ClearRegion(true);
        g.ClearSelection();
        m_selectionChanges = m_regionChanges = 0;
        AddFlatTrace(0, kRedTrace, 50);
        Layout(c.scale);
        // One MHz per logical pixel.
        const float end = 100 + c.logicalPixels;
        // The press lies exactly on sample 100 and the end on a whole MHz, so both picked samples
        // are exact and the region can be compared without a tolerance: 9 logical pixels give 100
        // to 109.
        g.OnMouseMove(At(100, 50));
        g.OnMouseDown(0);
        g.OnMouseMove(At(end, 50));
        g.OnMouseUp(0);
        PickedSample selection;
        if (c.click)
        {
            EXPECT_EQ(m_selectionChanges, 1);
            EXPECT_EQ(m_regionChanges, 0);
            ASSERT_TRUE(g.GetSelection(selection));
            EXPECT_EQ(selection.index, 100); // the sample pressed on
            EXPECT_TRUE(g.IsRegionCleared());
            EXPECT_TRUE(log.Contains("[UI] Spectral Graph: Frequency selected 100.00 MHz"));
        }
        else
        {
            EXPECT_EQ(m_selectionChanges, 0);
            EXPECT_EQ(m_regionChanges, 1);
            EXPECT_FALSE(g.HasSelection());
            EXPECT_FALSE(g.IsRegionCleared());
            EXPECT_EQ(g.GetRegionStart(), 100);
            EXPECT_EQ(g.GetRegionEnd(), end);
            EXPECT_TRUE(log.Contains(fmt::format("[UI] Spectral Graph: Region selected 100.00 - {:.2f} MHz", end)));
            // The region stays when the full range changes.
            g.SetXMax(900);
            g.UpdateLayout(test::FixedMeasure);
            EXPECT_EQ(g.GetRegionEnd(), end);
            // The next case counts on one MHz per logical pixel. With the axis still ending at
            // 900, a drag of 9 MHz would cover only 6 logical pixels and pass for a click.
            g.SetXMax(600);
        }
    }
}

// On a noisy trace the press takes the sample nearest on screen, often a
// spike several samples from the pointer, and the drag then follows the
// sample under the pointer: a press and release a pixel or two apart
// zoomed the axis to a megahertz or so. Whether it is a click is a matter
// of how far the pointer went across; a region spans the two picked samples.
TEST_F(GraphInteractionTest, PointerMovingUpToEightLogicalPixelsOverANoisyTraceIsAClick)
{
    // Counts the drags that end as regions, so that the loops cannot pass by treating every drag
    // as a click.
    int regions = 0;
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u})
    {
        // Spikes up and down by up to 30 around 50, every sample.
        std::mt19937 random(seed);
        std::vector<float> values(601);
        // Values run from 20.00 to 80.00 in steps of 0.01. The standard fixes the output of
        // mt19937 for a seed, while the distributions may differ between libraries; taking the
        // remainder keeps the traces the same everywhere.
        for (auto& v : values)
            v = 20.0f + static_cast<float>(random() % 6001) / 100.0f;
        for (const float scale : {1.0f, 2.0f})
        {
            m_graph.AddTrace(0, "A", kRedTrace);
            m_graph.SetTraceData(0, {0, 1, 601}, values.data());
            Layout(scale);
            for (const double pressAt : {100.3, 217.8, 350.5, 480.2})
                for (const float across : {0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 3.5f, 5.0f, -7.0f, 8.0f, -8.0f, 9.0f,
                                           -9.0f, 12.0f, 40.0f})
                    for (const float down : {0.0f, -3.0f, 6.0f})
                    {
                        SCOPED_TRACE(testing::Message() << "seed " << seed << ", scale " << scale << ", press at "
                                                        << pressAt << " MHz, pointer " << across << " across and "
                                                        << down << " down (logical pixels)");
                        test::LogCapture log;
                        // The order matters. A region left by the previous drag narrows the
                        // visible range, so it is cleared and the graph laid out again before At
                        // maps the press. The selection goes next, as a click on the sample
                        // already selected would release it. The counters are zeroed last.
                        m_graph.ClearRegion(true);
                        m_graph.UpdateLayout(scale == 1 ? TextMeasure(test::FixedMeasure)
                                                        : TextMeasure(test::DoubledMeasure));
                        m_graph.ClearSelection();
                        m_selectionChanges = m_regionChanges = 0;

                        const Vector<float, 2> press = At(pressAt, 50);
                        m_graph.OnMouseMove(press);
                        PickedSample pressed, released;
                        // Read before the button goes down: this is the sample a click must select
                        // and one end of a region.
                        ASSERT_TRUE(m_graph.GetHover(pressed));
                        m_graph.OnMouseDown(0);
                        // The hand's way there passes through a few places.
                        for (const float part : {0.25f, 0.5f, 1.0f})
                            m_graph.OnMouseMove({press.x + across * scale * part, press.y + down * scale * part});
                        // Read before the release, while the hover still shows the sample under
                        // the pointer at the end of the drag.
                        ASSERT_TRUE(m_graph.GetHover(released));
                        m_graph.OnMouseUp(0);

                        // Negative distances drag to the left, so the two samples are sorted; a
                        // region runs from low to high whichever way the pointer went.
                        const double a = std::min(pressed.displayX, released.displayX);
                        const double b = std::max(pressed.displayX, released.displayX);
                        // A drag of more than 8 pixels may still end on the spike it began on. The
                        // region would then have no width, so this too counts as a click.
                        if (std::abs(across) <= 8 || a == b)
                        {
                            EXPECT_EQ(m_selectionChanges, 1);
                            EXPECT_EQ(m_regionChanges, 0);
                            EXPECT_TRUE(m_graph.IsRegionCleared())
                                << "zoomed to " << m_graph.GetRegionStart() << " - " << m_graph.GetRegionEnd();
                            // What a click that did not move selects, and
                            // the log names it.
                            PickedSample selected;
                            ASSERT_TRUE(m_graph.GetSelection(selected));
                            // The pressed sample is expected, not the released one, even where the
                            // pointer had come nearer to another spike before the release.
                            EXPECT_EQ(selected.index, pressed.index);
                            EXPECT_EQ(selected.traceId, pressed.traceId);
                            EXPECT_TRUE(log.Contains(fmt::format("[UI] Spectral Graph: Frequency selected {:.2f} MHz",
                                                                 pressed.displayX)))
                                << log.Text();
                        }
                        else
                        {
                            ++regions;
                            EXPECT_EQ(m_selectionChanges, 0);
                            EXPECT_EQ(m_regionChanges, 1);
                            EXPECT_FALSE(m_graph.IsRegionCleared());
                            // Samples lie on whole MHz, so the ends of the region compare exactly.
                            EXPECT_EQ(m_graph.GetRegionStart(), a);
                            EXPECT_EQ(m_graph.GetRegionEnd(), b);
                            EXPECT_TRUE(log.Contains(
                                fmt::format("[UI] Spectral Graph: Region selected {:.2f} - {:.2f} MHz", a, b)));
                        }
                    }
            m_graph.RemoveTrace(0);
        }
    }
    // Most drags of 9 pixels and more end on another sample than they began on.
    EXPECT_GT(regions, 5 * 2 * 4 * 4 * 3 / 2);
}

// The selection signal fires for the release as well, hence three changes for three clicks.
TEST_F(GraphInteractionTest, ClickOnTheSelectionReleasesItAndTheNextSelectsItAgain)
{
    AddFlatTrace(0, kRedTrace, 50);
    Layout();
    test::LogCapture log;
    Click(At(250, 50));
    EXPECT_TRUE(m_graph.HasSelection());
    Click(At(250, 50));
    EXPECT_FALSE(m_graph.HasSelection());
    Click(At(250, 50));
    EXPECT_TRUE(m_graph.HasSelection());
    EXPECT_EQ(m_selectionChanges, 3);
    // The middle click logs the same line although it releases the selection, so the count is
    // three and not two.
    EXPECT_EQ(log.Count("[UI] Spectral Graph: Frequency selected 250.00 MHz"), 3u);
}

// The press at y = 2 is above the plot, where nothing is hovered. Moving onto the trace with the
// button held must not start a drag afterwards, so the release neither selects a sample nor sets a
// region.
TEST_F(GraphInteractionTest, PressWithoutAHoveredSampleStartsNoDrag)
{
    AddFlatTrace(0, kRedTrace, 50);
    Layout();
    m_graph.OnMouseMove({300, 2});
    m_graph.OnMouseDown(0);
    m_graph.OnMouseMove(At(300, 50));
    m_graph.OnMouseUp(0);
    EXPECT_EQ(m_selectionChanges, 0);
    EXPECT_EQ(m_regionChanges, 0);
    EXPECT_FALSE(m_graph.HasSelection());
}

TEST_F(GraphInteractionTest, PeakTiesGoToTheLowerTraceAndTheLowerIndex)
{
    std::vector<float> a(601, 10), b(601, 10);
    // Three peaks tie at 80. Trace 1 has the lowest index, 200, yet sample 300 of trace 0 is
    // expected: the trace decides first, and the index only within a trace.
    a[300] = a[400] = 80;
    b[200] = 80;
    m_graph.AddTrace(0, "A", kRedTrace);
    m_graph.AddTrace(1, "B", kGreenTrace);
    m_graph.SetTraceData(0, {0, 1, 601}, a.data());
    m_graph.SetTraceData(1, {0, 1, 601}, b.data());
    Layout();
    PickedSample s;
    ASSERT_TRUE(m_graph.SelectPeak(0, 600));
    ASSERT_TRUE(m_graph.GetSelection(s));
    EXPECT_EQ(s.traceId, 0);
    EXPECT_EQ(s.index, 300);
    // Only trace 1's peak lies in the range.
    ASSERT_TRUE(m_graph.SelectPeak(150, 250));
    ASSERT_TRUE(m_graph.GetSelection(s));
    EXPECT_EQ(s.traceId, 1);
    EXPECT_EQ(s.index, 200);
    // A range between two samples takes the sample after its start.
    ASSERT_TRUE(m_graph.SelectPeak(299.5f, 299.7f));
    ASSERT_TRUE(m_graph.GetSelection(s));
    EXPECT_EQ(s.index, 300);
}

// No layout is made here, so the peak search must work from the samples alone.
TEST_F(GraphInteractionTest, PeakAtTheLastSampleNeverReadsPastTheSamples)
{
    // 10 + 1000 x 0.7 in float rounds so that ceil((710 - 10) / 0.7) is
    // 1001, one past the last sample.
    std::vector<float> values(1001);
    // Each value equals its index, so the value check also shows which sample was read.
    std::iota(values.begin(), values.end(), 0.0f);
    m_graph.AddTrace(0, "A", kRedTrace);
    m_graph.SetTraceData(0, {10, 0.7f, 1001}, values.data());
    PickedSample s;
    // 800 lies about 90 MHz past the data and still gives the last sample. SelectFrequency, by
    // contrast, refuses a frequency that far out.
    for (const float from : {710.0f, 10 + 1000 * 0.7f, 800.0f})
    {
        SCOPED_TRACE(from);
        ASSERT_TRUE(m_graph.SelectPeak(from, from + 1));
        ASSERT_TRUE(m_graph.GetSelection(s));
        EXPECT_EQ(s.index, 1000);
        EXPECT_EQ(s.value, 1000);
    }
}

TEST_F(GraphInteractionTest, PeakInARangeThatIsNotANumberSelectsNothing)
{
    AddFlatTrace(0, kRedTrace, 50);
    // Each ordered comparison with NaN is false, so a test for being outside the data would let it
    // through, and converting it to an index is undefined.
    const float nan = std::nanf("");
    EXPECT_FALSE(m_graph.SelectPeak(nan, 100));
    EXPECT_FALSE(m_graph.SelectPeak(0, nan));
    EXPECT_FALSE(m_graph.SelectFrequency(nan));
    EXPECT_FALSE(m_graph.HasSelection());
}

TEST_F(GraphInteractionTest, MissingHeatMapProgramFailsOnceAndLeavesTheModeSet)
{
    // In an empty working folder the shader files are not found.
    test::TempDir empty;
    const auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole process. EXPECT_THROW, unlike ASSERT_THROW, lets the
    // test continue on failure, so the folder is put back for later tests and before the temporary
    // one is removed.
    std::filesystem::current_path(empty.Path());
    AddFlatTrace(0, kRedTrace, 50);
    EXPECT_THROW(m_graph.SetTraceHeatmap(0, 1), std::exception);
    std::filesystem::current_path(previous);
    // The mode is stored although the call threw. The trace is left in mode 1 without a program,
    // and setting the same mode again must not throw a second time.
    EXPECT_EQ(m_graph.GetTraces().at(0).heatmapMode, 1);
    EXPECT_FALSE(m_graph.GetTraces().at(0).heatmapShader);
    EXPECT_NO_THROW(m_graph.SetTraceHeatmap(0, 1));
    m_graph.SetTraceHeatmap(0, 0);
    EXPECT_EQ(m_graph.GetTraces().at(0).heatmapMode, 0);
}

TEST_F(GraphInteractionTest, SelectSampleRefusesIndicesOutsideTheSamples)
{
    AddFlatTrace(0, kRedTrace, 50, 10);
    PickedSample s;
    ASSERT_TRUE(m_graph.SelectSample(0, 9));
    ASSERT_TRUE(m_graph.GetSelection(s));
    EXPECT_EQ(s.index, 9);
    // The last index needs 64 bits: cut to 32 it would become 294967296, and a check for negative
    // numbers made after the cut would miss it.
    for (const std::int64_t index : {std::int64_t{-1}, std::int64_t{10}, std::int64_t{-4000000000}})
    {
        SCOPED_TRACE(index);
        // A refused index clears the selection, so each round selects sample 9 anew; otherwise the
        // check below would hold without testing anything.
        ASSERT_TRUE(m_graph.SelectSample(0, 9));
        EXPECT_FALSE(m_graph.SelectSample(0, index));
        EXPECT_FALSE(m_graph.HasSelection());
    }
    const int redraws = m_redraws;
    // An unknown trace is turned away before anything changes, so not even a redraw is asked for.
    EXPECT_FALSE(m_graph.SelectSample(5, 0));
    EXPECT_EQ(m_redraws, redraws);
}

TEST_F(GraphInteractionTest, SelectFrequencyBeyondAStepKeepsTheSelection)
{
    AddFlatTrace(0, kRedTrace, 50);
    AddFlatTrace(1, kGreenTrace, 20, 601, 0.5f, 1);
    Layout();
    PickedSample s;
    // Trace 0 has a sample 0.2 MHz away at 100, trace 1 one 0.3 MHz away at 100.5, so trace 0
    // wins.
    ASSERT_TRUE(m_graph.SelectFrequency(100.2f));
    ASSERT_TRUE(m_graph.GetSelection(s));
    EXPECT_EQ(s.traceId, 0);
    EXPECT_EQ(s.index, 100);
    // 700 is 99.5 MHz past the end of trace 1 and -5 is 5 MHz before trace 0, both more than a
    // step of 1. Unlike a refused index in SelectSample, this leaves the selection as it was.
    EXPECT_FALSE(m_graph.SelectFrequency(700));
    EXPECT_FALSE(m_graph.SelectFrequency(-5));
    ASSERT_TRUE(m_graph.GetSelection(s));
    EXPECT_EQ(s.index, 100);
}

TEST_F(GraphInteractionTest, RestoreWithAnotherScaleEndsUnselected)
{
    AddFlatTrace(0, kRedTrace, 50);
    Layout();
    ISpectralDataViewOptions options;
    options.frequencySelected = true;
    // The options hold Hz while this graph's axis is in MHz, so 100e6 becomes sample 100 and the
    // range 50e6 to 150e6 becomes a region of 50 to 150.
    options.selectedFrequency = 100e6;
    options.manualFrequencyRange = true;
    options.frequencyLow = 50e6;
    options.frequencyHigh = 150e6;
    options.logarithmicFrequencyAxis = true;
    m_graph.RestoreState(&options);
    // Going from the linear to the logarithmic scale drops the selection but keeps the region. The
    // second restore finds the scale already set, so its selection survives.
    EXPECT_FALSE(m_graph.HasSelection());
    EXPECT_TRUE(m_graph.IsLogScale());
    EXPECT_FALSE(m_graph.IsRegionCleared());
    EXPECT_EQ(m_graph.GetRegionStart(), 50);
    EXPECT_EQ(m_graph.GetRegionEnd(), 150);

    // The same scale keeps the restored selection.
    PickedSample s;
    m_graph.RestoreState(&options);
    ASSERT_TRUE(m_graph.GetSelection(s));
    EXPECT_EQ(s.index, 100);
}

TEST_F(GraphInteractionTest, StoreWithoutSelectionOrRegionWritesOnlyTheFlags)
{
    ISpectralDataViewOptions options;
    // The flags start out true and the numbers have odd values, so a flag left alone or a number
    // overwritten shows up below.
    options.frequencySelected = options.manualFrequencyRange = true;
    options.selectedFrequency = 5;
    options.frequencyLow = 1;
    options.frequencyHigh = 2;
    options.logarithmicFrequencyAxis = true;
    int fired = 0;
    options.changeSignal.connect([&] { ++fired; });
    m_graph.StoreState(&options);
    EXPECT_FALSE(options.frequencySelected);
    EXPECT_FALSE(options.manualFrequencyRange);
    EXPECT_FALSE(options.logarithmicFrequencyAxis);
    EXPECT_EQ(options.selectedFrequency, 5);
    EXPECT_EQ(options.frequencyLow, 1);
    EXPECT_EQ(options.frequencyHigh, 2);
    // One signal covers the whole store, although three flags changed.
    EXPECT_EQ(fired, 1);

    AddFlatTrace(0, kRedTrace, 50);
    Layout();
    ASSERT_TRUE(m_graph.SelectSample(0, 250));
    m_graph.StoreState(&options);
    EXPECT_TRUE(options.frequencySelected);
    EXPECT_DOUBLE_EQ(options.selectedFrequency, 250e6);
}

TEST_F(GraphInteractionTest, UnknownTraceIdsAreWarnedAboutAndChangeNothing)
{
    test::LogCapture log;
    const float value = 1;
    m_graph.SetTraceData(7, {0, 1, 1}, &value);
    m_graph.SetTraceHeatmap(7, 1);
    m_graph.ClearTraceData(7);
    EXPECT_EQ(m_graph.GetTraceSampling(7).count, 0u);
    EXPECT_FALSE(m_graph.HasTrace(7));
    EXPECT_EQ(m_redraws, 0);
    EXPECT_TRUE(log.Contains("Warning: Graph: data of trace 7, which does not exist"));
    // Four calls warn: setting data, setting the heat map, clearing data and asking for the
    // sampling. HasTrace is a plain question and does not.
    EXPECT_EQ(log.Count("which does not exist"), 4u);
}

TEST_F(GraphInteractionTest, DataAndRangeSettersRedrawOnlyWhenTheyChangeSomething)
{
    m_graph.AddTrace(0, "A", kRedTrace);
    m_graph.AddTrace(1, "B", kGreenTrace);
    m_graph.RemoveTrace(1);
    m_graph.SetXMin(5);
    m_graph.SetXMax(50);
    m_graph.SetTraceData(0, {0, 1, 0}, nullptr);
    m_graph.SetYMin(0);
    // Neither adding and removing traces, nor new x limits, nor empty data, nor a y minimum equal
    // to the present one asks for a redraw by itself.
    EXPECT_EQ(m_redraws, 0);
    // The next layout moves the visible range and asks for the picture
    // that shows it.
    m_graph.UpdateLayout(test::FixedMeasure);
    EXPECT_EQ(m_graph.GetRegionStart(), 5);
    EXPECT_EQ(m_graph.GetRegionEnd(), 50);
    EXPECT_GT(m_redraws, 0);
    m_redraws = 0;
    m_graph.UpdateLayout(test::FixedMeasure);
    EXPECT_EQ(m_redraws, 0);
    m_graph.SetYMin(std::nanf(""));
    m_graph.SetYMin(std::nanf(""));
    // NaN is unequal even to itself, so the second call counts as a change as well and both ask
    // for a redraw.
    EXPECT_EQ(m_redraws, 2);
    // Drawing too small rebuilds nothing.
    m_graph.SetSize({31, 200});
    EXPECT_TRUE(m_graph.IsAxesDirty());
}

TEST_F(GraphInteractionTest, LogarithmicAxisFromZeroHertzStartsAtTheFirstPositiveSample)
{
    AddFlatTrace(0, kRedTrace, 50, 601, 0, 1);
    m_graph.SetLogScale(true);
    Layout();
    EXPECT_EQ(m_graph.GetRegionStart(), 1);
    const auto& plot = m_graph.GetLayout().plot;
    PickedSample hover;
    m_graph.OnMouseMove({plot.x - 10, plot.y + 150});
    ASSERT_TRUE(m_graph.GetHover(hover));
    // Sample 0 lies at 0 MHz, which has no logarithm, so even from the left margin the first
    // sample that can be picked is 1.
    EXPECT_EQ(hover.index, 1);
    EXPECT_TRUE(std::isfinite(hover.displayX));
    m_graph.OnMouseMove({plot.x + 300, plot.y + 150});
    ASSERT_TRUE(m_graph.GetHover(hover));
    EXPECT_TRUE(std::isfinite(hover.displayX));
    // Halfway across a logarithmic axis from 1 to 600 MHz.
    EXPECT_NEAR(hover.index, std::sqrt(600.0), 1);
}

TEST(GraphOverlayTest, ValueBoxFlipsLeftNearTheRightEdgeAndKeepsItsMargins)
{
    std::vector<float> values(601);
    std::iota(values.begin(), values.end(), 0.0f);
    for (auto& v : values)
        v = v / 6;
    OverlayRequest r;
    r.size = {600, 300};
    r.frame = {{0, 0, 600, 300}, 0, 600, 0, 100, false};
    // The request only points at the samples, so the vector must outlive it and must not be
    // resized.
    r.traces = {{0, values.data(), {0, 1, 601}, {1, 0, 0, 1}}};
    r.xUnit = "MHz";
    r.yUnit = "dBm";
    // Takes the request by reference, so a later change to its frame affects the next call. The
    // index is used unchecked and has to stay within 0 to 600.
    auto select = [&](std::int32_t index) {
        r.selection = PickedSample{0, index, {0, 1, 601}, float(index), values[index]};
        return BuildOverlay(r, test::FixedMeasure);
    };
    // Lines "300.00 MHz" and "50.00 dBm": 80 x 32, box 88 x 40.
    const auto middle = select(300);
    ASSERT_TRUE(middle.box);
    EXPECT_EQ(middle.box->x, 332);
    EXPECT_EQ(middle.box->width, 88);
    EXPECT_EQ(middle.box->height, 40);
    // Sample 300 has the value 50 and lies at (300, 150). The box starts 32 pixels to its right
    // and its top 32 above: 332 and 118.
    EXPECT_EQ(middle.box->y, 118);

    const auto right = select(590);
    ASSERT_TRUE(right.box);
    // To the right the box would start at 622, outside the graph. Flipped it spans 470 to 558,
    // again 32 pixels from the line at 590.
    EXPECT_EQ(right.box->x, 590 + 32 - (88 + 64));

    const auto bottom = select(5);
    ASSERT_TRUE(bottom.box);
    // The value 0.83 lies at y = 297.5, which would put the top at 265.5 and the bottom past the
    // graph; the box is held 32 pixels off the edge, at 228.
    EXPECT_EQ(bottom.box->y, 300 - 40 - 32);

    const auto top = select(600);
    ASSERT_TRUE(top.box);
    EXPECT_EQ(top.box->y, 32);

    // Outside the visible range only the line would remain: no box.
    r.frame.x1 = 200;
    EXPECT_FALSE(select(300).box);
}

// On a screen of twice the pixels each way the hover line, the sample
// squares and the value box are the same picture with twice the pixels.
TEST(GraphOverlayTest, AtTwiceTheScaleTheOverlayIsTheSamePictureWithTwiceThePixels)
{
    std::vector<float> values(601);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i) / 6;
    OverlayRequest one;
    one.size = {600, 300};
    one.frame = {{40, 20, 540, 250}, 0, 600, 0, 100, false};
    one.traces = {{0, values.data(), {0, 1, 601}, {1, 0, 0, 1}}};
    one.markers = {{"peak", {450, 75}, {0, 1, 0, 1}}};
    one.xUnit = "MHz";
    one.yUnit = "dBm";
    one.hover = PickedSample{0, 300, {0, 1, 601}, 300, values[300]};
    one.selection = PickedSample{0, 590, {0, 1, 601}, 590, values[590]};
    one.peakTracking = true;
    one.mouse = {310, 140};
    // Only pixel quantities are doubled below. The axis ranges, samples and picks stay the same,
    // since the scale must not affect them.
    OverlayRequest two = one;
    two.size = {1200, 600};
    two.frame.plot = {80, 40, 1080, 500};
    two.mouse = {620, 280};
    two.scale = 2;
    const OverlayBuild a = BuildOverlay(one, test::FixedMeasure);
    const OverlayBuild b = BuildOverlay(two, test::DoubledMeasure);
    ASSERT_TRUE(a.box);
    ASSERT_TRUE(b.box);
    // Positions are rounded to whole pixels, so doubling before or after rounding can differ by
    // one: 10.5 gives 21 or 20. The size comes from the text, which doubles exactly.
    EXPECT_NEAR(b.box->x, 2 * a.box->x, 1);
    EXPECT_NEAR(b.box->y, 2 * a.box->y, 1);
    EXPECT_EQ(b.box->width, 2 * a.box->width);
    EXPECT_EQ(b.box->height, 2 * a.box->height);
    EXPECT_TRUE(test::QuadsTwiceAsLarge(a.quads, b.quads));
    EXPECT_TRUE(test::TextsTwiceAsFar(a.texts, b.texts));

    // The pointer picks the same sample from as far beside the plot.
    const std::vector<TraceView> traces = one.traces;
    const auto beside = FindHover(traces, one.frame, {one.frame.plot.x - 30, 140}, false, 1);
    // 60 pixels at scale 2 are the same 30 logical pixels. Taken unscaled they would lie outside
    // the margin of 31 and pick nothing.
    const auto besideTwice = FindHover(traces, two.frame, {two.frame.plot.x - 60, 280}, false, 2);
    ASSERT_TRUE(beside);
    ASSERT_TRUE(besideTwice);
    EXPECT_EQ(besideTwice->index, beside->index);
}

TEST(GraphOverlayTest, HoverBeyondTheShorterTraceLabelsOnlyTheLongerOne)
{
    std::vector<float> longer(100, 10), shorter(50, 20);
    OverlayRequest r;
    r.size = {600, 300};
    r.frame = {{0, 0, 600, 300}, 0, 100, 0, 100, false};
    r.traces = {{0, shorter.data(), {0, 1, 50}, {1, 0, 0, 1}}, {1, longer.data(), {0, 1, 100}, {0, 1, 0, 1}}};
    r.xUnit = "MHz";
    r.yUnit = "dBm";
    // Sample 70 lies past the last sample, 49, of the shorter trace. That trace has no value
    // there, and reading one would run past its samples.
    r.hover = PickedSample{1, 70, {0, 1, 100}, 70, 10};
    r.mouse = {420, 150};
    const auto build = BuildOverlay(r, test::FixedMeasure);
    // An ASSERT, because the next line indexes the second text.
    ASSERT_EQ(build.texts.size(), 2u);
    EXPECT_EQ(build.texts[1].text, "10.00 dBm");
    // The hover line and one square.
    EXPECT_EQ(build.quads.QuadCount(), 2u + 1u + 4u);
}

} // namespace
} // namespace qel
