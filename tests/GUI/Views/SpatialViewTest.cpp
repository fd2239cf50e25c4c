// The spatial view on the test display: live hand-off from the processor
// thread, the colour scale's range, what the user's picks write into the
// options, the live camera's placement and a failing clipboard.
// RVL_SAVE_PICTURES=<folder> keeps the rendered map.
#include "GUI/Views/SpatialView.h"

#include "GUI/Graphics/FramebufferPixels.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/ViewErrorBox.h"
#include "RVL/Base/Error.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/SpatialGraph/SpatialCameraView.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Graphics/VerticalScaler/VerticalScaler.h"
#include "RVL/Image/Image.h"
#include "RVL/System/Clipboard.h"
#include "ViewTestSupport.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <wx/sizer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

namespace qel {
namespace {

using namespace std::chrono_literals;

class SpatialViewTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Frame(1200, 600);
        view = new SpatialView(frame);
        ShowFilling(*view);
        passes = view->GetProcessor().dataReady.connect([this] {
            std::lock_guard lock(mutex);
            ++passCount;
            passDone.notify_all();
        });
        spatialSignals = options->ISpatialDataViewOptions::changeSignal.connect([this] { ++spatialFired; });
    }

    void Show(const std::shared_ptr<SpatialScanData>& shown)
    {
        view->SetData(shown);
        view->SetViewOptions(options);
        Settle();
    }

    // Waits for a pass of the processor and for everything it handed to
    // the GUI thread to be drawn. The wait may end with a pass that was
    // under way, and the one it asked for still follows: the processor must
    // be idle too before a test counts passes, events or updates.
    void Settle()
    {
        view->WaitForDataAndUpdate();
        ASSERT_TRUE(PumpUntil([&] { return view->GetProcessor().IsIdle() && !view->IsUpdatePending(); }));
    }

    // Blocks (without running the GUI) until the processor has finished
    // `count` passes in all.
    bool WaitForPasses(int count)
    {
        std::unique_lock lock(mutex);
        return passDone.wait_for(lock, 30s, [&] { return passCount >= count; });
    }

    test::AtSourceRoot root;
    SpatialView* view = nullptr;
    std::shared_ptr<SpatialScanData> data = std::make_shared<SpatialScanData>();
    std::shared_ptr<SpatialDataViewOptions> options = test::BoardOptions();
    std::mutex mutex;
    std::condition_variable passDone;
    int passCount = 0;
    int spatialFired = 0;
    boost::signals2::scoped_connection passes;
    boost::signals2::scoped_connection spatialSignals;
};

TEST_F(SpatialViewTest, TwoPassesBeforeTheGuiRunsGiveOneEventAndOneUpdate)
{
    Show(data);
    const auto events = view->GetQueuedEventCount();
    const auto updates = view->GetUpdateCount();
    int done = 0;
    {
        std::lock_guard lock(mutex);
        done = passCount;
    }
    test::WriteCell(*data, 3, 4, -50);
    ASSERT_TRUE(WaitForPasses(done + 1));
    test::WriteCell(*data, 5, 6, -40);
    ASSERT_TRUE(WaitForPasses(done + 2));
    EXPECT_EQ(view->GetQueuedEventCount(), events + 1);
    ASSERT_TRUE(PumpUntil([&] { return view->GetUpdateCount() > updates; }));
    Pump();
    EXPECT_EQ(view->GetUpdateCount(), updates + 1);
    EXPECT_EQ(view->GetQueuedEventCount(), events + 1);
    // The one update showed both passes.
    EXPECT_EQ(view->GetDataRange(), (Vector<float, 2>{-50, -40}));
}

TEST_F(SpatialViewTest, ScaleSpansFiveDecibelsAndKeepsItsRangeThroughAnEmptyPass)
{
    // A scan's first pass holds no values: nothing may reach the scale.
    Show(data);
    EXPECT_EQ(view->GetScaler()->GetDataRange(), (std::pair{0.0f, 100.0f}));
    EXPECT_TRUE(std::isfinite(view->GetGraph()->GetValueRange().first));

    test::WriteCell(*data, 1, 1, -60);
    test::WriteCell(*data, 2, 1, -58);
    Settle();
    EXPECT_EQ(view->GetScaler()->GetDataRange(), (std::pair{-60.0f, -55.0f}));
    EXPECT_EQ(view->GetGraph()->GetValueRange(), (std::pair{-60.0f, -55.0f}));
    // Following the data is no colour range fixed by hand.
    EXPECT_FALSE(options->manualColorRange);
    EXPECT_EQ(spatialFired, 0);

    // The next scan starts empty: the scale stays where it was.
    Show(std::make_shared<SpatialScanData>());
    EXPECT_EQ(view->GetScaler()->GetDataRange(), (std::pair{-60.0f, -55.0f}));
    EXPECT_EQ(view->GetGraph()->GetValueRange(), (std::pair{-60.0f, -55.0f}));
    view->GetInteractiveWindow()->RenderToImage({300, 200}, 1);
    EXPECT_EQ(view->GetScaler()->GetLabels()[0], "-55.0");

    // A stored manual range that cannot be drawn gives way to the data's.
    options->manualColorRange = std::pair{std::numeric_limits<float>::infinity(), 3.0f};
    view->Update();
    EXPECT_EQ(view->GetGraph()->GetValueRange(), (std::pair{-60.0f, -55.0f}));
    options->manualColorRange = std::pair{-70.0f, -20.0f};
    view->Update();
    EXPECT_EQ(view->GetGraph()->GetValueRange(), (std::pair{-70.0f, -20.0f}));
}

