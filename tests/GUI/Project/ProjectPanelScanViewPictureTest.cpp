// Every scan or node the user picks on a project page gets a new view, whose
// OpenGL windows must show their whole picture on the screen by themselves:
// the background gradient as well as the map, with the pointer left where it
// pressed, never crossing the view. Real clicks and keys go through the X
// server, and the picture is read from the server's framebuffer, where a
// frame the driver drew only in part shows as a black background. At every
// width the page gives it, the view shows its whole picture or is off the
// screen, and never lies over its options column.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <wx/display.h>
#include <wx/eventfilter.h>
#include <wx/scrolwin.h>

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "GUI/Graphics/FramebufferPixels.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/ComparisonView.h"
#include "GUI/Views/OptionsColumnLayout.h"
#include "GUI/Views/PlotDataView.h"
#include "GUI/Views/PlotTestSupport.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/SpatialView.h"
#include "GUI/Views/SpectralView.h"
#include "GUI/Views/VNASweepView.h"
#include "GUI/Views/ViewTestSupport.h"
#include "ProjectPanelFixture.h"
#include "RVL/App/Data/SAScanData.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Graphics/ViewColours.h"
#include "support/GlContext.h"
#include "support/SavePicture.h"
#include "support/XScreenGrab.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// Scans per node; the rows all fit in the list at both window sizes.
constexpr int kScans = 8;

struct WindowSize
{
    int width = 0;
    int height = 0;
};

void PrintTo(const WindowSize& size, std::ostream* out)
{
    *out << size.width << "x" << size.height;
}

// The plot windows that have had a paint event since the test last emptied
// the set.
struct PaintsSeen final : wxEventFilter
{
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_PAINT)
            if (auto* window = dynamic_cast<InteractiveWindow*>(event.GetEventObject()))
                windows.insert(window);
        return Event_Skip;
    }
    std::set<const InteractiveWindow*> windows;
};

// The background gradient's colour, 0 to 255 a channel, at row `y` of a
// plot window `height` rows high.
Vector<float, 3> BackgroundAt(int y, int height)
{
    const float share = (y + 0.5f) / static_cast<float>(height);
    return {(kBackgroundTop.x + (kBackgroundBottom.x - kBackgroundTop.x) * share) * 255.0f,
            (kBackgroundTop.y + (kBackgroundBottom.y - kBackgroundTop.y) * share) * 255.0f,
            (kBackgroundTop.z + (kBackgroundBottom.z - kBackgroundTop.z) * share) * 255.0f};
}

const std::uint8_t* PixelAt(const Image& picture, int x, int y)
{
    return picture.GetData() + (static_cast<std::size_t>(y) * picture.GetWidth() + x) * 3;
}

// Whether a plot window's picture as the screen shows it holds the
// background gradient down its left edge, where nothing else is drawn.
bool ShowsBackground(const Image& shot, std::string& seen)
{
    const int width = shot.GetWidth();
    const int height = shot.GetHeight();
    if (width < 8 || height < 8)
    {
        seen = " no room";
        return false;
    }
    seen.clear();
    bool all = true;
    for (const int y : {2, height / 2, height - 3})
    {
        const std::uint8_t* pixel = PixelAt(shot, 2, y);
        const Vector<float, 3> expected = BackgroundAt(y, height);
        for (int channel = 0; channel < 3; ++channel)
            all = all && std::abs(pixel[channel] - expected[channel]) <= 4.0f;
        seen += fmt::format(" ({},{},{}) at y {}", pixel[0], pixel[1], pixel[2], y);
    }
    return all;
}

