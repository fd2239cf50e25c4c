// Every scan or node the user picks on a project page gets a new view, whose
// OpenGL windows must show their whole picture on the screen by themselves:
// the background gradient as well as the map, with the pointer left where it
// pressed, never crossing the view. Real clicks and keys go through the X
// server, and the picture is read from the server's framebuffer, where a
// frame the driver drew only in part shows as a black background.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <wx/eventfilter.h>

#include "App/Node/Combined/CombinedNode.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/PlotDataView.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/ViewTestSupport.h"
#include "ProjectPanelFixture.h"
#include "RVL/App/Data/SAScanData.h"
#include "RVL/Graphics/ViewColours.h"
#include "support/SavePicture.h"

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
        nodes.push_back(AddCombinedNode("Board C"));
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

    std::shared_ptr<ScanNode> AddCombinedNode(const std::string& name)
    {
        auto node = std::make_shared<CombinedNode>(panel->GetProject().GetRoot());
        panel->GetProject().GetRoot()->AddChild(node);
        node->SetName(name);
        node->scannerKey = bench.scannerKey;
        node->analyzerKey = bench.analyzerKey;
        auto cells = std::make_unique<LinkoraV1Parameters>();
        cells->SetCellSelected(3, 5, true);
        node->scannerParameters = std::move(cells);
        node->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
        panel->AddNodeItem(panel->GetTree()->GetRootItem(), node);
        return node;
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

    // Whether the screen shows the window's background gradient down its
    // left edge, where nothing else is drawn.
    static bool ShowsBackground(const InteractiveWindow& window, std::string& seen)
    {
        const Image shot = ScreenPicture(window);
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
            const std::uint8_t* pixel = shot.GetData() + (static_cast<std::size_t>(y) * width + 2) * 3;
            const float share = (y + 0.5f) / static_cast<float>(height);
            const float expected[3] = {kBackgroundTop.x + (kBackgroundBottom.x - kBackgroundTop.x) * share,
                                       kBackgroundTop.y + (kBackgroundBottom.y - kBackgroundTop.y) * share,
                                       kBackgroundTop.z + (kBackgroundBottom.z - kBackgroundTop.z) * share};
            for (int channel = 0; channel < 3; ++channel)
                all = all && std::abs(pixel[channel] - expected[channel] * 255.0f) <= 4.0f;
            seen += fmt::format(" ({},{},{}) at y {}", pixel[0], pixel[1], pixel[2], y);
        }
        return all;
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

} // namespace
} // namespace qel