TEST_F(SpatialViewTest, PicksAndMenuCommandsWriteTheSpatialOptions)
{
    Show(data);
    SpatialGraph& graph = *view->GetGraph();

    graph.SelectCell({3, 5});
    graph.CellSelectionChanged();
    ASSERT_TRUE(options->selectedCell);
    const ViewBox& cell = *options->selectedCell;
    EXPECT_FLOAT_EQ(cell.minimum[0], 0.0225f);
    EXPECT_FLOAT_EQ(cell.maximum[0], 0.03f);
    EXPECT_FLOAT_EQ(cell.minimum[1], 0.0375f);
    EXPECT_FLOAT_EQ(cell.maximum[1], 0.045f);
    EXPECT_EQ(cell.minimum[2], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(cell.maximum[2], std::numeric_limits<float>::infinity());
    EXPECT_EQ(spatialFired, 1);

    graph.ClearCellSelection();
    graph.CellSelectionChanged();
    EXPECT_FALSE(options->selectedCell);
    EXPECT_EQ(spatialFired, 2);

    // A zoom rectangle goes into the options and comes back to the graph.
    graph.SelectRegion({2, 3}, {10, 12});
    graph.RegionSelected();
    ASSERT_TRUE(options->selectedRegion);
    EXPECT_FLOAT_EQ(options->selectedRegion->minimum[0], 2 * test::kCell);
    EXPECT_FLOAT_EQ(options->selectedRegion->maximum[1], 13 * test::kCell);
    EXPECT_EQ(spatialFired, 3);
    graph.ClearRegionSelection();
    view->Update();
    EXPECT_EQ(graph.GetSelectedRegion(), (std::pair{Vector<int, 2>{2, 3}, Vector<int, 2>{10, 12}}));

    view->RunMenuCommand(SpatialView::ResetZoomId);
    EXPECT_FALSE(options->selectedRegion);
    EXPECT_EQ(spatialFired, 4);
    // With no zoom set it still announces the change.
    view->RunMenuCommand(SpatialView::ResetZoomId);
    EXPECT_EQ(spatialFired, 5);
    EXPECT_FALSE(graph.GetSelectedRegion());
}

TEST_F(SpatialViewTest, DraggingTheScaleFixesTheColourRange)
{
    test::WriteCell(*data, 1, 1, -80);
    test::WriteCell(*data, 2, 1, -20);
    Show(data);
    view->GetInteractiveWindow()->RenderToImage({-1, -1}, FramebufferScale(*view->GetInteractiveWindow()));
    VerticalScaler& scaler = *view->GetScaler();
    const auto handle = scaler.GetMaximumHandleRect();
    scaler.OnMouseMove({handle.x + 5, handle.y + 20});
    scaler.OnMouseDown(0);
    scaler.OnMouseMove({handle.x + 5, handle.y + 20 + (scaler.GetLowerLimit() - scaler.GetUpperLimit()) / 2});
    scaler.OnMouseUp(0);
    ASSERT_TRUE(options->manualColorRange);
    EXPECT_NEAR(options->manualColorRange->first, -80, 1e-3);
    EXPECT_NEAR(options->manualColorRange->second, -50, 1e-3);
    EXPECT_EQ(spatialFired, 1);
    EXPECT_EQ(view->GetGraph()->GetValueRange(), *options->manualColorRange);
}

// The toolkit reports the pointer in its logical pixels, while the map is
// drawn in the framebuffer's (twice as many each way at a display scale of
// 2): a pointer over a cell on the screen hovers and picks that cell, and
// one over the colour scale's handle drags it.
class SpatialViewPointerTest : public SpatialViewTest
{
protected:
    // A pointer event at a place in the screen's pixels of the map window,
    // as the toolkit hands it to the window.
    void Pointer(wxEventType type, Vector<float, 2> screen)
    {
        InteractiveWindow* window = view->GetInteractiveWindow();
        const int s = Scale(*window);
        wxMouseEvent event(type);
        event.m_x = static_cast<int>(screen.x) / s;
        event.m_y = static_cast<int>(screen.y) / s;
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }
};

TEST_F(SpatialViewPointerTest, APointerWhereTheScreenShowsACellHoversAndSelectsThatCell)
{
    options->interpolation = false;
    test::WriteCell(*data, 1, 1, -80);
    test::WriteCell(*data, 30, 20, -20);
    Show(data);
    InteractiveWindow* window = view->GetInteractiveWindow();
    frame->Raise();

    // The strongest cell shows in the top colour of the scale: its square
    // is found on the screen.
    Image shot;
    Extent cell{0, 0, -1, -1};
    const bool found = PumpUntil(
        [&] {
            window->Refresh(false);
            shot = ScreenPicture(*window);
            cell = ExtentOf(
                shot, [](const std::uint8_t* p, int) { return p[0] > 200 && p[1] < 60 && p[2] > 40 && p[2] < 200; },
                shot.GetWidth() * 3 / 4);
            return cell.right >= cell.left && cell.bottom >= cell.top && cell.right - cell.left < shot.GetWidth() / 20;
        },
        30s);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", shot, "spatial_view_hot_cell_on_screen");
    ASSERT_TRUE(found) << "the cell's colour is not on the screen";
    const Vector<float, 2> centre{(cell.left + cell.right) / 2.0f, (cell.top + cell.bottom) / 2.0f};

    SpatialGraph& graph = *view->GetGraph();
    Pointer(wxEVT_MOTION, centre);
    EXPECT_TRUE(graph.IsHovering());
    EXPECT_EQ(graph.GetHover().scannerCell, (Vector<int, 2>{30, 20}));
    Pointer(wxEVT_LEFT_DOWN, centre);
    Pointer(wxEVT_LEFT_UP, centre);
    EXPECT_EQ(graph.GetSelectedCell(), (Vector<int, 2>{30, 20}));
    ASSERT_TRUE(options->selectedCell);
    EXPECT_FLOAT_EQ(options->selectedCell->minimum[0], 30 * test::kCell);
}

TEST_F(SpatialViewPointerTest, DraggingTheScalesHandleWithThePointerFixesTheColourRange)
{
    test::WriteCell(*data, 1, 1, -80);
    test::WriteCell(*data, 2, 1, -20);
    Show(data);
    InteractiveWindow* window = view->GetInteractiveWindow();
    window->Refresh(false);
    window->Update();
    VerticalScaler& scaler = *view->GetScaler();
    ASSERT_TRUE(PumpUntil([&] { return scaler.GetUpperLimit() > 0.0f; })) << "the scale was never drawn";

    // The scale is the last entity in the window, at its right edge; its
    // handles are in its own pixels, the framebuffer's.
    const int s = Scale(*window);
    const float scaleLeft = static_cast<float>(window->GetClientSize().x * s) - scaler.GetSize().x;
    const auto handle = scaler.GetMaximumHandleRect();
    const Vector<float, 2> grab{scaleLeft + handle.x + handle.w / 2, handle.y + handle.h / 2};
    Pointer(wxEVT_MOTION, grab);
    EXPECT_EQ(scaler.GetHoveredHandle(), VerticalScaler::MaximumHandle);
    Pointer(wxEVT_LEFT_DOWN, grab);
    Pointer(wxEVT_MOTION, {grab.x, grab.y + (scaler.GetLowerLimit() - scaler.GetUpperLimit()) / 2});
    Pointer(wxEVT_LEFT_UP, {grab.x, grab.y + (scaler.GetLowerLimit() - scaler.GetUpperLimit()) / 2});
    ASSERT_TRUE(options->manualColorRange) << "the handle was not grabbed";
    EXPECT_NEAR(options->manualColorRange->first, -80, 1e-3);
    // Half-way down the bar, within the two logical pixels the pointer's
    // places are rounded to.
    EXPECT_NEAR(options->manualColorRange->second, -50, 2.0f * s * 60.0f / (scaler.GetLowerLimit() - scaler.GetUpperLimit()));
}

TEST_F(SpatialViewTest, ResultUnitEndsTheTooltipFormat)
{
    Show(data);
    const std::pair<int, const char*> cases[] = {
        {0, "Amplitude: {:.1f} dBm"}, {1, "Amplitude: {:.1f} dBuV"}, {7, "Amplitude: {:.1f} UNKNOWN_UNIT"}};
    for (const auto& [unit, format] : cases)
    {
        options->resultUnit = static_cast<std::uint8_t>(unit);
        view->Update();
        EXPECT_EQ(view->GetGraph()->GetValueFormat(), format) << "unit " << unit;
    }
}

// A camera whose newest frame is a texture of a given size.
class FakeCamera final : public SpatialCameraView
{
public:
    explicit FakeCamera(std::shared_ptr<ImageTexture> frame) : m_frame(std::move(frame)) {}
    void DrawFrame(Vector<float, 2>, Vector<float, 2>) override {}
    void DrawWithProbes(Vector<float, 2>, Vector<float, 2>) override {}
    std::shared_ptr<ImageTexture> GetFrameTexture() const override { return m_frame; }

private:
    std::shared_ptr<ImageTexture> m_frame;
};

TEST_F(SpatialViewTest, LiveCameraFrameIsPlacedOverThe42CellSideAndTheGridFollows)
{
    // The camera timer repaints every millisecond: a small window keeps the
    // test quick on a software rasteriser.
    frame->SetClientSize(320, 200);
    ASSERT_TRUE(context->MakeCurrentOnHost());
    auto frameTexture = std::make_shared<ImageTexture>(1920, 1080, 4, PixelFormat::UInt8);
    SetSpatialCameraSource([&](const std::string&) { return std::make_shared<FakeCamera>(frameTexture); });
    options->mapBounds.reset();
    Show(data);
    EXPECT_FALSE(view->IsCameraTimerRunning());

    options->cameraName = "bench camera";
    options->ISpatialDataViewOptions::changeSignal();
    EXPECT_TRUE(view->IsCameraTimerRunning());
    const int fired = spatialFired;
    ASSERT_TRUE(PumpUntil([&] { return options->mapBounds.has_value(); }));
    options->cameraName.clear();
    options->ISpatialDataViewOptions::changeSignal();
    EXPECT_FALSE(view->IsCameraTimerRunning());
    // The ticks write the placement without announcing it.
    EXPECT_EQ(spatialFired, fired + 1);

    EXPECT_FLOAT_EQ(options->overlayPlacement.size[0], 0.315f);
    EXPECT_FLOAT_EQ(options->overlayPlacement.size[1], 0.1771875f);
    EXPECT_EQ(options->overlayPlacement.position, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(options->mapBounds->minimum, (std::array<float, 3>{0, 0, 0}));
    EXPECT_FLOAT_EQ(options->mapBounds->maximum[0], 0.315f);
    EXPECT_FLOAT_EQ(options->mapBounds->maximum[1], 0.1771875f);
    // The processor builds its grid over the picture.
    test::WriteCell(*data, 2, 2, -30);
    const auto result = view->GetProcessor().AwaitSpatialData();
    ASSERT_TRUE(result);
    // The same float arithmetic as the grid's: 42 columns, 23.625 rows.
    const auto side = [](float metres) { return static_cast<std::int32_t>(std::ceil(metres / 0.0075f)); };
    EXPECT_EQ(result->size, (std::array<std::int32_t, 2>{side(0.315f), side(0.1771875f)}));
    EXPECT_EQ(result->size[1], 24);
    SetSpatialCameraSource({});
}

TEST_F(SpatialViewTest, FailingClipboardShowsTheErrorBoxAndTheViewLivesOn)
{
    Show(data);
    std::vector<std::string> boxes;
    const auto oldBox = SetViewErrorBox([&](wxWindow*, const std::string& message) { boxes.push_back(message); });
    const auto oldSink = Clipboard::SetImageSink([](const Image&) { throw Error("the clipboard is held by another program"); });
    view->RunMenuCommand(SpatialView::CopyImageId);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("the clipboard is held by another program"), std::string::npos);

    Image copied;
    Clipboard::SetImageSink([&](const Image& image) { copied = Image(image.GetWidth(), image.GetHeight(), 1, 0); });
    view->RunMenuCommand(SpatialView::CopyImageId);
    EXPECT_EQ(boxes.size(), 1u);
    // The framebuffer's width: the screen's pixels.
    EXPECT_EQ(copied.GetWidth(), view->GetInteractiveWindow()->GetClientSize().x * Scale(*view->GetInteractiveWindow()));
    Clipboard::SetImageSink(oldSink);
    SetViewErrorBox(oldBox);
}

TEST_F(SpatialViewTest, LiveScanRendersAt1200x600)
{
    options->heatMapOpacity = 0.9f;
    Show(data);
    test::WriteCells(*data, 0, 20);
    Settle();
    test::WriteCells(*data, 20, test::kRows - 20);
    Settle();
    const Image image = view->RenderToImage({1200, 600}, 1);
    ASSERT_EQ(image.GetWidth(), 1200);
    ASSERT_EQ(image.GetHeight(), 600);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", image, "spatial_view_live_scan");
    // The strong emitter shows red on the map.
    int red = 0;
    const int c = image.GetChannels();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < 1000; ++x)
        {
            const std::uint8_t* p = image.GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * c;
            red += p[0] > 200 && p[1] < 90 && p[2] < 140;
        }
    EXPECT_GT(red, 100);
    EXPECT_NEAR(view->GetDataRange().x, -90.0f, 1.0f);
}

} // namespace
} // namespace qel