class ScanViewPictureTest : public ProjectPanelTest, public testing::WithParamInterface<WindowSize>
{
protected:
    void SetUp() override
    {
        ProjectPanelTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        wxEvtHandler::AddFilter(&paints);
        filtering = true;
        frame->SetSize(GetParam().width, GetParam().height);
        // Small scans, so that the views' processors are done before the
        // views are first painted, as with scans read from a file: then no
        // later update paints them again.
        nodes.push_back(AddSpatialNode("Board A"));
        nodes.push_back(AddSpatialNode("Board B"));
        nodes.push_back(AddBenchNode<CombinedNode>("Board C"));
        for (const auto& node : nodes)
            for (int scan = 0; scan < kScans; ++scan)
            {
                std::uint64_t id = 0;
                auto task = node->MakeTask(&id);
                auto* data = dynamic_cast<SAScanData*>(node->GetScanData(id).get());
                ASSERT_NE(data, nullptr);
                data->SetDescription(fmt::format("scan {}", scan + 1));
                for (int cell = 0; cell < scan % 4; ++cell)
                    data->AddMeasurement(test::Record({-70.0f + 5.0f * cell, -60.0f}, (cell + 0.5f) * test::kCell,
                                                      0.5f * test::kCell),
                                         RepeatingBehavior::PeakHold);
            }
        panel->GetTree()->ExpandAll();
        Pump();
    }

    void TearDown() override
    {
        if (filtering)
            wxEvtHandler::RemoveFilter(&paints);
        ProjectPanelTest::TearDown();
    }

    // The plot windows of the shown views.
    std::vector<InteractiveWindow*> ShownWindows() const
    {
        std::vector<InteractiveWindow*> windows;
        for (BaseDataView* view : panel->GetScanView()->GetViews())
            if (auto* plot = dynamic_cast<PlotDataView*>(view))
                windows.push_back(plot->GetInteractiveWindow());
        return windows;
    }

    static bool ShowsBackground(const InteractiveWindow& window, std::string& seen)
    {
        return qel::ShowsBackground(ScreenPicture(window), seen);
    }

    // Waits until the highlighted scan is shown and every window of its view
    // has been painted and shows its background; fails naming the step.
    void ExpectWholePicture(const std::string& step)
    {
        const long row = CursorRow();
        ASSERT_GE(row, 0) << step << ": no row under the cursor";
        const std::uint64_t id = panel->GetRowId(row);
        ASSERT_TRUE(PumpUntil([&] { return panel->GetShownScan() == id; }, 30s))
            << step << ": scan #" << id << " did not come into view";
        std::vector<InteractiveWindow*> windows = ShownWindows();
        ASSERT_FALSE(windows.empty()) << step << ": the scan has no plot window";
        std::string seen;
        const auto start = std::chrono::steady_clock::now();
        // A view that is drawn whole shows its background at its first
        // paints; one whose background is lost stays so, since the pointer
        // never comes.
        const bool whole = PumpUntil(
            [&] {
                for (const InteractiveWindow* window : windows)
                    if (!paints.windows.contains(window) || !ShowsBackground(*window, seen))
                        return false;
                return true;
            },
            20s);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        if (!whole)
        {
            ++failures;
            test::SavePictureIfAsked("RVL_SAVE_PICTURES", ScreenPicture(*frame),
                                     fmt::format("scan-view-{}x{}-{}", GetParam().width, GetParam().height, failures));
        }
        EXPECT_TRUE(whole) << step << ", scan #" << id << ": the view's background is not on the screen:" << seen;
    }

    // A real press on a row other than the shown one.
    void ClickAnotherRow(const std::string& step)
    {
        const long row = (CursorRow() + 3) % RowCount();
        ScrollToRow(row);
        paints.windows.clear();
        RealRowClick(row);
        ASSERT_EQ(CursorRow(), row) << step << ": the click did not reach row " << row;
    }

    // Up or Down in the scan list, whichever leads to another row.
    void KeyToAnotherRow(const std::string& step)
    {
        FocusScanList();
        const long before = CursorRow();
        paints.windows.clear();
        RealKey(before + 1 < RowCount() ? WXK_DOWN : WXK_UP);
        ASSERT_NE(CursorRow(), before) << step << ": the key did not move the cursor";
    }

    void ChooseNode(const std::shared_ptr<ScanNode>& node)
    {
        paints.windows.clear();
        RealTreeClick(node);
    }

    PaintsSeen paints;
    bool filtering = false;
    std::vector<std::shared_ptr<ScanNode>> nodes;
    int failures = 0;
    std::chrono::steady_clock::duration slowest{};
};

TEST_P(ScanViewPictureTest, EveryNewScanOrNodeShowsItsWholeViewWithoutThePointer)
{
    ChooseNode(nodes[0]);
    ASSERT_FALSE(HasFatalFailure());
    ExpectWholePicture("the first node");
    // 40 scan changes, by click and by key in turn, and 10 node changes,
    // one after every four scans.
    int scanChanges = 0;
    int nodeChanges = 0;
    for (int step = 1; step <= 50 && !HasFatalFailure(); ++step)
    {
        std::string name;
        if (step % 5 == 0)
        {
            const auto& node = nodes[static_cast<std::size_t>(++nodeChanges) % nodes.size()];
            name = fmt::format("step {}: node {}", step, node->GetName());
            ChooseNode(node);
        }
        else if (++scanChanges % 2 == 1)
        {
            name = fmt::format("step {}: click", step);
            ClickAnotherRow(name);
        }
        else
        {
            name = fmt::format("step {}: key", step);
            KeyToAnotherRow(name);
        }
        if (!HasFatalFailure())
            ExpectWholePicture(name);
    }
    RecordProperty("slowest_picture_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", ScreenPicture(*frame),
                             fmt::format("scan-view-{}x{}", GetParam().width, GetParam().height));
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, ScanViewPictureTest,
                         testing::Values(WindowSize{1280, 720}, WindowSize{1024, 600}),
                         [](const testing::TestParamInfo<WindowSize>& info) {
                             return fmt::format("{}x{}", info.param.width, info.param.height);
                         });

// A rectangle of the toolkit's (in logical pixels, on a scaled desktop) in
// the X server's physical pixels.
wxRect InServerPixels(const wxWindow& window, const wxRect& rect)
{
    const double scale = window.GetContentScaleFactor();
    const auto at = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
    return {at(rect.x), at(rect.y), at(rect.width), at(rect.height)};
}

// The page's frame narrowed and widened with a scan shown.
class FrameWidthTest : public ProjectPanelTest
{
protected:
    // From the fixture's wider frame to the narrowest of `widths` (narrowest
    // first), up to the widest and down again: the view leaves widths where
    // it was shown, and comes back. At each width `fault` must come empty in
    // time; it is told whether the frame is the widest, which leaves the view
    // the room to draw. `step` leads each failure's message, and `picture`
    // names the screenshot kept of a width that failed.
    void SweepFrameWidths(std::span<const int> widths, const std::string& step,
                          const std::function<std::string(bool mustShow)>& fault,
                          const std::function<std::string(int width)>& picture, int height = 600)
    {
        std::vector<int> sweep(widths.begin(), widths.end());
        sweep.insert(sweep.end(), widths.rbegin() + 1, widths.rend());
        for (const int width : sweep)
        {
            frame->SetSize(width, height);
            const bool mustShow = width == widths.back();
            std::string seen;
            const bool sound = PumpUntil(
                [&] {
                    seen = fault(mustShow);
                    return seen.empty();
                },
                15s);
            EXPECT_TRUE(sound) << step << "frame " << width << " px wide: " << seen;
            if (!sound)
                test::SavePictureIfAsked("RVL_SAVE_PICTURES", ScreenPicture(*frame), picture(width));
        }
    }
};

// The page's frame narrowed and widened with a spatial scan shown. Where the
// view lies is read from the X server: GTK gives no window an empty size, so
// a view the toolkit squeezes to nothing stays on the screen where it was,
// and what it shows there is read from the screen.
class ScanViewWidthTest : public FrameWidthTest
{
protected:
    // The cell that stands far above the rest: the top of the colour scale,
    // far from the background.
    static constexpr int kHotColumn = 3;
    static constexpr int kHotRow = 5;

    // Empty when the spatial view is off the screen, or when the screen
    // shows it inside its window, clear of the options column, with its
    // background and the hot cell of its map; otherwise what is wrong.
    // `mustShow`: the window has room for the view.
    std::string ViewFault(bool mustShow) const
    {
        const ScanViewWindow* window = panel->GetScanView();
        if (window->GetViews().size() != 1)
            return fmt::format("{} views", window->GetViews().size());
        auto* view = dynamic_cast<SpatialView*>(window->GetViews().front());
        if (view == nullptr)
            return "the view is not a spatial view";
        InteractiveWindow* plot = view->GetInteractiveWindow();
        const std::optional<test::ScreenArea> area = test::ViewableArea(plot->GetXWindow());
        if (!area)
            return mustShow ? "the view is not on the screen, though its window has room for it" : "";
        const wxRect shown(area->left, area->top, area->width, area->height);
        std::string fault;
        const wxRect column = InServerPixels(*window, window->GetOptionsPanel()->GetScreenRect());
        const wxRect whole = InServerPixels(*window, window->GetScreenRect());
        if (shown.Intersects(column))
            fault += fmt::format("the view {} lies over the options column {}; ", test::Describe(shown), test::Describe(column));
        if (!whole.Contains(shown))
            fault += fmt::format("the view {} reaches out of its window {}; ", test::Describe(shown),
                                 test::Describe(whole));

        const Image screen = test::GrabScreenArea(area->left, area->top, area->width, area->height);
        std::string seen;
        if (!ShowsBackground(screen, seen))
            fault += "no background on the screen:" + seen + "; ";
        // The map as the view draws it at the size the screen shows, and
        // where the hot cell's centre lies in it.
        const Image drawn = plot->RenderToImage({area->width, area->height}, FramebufferScale(*plot));
        SpatialGraph* graph = view->GetGraph();
        const Vector<float, 2> origin = graph->GetPosition();
        const Vector<float, 2> centre = graph->GetGrid().MetresToPixel(
            {(kHotColumn + 0.5f) * test::kCell, (kHotRow + 0.5f) * test::kCell});
        const int x = static_cast<int>(std::floor(origin.x) + centre.x);
        const int y = static_cast<int>(std::floor(origin.y) + centre.y);
        if (x < 0 || y < 0 || x >= area->width || y >= area->height)
            return fault + fmt::format("the map's hot cell lies at ({}, {}), outside the view {}", x, y,
                                       test::Describe(shown));
        const std::uint8_t* onScreen = PixelAt(screen, x, y);
        const std::uint8_t* inPicture = PixelAt(drawn, x, y);
        const Vector<float, 3> background = BackgroundAt(y, area->height);
        bool same = true;
        float apart = 0.0f;
        for (int channel = 0; channel < 3; ++channel)
        {
            same = same && std::abs(onScreen[channel] - inPicture[channel]) <= 6;
            apart = std::max(apart, std::abs(inPicture[channel] - background[channel]));
        }
        if (!same || apart < 64.0f)
            fault += fmt::format("the map's hot cell at ({}, {}) shows ({},{},{}) on the screen, drawn ({},{},{}); ", x,
                                 y, onScreen[0], onScreen[1], onScreen[2], inPicture[0], inPicture[1], inPicture[2]);
        return fault;
    }
};

// Widths of the page's frame, narrowest first.
constexpr int kFrameWidths[] = {250, 420, 450, 500, 520, 560, 640, 800};

TEST_F(ScanViewWidthTest, TheSpatialViewShowsItsWholePictureOrStepsAsideForTheOptionsAtEveryWidth)
{
    const auto node = AddSpatialNode("Board");
    std::uint64_t id = 0;
    auto task = node->MakeTask(&id);
    auto* data = dynamic_cast<SAScanData*>(node->GetScanData(id).get());
    ASSERT_NE(data, nullptr);
    for (int x = kHotColumn; x < kHotColumn + 2; ++x)
        for (int y = kHotRow; y < kHotRow + 2; ++y)
            data->AddMeasurement(test::Record({x == kHotColumn && y == kHotRow ? -40.0f : -70.0f},
                                              (x + 0.5f) * test::kCell, (y + 0.5f) * test::kCell),
                                 RepeatingBehavior::PeakHold);
    panel->SelectItem(ItemOf(node));
    ASSERT_TRUE(PumpUntil([&] { return panel->GetShownScan() == id; })) << "the scan did not come into view";

    SweepFrameWidths(
        kFrameWidths, "", [&](bool mustShow) { return ViewFault(mustShow); },
        [](int width) { return fmt::format("scan-view-{}px", width); });
}

// The page's frame narrowed and widened with each kind of view that draws a
// plot over frequency, as in the test above: a spectrum alone or above a
// combined scan's map, a comparison's spectra and their difference, and the
// peaks below an S21 scan's maps. Wherever such a plot is on the screen, the
// screen shows its legend and no text of it runs over the view's edges: a
// plot too narrow for its legend gives the legend up.
class SpectralViewWidthTest : public FrameWidthTest
{
protected:
    // A plot of the shown view: its window and its graph, null when the
    // view is not of the kind that has it.
    struct Plot
    {
        std::string name;
        InteractiveWindow* window = nullptr;
        Graph* graph = nullptr;
        // The S21 peaks' one trace has no name: their legend is an empty frame.
        bool namedTraces = true;
    };
    using Plots = std::function<std::vector<Plot>(BaseDataView* first)>;

    void SetUp() override
    {
        FrameWidthTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The plots' labels are in the medium font, which a graph takes at
        // the scale it is drawn at.
        ASSERT_TRUE(context->MakeCurrentOnHost());
        font.emplace();
        // Scans numbered with three digits, as a comparison's legend was
        // measured with ("#123-#124").
        while (panel->GetProject().PeekNextScanId() < 123)
            panel->GetProject().NextScanId();
    }

    // A scan node of the kind on the simulated devices, with one scan whose
    // spectrum runs from 10 to 110 MHz: the last frequency label is three
    // digits wide, wider than twice the plot's margin without its legend.
    template <class Kind>
    std::shared_ptr<ScanNode> AddSpectrumNode(const std::string& name, std::uint64_t& id, float level = -40.0f)
    {
        auto node = AddBenchNode<Kind>(name);
        auto task = node->MakeTask(&id);
        auto* data = dynamic_cast<SAScanData*>(node->GetScanData(id).get());
        EXPECT_NE(data, nullptr);
        if (data != nullptr)
        {
            std::vector<float> spectrum(101);
            for (std::size_t i = 0; i < spectrum.size(); ++i)
                spectrum[i] =
                    -90.0f + (level + 90.0f) * std::exp(-std::pow((static_cast<float>(i) - 50.0f) / 4.0f, 2.0f));
            data->AddMeasurement(test::Record(spectrum, 3.5f * test::kCell, 5.5f * test::kCell, -1, 10e6, 1e6),
                                 RepeatingBehavior::PeakHold);
        }
        return node;
    }

    // A comparison of two spectral scans, the later one 6 dB weaker, in a
    // comparison node: the id of the comparison.
    std::uint64_t AddComparison()
    {
        std::uint64_t before = 0;
        std::uint64_t after = 0;
        AddSpectrumNode<SpectralNode>("Before", before);
        AddSpectrumNode<SpectralNode>("After", after, -46.0f);
        auto node = std::make_shared<ComparisonNode>(panel->GetProject().GetRoot());
        panel->GetProject().GetRoot()->AddChild(node);
        node->SetName("Comparisons");
        const std::uint64_t id = node->AddComparison();
        node->comparisons[id]->AddScanId(before);
        node->comparisons[id]->AddScanId(after);
        panel->AddNodeItem(panel->GetTree()->GetRootItem(), node);
        panel->SelectItem(ItemOf(node));
        return id;
    }

    // An S21 node with one sweep of 20 points from 100 MHz over a 6 x 4 grid:
    // the id of the sweep.
    std::uint64_t AddSweep()
    {
        auto node = std::make_shared<S21Node>(panel->GetProject().GetRoot());
        panel->GetProject().GetRoot()->AddChild(node);
        node->SetName("Sweep");
        auto data = std::make_shared<VnaSweepScanData>();
        {
            std::unique_lock lock(data->dataLock);
            data->startFrequency = 100e6;
            data->frequencyStep = 10e6;
            data->pointCount = 20;
            data->gridWidth = 6;
            data->gridHeight = 4;
            data->cellSize = test::kCell;
            const std::size_t cells = 6 * 4;
            data->amplitudeMaps.resize(2 * data->pointCount * cells);
            data->phaseMaps.resize(data->amplitudeMaps.size());
            for (std::size_t i = 0; i < data->amplitudeMaps.size(); ++i)
            {
                data->amplitudeMaps[i] = -70.0f + static_cast<float>(i % cells);
                data->phaseMaps[i] = static_cast<float>(i % 360);
            }
            data->peakAmplitudes.resize(data->pointCount);
            for (std::size_t n = 0; n < data->pointCount; ++n)
                data->peakAmplitudes[n] = -70.0f + static_cast<float>(cells) - static_cast<float>(n);
        }
        auto options = std::make_shared<VnaSweepDataViewOptions>();
        options->scannerGridLayout = ScannerGridLayout::Standard;
        const std::uint64_t id = panel->GetProject().NextScanId();
        node->GetEntries()[id] = std::make_shared<ScanDataEntry>(ScanDataEntry{data, options});
        panel->AddNodeItem(panel->GetTree()->GetRootItem(), node);
        panel->SelectItem(ItemOf(node));
        return id;
    }

    // Empty when the plot is off the screen, or when the screen shows it
    // with its legend where the graph laid it out and no text over its
    // edges; otherwise what is wrong. `mustShow`: the window has room for
    // the view.
    std::string PlotFault(const Plot& plot, bool mustShow) const
    {
        const ScanViewWindow* window = panel->GetScanView();
        if (plot.window == nullptr || plot.graph == nullptr)
            return "the view has no " + plot.name;
        const std::optional<test::ScreenArea> area = test::ViewableArea(plot.window->GetXWindow());
        if (!area)
            return mustShow ? "the " + plot.name + " is not on the screen, though its window has room for it" : "";
        const wxRect shown(area->left, area->top, area->width, area->height);
        const wxRect whole = InServerPixels(*window, window->GetScreenRect());
        if (!whole.Contains(shown))
            return fmt::format("the {} {} reaches out of its window {}", plot.name, test::Describe(shown),
                               test::Describe(whole));
        Graph& graph = *plot.graph;
        const int width = area->width;
        const int height = area->height;
        if (graph.GetSize().x != static_cast<float>(width) || graph.GetSize().y != static_cast<float>(height))
            return fmt::format("the {} is laid out at {} x {}, the screen shows {} x {}", plot.name, graph.GetSize().x,
                               graph.GetSize().y, width, height);

        std::string fault;
        const AxesLayout& layout = graph.GetLayout();
        const std::pair<bool, const char*> parts[] = {{layout.titleShown, "title"},
                                                      {layout.xTitleShown, "frequency axis title"},
                                                      {layout.yTitleShown, "amplitude axis title"},
                                                      {layout.xTickLabelsShown, "frequency labels"},
                                                      {layout.yTickLabelsShown, "amplitude labels"}};
        for (const auto& [kept, part] : parts)
            if (!kept)
                fault += fmt::format("{}: the {} is given up; ", plot.name, part);

        const Image screen = test::GrabScreenArea(area->left, area->top, width, height);
        // Every text of a plot is white or a trace's colour: yellow, cyan
        // or a digest colour, all far redder or greener than anything else
        // the view draws.
        const auto ink = [&](int x, int y) {
            const std::uint8_t* pixel = PixelAt(screen, x, y);
            return pixel[0] > 96 || pixel[1] > 160;
        };
        for (const auto& [side, x] : {std::pair{"left", 0}, std::pair{"right", width - 2}})
        {
            int y = 0;
            while (y < height && !ink(x, y) && !ink(x + 1, y))
                ++y;
            if (y < height)
                fault += fmt::format("a text of the {} runs over the {} edge at row {}; ", plot.name, side, y);
        }

        const GraphRect& legend = layout.legend;
        const int left = static_cast<int>(legend.x);
        const int top = static_cast<int>(legend.y);
        if (legend.width <= 0 || left < 2 || left + static_cast<int>(legend.width) > width - 2 || top < 2 ||
            top + static_cast<int>(legend.height) > height)
            return fault + fmt::format("no legend within the {}: ({}, {}, {} x {}); ", plot.name, legend.x, legend.y,
                                       legend.width, legend.height);
        // The frame the legend is drawn in, and its entries' text.
        const std::uint8_t* frameLine = PixelAt(screen, left - 1, top + static_cast<int>(legend.height) / 2);
        const VertexColour frameColour = ToVertexColour(kPlotBlue);
        if (std::abs(frameLine[1] - frameColour.g) > 24 || std::abs(frameLine[2] - frameColour.b) > 24)
            fault += fmt::format("the screen shows ({},{},{}) where the legend frame of the {} is drawn; ", frameLine[0],
                                 frameLine[1], frameLine[2], plot.name);
        int inked = 0;
        for (int y = top; y < top + static_cast<int>(legend.height); ++y)
            for (int x = left; x < left + static_cast<int>(legend.width); ++x)
                inked += ink(x, y) ? 1 : 0;
        if (plot.namedTraces && inked < 20)
            fault += "the legend of the " + plot.name + " shows no entries; ";
        return fault;
    }

    void SweepWidths(const std::string& kind, std::uint64_t id, const Plots& plots, int height)
    {
        ASSERT_TRUE(PumpUntil([&] { return panel->GetShownScan() == id; })) << kind << ": the scan did not come into view";
        const auto fault = [&](bool mustShow) -> std::string {
            const auto& views = panel->GetScanView()->GetViews();
            std::string fault;
            for (const Plot& plot : plots(views.empty() ? nullptr : views.front()))
                fault += PlotFault(plot, mustShow);
            return fault;
        };
        SweepFrameWidths(
            kSpectrumFrameWidths, kind + ", ", fault,
            [&](int width) { return fmt::format("spectral-view-{}-{}px", kind, width); }, height);
    }

    // Widths of the page's frame, narrowest first: from where the views
    // have less room than the narrowest kind needs to a frame that leaves
    // the widest far more than it needs.
    static constexpr int kSpectrumFrameWidths[] = {700, 760, 800, 860, 900, 920, 940, 960, 980, 1000, 1100, 1280};

    // Adds a node of the kind with one scan and chooses it: the scan's id.
    template <class Node>
    std::uint64_t AddAndChoose(const std::string& name)
    {
        std::uint64_t id = 0;
        panel->SelectItem(ItemOf(AddSpectrumNode<Node>(name, id)));
        return id;
    }

    std::optional<test::MediumFontScope> font;
};

TEST_F(SpectralViewWidthTest, EveryPlotOverFrequencyShowsItsLegendAndWholeLabelsOrStepsAsideAtEveryWidth)
{
    const auto spectrum = [](BaseDataView* view) {
        auto* spectral = dynamic_cast<SpectralView*>(view);
        return std::vector<Plot>{{"spectrum", spectral ? spectral->GetInteractiveWindow() : nullptr,
                                  spectral ? spectral->GetGraph() : nullptr}};
    };
    struct Kind
    {
        std::string name;
        // Adds the node of a scan of the kind and chooses it: the scan's id.
        std::function<std::uint64_t()> add;
        Plots plots;
        // A comparison's plots and the S21 maps lie three deep.
        int frameHeight = 600;
    };
    const Kind kinds[] = {
        {"spectral scan", [&] { return AddAndChoose<SpectralNode>("Spectrum"); }, spectrum},
        {"combined scan", [&] { return AddAndChoose<CombinedNode>("Board"); }, spectrum},
        {"comparison", [&] { return AddComparison(); },
         [](BaseDataView* view) {
             auto* comparison = dynamic_cast<ComparisonView*>(view);
             return std::vector<Plot>{
                 {"compared spectra", comparison ? comparison->GetSpectralWindow() : nullptr,
                  comparison ? comparison->GetSpectralGraph() : nullptr},
                 {"spectral delta", comparison ? comparison->GetDeltaWindow() : nullptr,
                  comparison ? comparison->GetDeltaGraph() : nullptr}};
         },
         1000},
        {"S21 sweep", [&] { return AddSweep(); },
         [](BaseDataView* view) {
             auto* sweep = dynamic_cast<VNASweepView*>(view);
             return std::vector<Plot>{
                 {"peaks", sweep ? sweep->GetPeaksWindow() : nullptr, sweep ? sweep->GetPeaksGraph() : nullptr, false}};
         },
         1000},
    };
    for (const Kind& kind : kinds)
        SweepWidths(kind.name, kind.add(), kind.plots, kind.frameHeight);
}

} // namespace
} // namespace qel
