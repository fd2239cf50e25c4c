// The spectral view on the test display: axes and traces from the
// processor's result, peak markers, the picked frequency and region in the
// options, the context menu's texts, follow-up scans through the project's
// page (a fake of it) and a failing clipboard.
// RVL_SAVE_PICTURES=<folder> keeps the rendered spectrum.
#include "GUI/Views/SpectralView.h"

#include "App/Node/Combined/CombinedNode.h"
#include "GUI/Graphics/FramebufferPixels.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Project/Project.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/SpatialView.h"
#include "GUI/Views/ViewErrorBox.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Image/Image.h"
#include "RVL/System/Clipboard.h"
#include "PlotTestSupport.h"
#include "ScanViewWindowFixture.h"
#include "ViewTestSupport.h"
#include "support/FakeProjectPanel.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <optional>

#include <wx/menu.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

// 1001 points from 10 MHz in steps of 100 kHz: a rippled noise floor near
// -90 dBm with a carrier of -30 dBm at 60 MHz (point 500).
std::vector<float> Spectrum()
{
    // 1001 points in steps of 100 kHz cover 100 MHz, so the last point lies at 110 MHz. The axis
    // limits and sample numbers in the tests rest on this length.
    std::vector<float> values(1001);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // The bump is a Gaussian six points wide, centred on point 500. There d is 0 and the full
        // 60 dB is added; ten points away d is about 1.67 and less than 4 dB remain. The ripple
        // stays within 5 dB either way, so no other part of the trace can rival the carrier.
        const double d = (static_cast<double>(i) - 500.0) / 6.0;
        values[i] = static_cast<float>(-90.0 + 5.0 * std::sin(static_cast<double>(i) * 0.37) + 60.0 * std::exp(-d * d));
    }
    return values;
}

// Adds one measurement from a second thread and waits for it. The join means the data is complete
// when Store returns, and it also keeps the parameters alive for the lambda, which captures them
// by reference and moves the values out. A test that needs the values afterwards must keep its own
// copy.
void Store(SpectralScanData& data, std::vector<float> values, double start = 10e6, double step = 100e3)
{
    std::thread writer([&] {
        data.AddMeasurement(test::Record(std::move(values), 0.01f, 0.01f, -1, start, step),
                            RepeatingBehavior::PeakHold);
    });
    writer.join();
}

// Replaces the whole peak list under the exclusive data lock. Frequencies are in Hz. Nothing is
// signalled here, so a test with an open view has to call Settle afterwards for the markers to
// follow.
void SetPeaks(SpectralScanData& data, std::vector<double> peaks)
{
    std::unique_lock lock(data.dataLock);
    data.peakFrequencies = std::move(peaks);
}

// Flattens a menu into comparable strings, with "-" for a separator. GetItemLabelText drops
// mnemonics and accelerators, so the expected lists hold only the visible words.
std::vector<std::string> MenuTexts(const wxMenu& menu)
{
    std::vector<std::string> out;
    for (const wxMenuItem* item : menu.GetMenuItems())
        out.push_back(item->IsSeparator() ? "-" : item->GetItemLabelText().utf8_string());
    return out;
}

// Fixture with one view filling a 1200 x 300 frame. Data and options are shared between test and
// view: a test reads the view's picks straight from the options, and may change either object
// behind the view's back. Show must run before the view has anything to display, and a test stores
// its result before calling it.
class SpectralViewTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before the context is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(context->MakeCurrentOnHost());
        // The font is optional so that it can be built here, after the context has been made
        // current, and not together with the fixture.
        font.emplace();
        Frame(1200, 300);
        // The frame is the parent and deletes the view with itself, which is why a raw pointer is
        // enough.
        view = new SpectralView(frame);
        ShowFilling(*view);
        // Counts announcements made through the ISpectralDataViewOptions base, hence the qualified
        // name. The connection is the last member, so it is cut before the counter it increments
        // goes away.
        spectralSignals = options->ISpectralDataViewOptions::changeSignal.connect([this] { ++spectralFired; });
    }

    void Show()
    {
        view->SetData(data);
        view->SetViewOptions(options);
        Settle();
    }

    // Brings the view up to date with the stored data: first the explicit wait and update, then
    // the event loop until no update is pending. Reading the graph without this could show the
    // previous state. A failed assertion here ends only this helper, not the calling test.
    void Settle()
    {
        view->WaitForDataAndUpdate();
        ASSERT_TRUE(PumpUntil([&] { return !view->IsUpdatePending(); }));
    }

    test::AtSourceRoot root;
    std::optional<test::MediumFontScope> font;
    SpectralView* view = nullptr;
    std::shared_ptr<SpectralScanData> data = std::make_shared<SpectralScanData>();
    std::shared_ptr<SpectralDataViewOptions> options = std::make_shared<SpectralDataViewOptions>();
    int spectralFired = 0;
    boost::signals2::scoped_connection spectralSignals;
};

TEST_F(SpectralViewTest, WithoutResultShowsTheDefaultAxesAndOpensNoMenu)
{
    Show();
    Graph& graph = *view->GetGraph();
    EXPECT_FALSE(view->HasData());
    // The graph's x axis is in MHz, whereas the data and the options hold Hz. Comparisons in these
    // tests therefore differ by a factor of one million.
    EXPECT_FLOAT_EQ(graph.GetXMin(), 10.0f);
    EXPECT_FLOAT_EQ(graph.GetXMax(), 110.0f);
    EXPECT_EQ(graph.GetYMin(), -50.0f);
    EXPECT_EQ(graph.GetYMax(), 50.0f);
    EXPECT_FALSE(graph.GetTraces().at(SpectralView::CompositeTrace).hasData);
    EXPECT_EQ(view->MakeContextMenu(), nullptr);
    EXPECT_EQ(graph.GetYUnit(), "dBm");
}

TEST_F(SpectralViewTest, ResultSpansItsFrequenciesAndLevels)
{
    Store(*data, Spectrum());
    Show();
    Graph& graph = *view->GetGraph();
    ASSERT_TRUE(view->HasData());
    EXPECT_FLOAT_EQ(graph.GetXMin(), 10.0f);
    EXPECT_FLOAT_EQ(graph.GetXMax(), 110.0f);
    const auto& composite = graph.GetTraces().at(SpectralView::CompositeTrace);
    EXPECT_EQ(composite.sampling.count, 1001u);
    // The 100 kHz step becomes 0.1 on the MHz axis.
    EXPECT_FLOAT_EQ(composite.sampling.step, 0.1f);
    const auto values = Spectrum();
    // Spectrum is deterministic, so a second call gives the same floats and the limits can be
    // compared exactly. The axis ends right on the extreme levels, with no margin.
    EXPECT_EQ(graph.GetYMax(), *std::max_element(values.begin(), values.end()));
    EXPECT_EQ(graph.GetYMin(), *std::min_element(values.begin(), values.end()));
    // No cell picked on a map: no selected trace.
    EXPECT_FALSE(graph.GetTraces().at(SpectralView::SelectedTrace).hasData);

    // The unit follows the options.
    options->resultUnit = 1;
    // Writing the field notifies nobody, so the signal is fired by hand. The next case calls
    // Update instead, which shows that both ways reach the unit.
    options->ISpectralDataViewOptions::changeSignal();
    EXPECT_EQ(graph.GetYUnit(), "dBuV");
    // An index with no unit behind it must give a readable placeholder.
    options->resultUnit = 9;
    view->Update();
    EXPECT_EQ(graph.GetYUnit(), "UNKNOWN_UNIT");
}

TEST_F(SpectralViewTest, PeakMarkersSitAtTheirFrequencyAndAnEmptyListKeepsThem)
{
    auto values = Spectrum();
    Store(*data, values);
    // One inside, one above and one below the trace.
    SetPeaks(*data, {60e6, 150e6, 2e6});
    Show();
    const auto& markers = view->GetGraph()->GetMarkers();
    ASSERT_EQ(markers.size(), 3u);
    // Labels count from 1 in list order, not in order of frequency. A marker outside the trace
    // keeps its own x but takes its level from the nearest end: 150 MHz uses point 1000 and 2 MHz
    // uses point 0. 60 MHz is (60 - 10) / 0.1 = point 500.
    EXPECT_EQ(markers[0].label, "Peak 1");
    EXPECT_FLOAT_EQ(markers[0].point.x, 60.0f);
    EXPECT_EQ(markers[0].point.y, values[500]);
    EXPECT_EQ(markers[1].label, "Peak 2");
    EXPECT_FLOAT_EQ(markers[1].point.x, 150.0f);
    EXPECT_EQ(markers[1].point.y, values[1000]);
    EXPECT_FLOAT_EQ(markers[2].point.x, 2.0f);
    EXPECT_EQ(markers[2].point.y, values[0]);
    EXPECT_EQ(markers[0].colour, (Vector<float, 4>{0.1f, 1.0f, 0.1f, 1.0f}));

    // An empty list leaves the three old markers standing, while a list with entries replaces them
    // all. The new one at 20 MHz reads point (20 - 10) / 0.1 = 100.
    SetPeaks(*data, {});
    Settle();
    EXPECT_EQ(view->GetGraph()->GetMarkers().size(), 3u);
    SetPeaks(*data, {20e6});
    Settle();
    ASSERT_EQ(view->GetGraph()->GetMarkers().size(), 1u);
    EXPECT_EQ(view->GetGraph()->GetMarkers()[0].point.y, values[100]);
}

TEST_F(SpectralViewTest, PickedFrequencyAndRegionGoIntoTheOptionsAndComeBack)
{
    Store(*data, Spectrum());
    Show();
    Graph& graph = *view->GetGraph();
    graph.SelectSample(SpectralView::CompositeTrace, 500);
    graph.selectionChangedSignal();
    EXPECT_TRUE(options->frequencySelected);
    EXPECT_NEAR(options->selectedFrequency, 60e6, 1.0);
    // Exactly one announcement per pick: a second one would mean that storing the pick is
    // signalled twice.
    EXPECT_EQ(spectralFired, 1);

    // "Remove selection" clears it in the graph and the options.
    view->RunMenuCommand(SpectralView::RemoveSelectionId);
    EXPECT_FALSE(options->frequencySelected);
    EXPECT_FALSE(graph.HasSelection());

    // The strongest point of the region.
    graph.ClearRegion(false);
    // The region encloses the carrier at 60 MHz. The selection was removed just before, so the
    // pick found below can only come from the menu command, which also stores the region in Hz.
    graph.SetRegionStart(55.0f);
    graph.SetRegionEnd(65.0f);
    view->RunMenuCommand(SpectralView::SelectMaximumId);
    EXPECT_TRUE(options->frequencySelected);
    EXPECT_NEAR(options->selectedFrequency, 60e6, 1.0);
    EXPECT_TRUE(options->manualFrequencyRange);
    EXPECT_NEAR(options->frequencyLow, 55e6, 1.0);
    EXPECT_NEAR(options->frequencyHigh, 65e6, 1.0);

    view->RunMenuCommand(SpectralView::ResetScaleId);
    EXPECT_FALSE(options->manualFrequencyRange);
    EXPECT_TRUE(graph.IsRegionCleared());

    // A view opened on stored picks shows them.
    options->selectedFrequency = 80e6;
    options->frequencySelected = true;
    options->manualFrequencyRange = true;
    options->frequencyLow = 70e6;
    options->frequencyHigh = 90e6;
    auto* reopened = new SpectralView(frame);
    reopened->SetData(data);
    reopened->SetViewOptions(options);
    reopened->WaitForDataAndUpdate();
    PickedSample picked;
    ASSERT_TRUE(reopened->GetGraph()->GetSelection(picked));
    EXPECT_EQ(picked.index, 700);
    EXPECT_FALSE(reopened->GetGraph()->IsRegionCleared());
    EXPECT_FLOAT_EQ(reopened->GetGraph()->GetRegionStart(), 70.0f);
    EXPECT_FLOAT_EQ(reopened->GetGraph()->GetRegionEnd(), 90.0f);
    reopened->Destroy();
}

TEST_F(SpectralViewTest, MenuNamesTheFrequencyAndDisablesWhatCannotRun)
{
    Store(*data, Spectrum());
    Show();
    Graph& graph = *view->GetGraph();
    graph.ClearRegion(false);
    graph.SetRegionStart(100.0f);
    graph.SetRegionEnd(105.5f);

    // Neither a selection nor a hovered sample.
    auto menu = view->MakeContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuTexts(*menu),
              (std::vector<std::string>{"Reset frequency scale", "Run spatial scan at selected frequency",
                                        "Run combined scan between 100 and 105.5 MHz", "-",
                                        "Select maximum frequency in region", "Remove selection", "-",
                                        "Copy image to clipboard"}));
    // The spatial scan needs a frequency, picked or hovered, and has neither here. The combined
    // scan needs only the region, so it stays enabled.
    EXPECT_FALSE(menu->IsEnabled(SpectralView::RunSpatialId));
    EXPECT_FALSE(menu->IsEnabled(SpectralView::RemoveSelectionId));
    EXPECT_TRUE(menu->IsEnabled(SpectralView::RunCombinedId));

    // A hovered sample names its frequency; "Remove selection" still needs
    // a selection in the options.
    view->GetInteractiveWindow()->RenderToImage({-1, -1}, FramebufferScale(*view->GetInteractiveWindow()));
    graph.OnMouseMove({graph.GetSize().x / 2, graph.GetSize().y / 2});
    PickedSample hover;
    ASSERT_TRUE(graph.GetHover(hover));
    menu = view->MakeContextMenu();
    const std::string hovered = menu->GetLabelText(SpectralView::RunSpatialId).utf8_string();
    // The search is limited to position 0, which makes it a test for the prefix. The frequency
    // under the mouse depends on the graph's size and is left open.
    EXPECT_EQ(hovered.rfind("Run spatial scan at this frequency (", 0), 0u) << hovered;
    EXPECT_TRUE(menu->IsEnabled(SpectralView::RunSpatialId));
    EXPECT_FALSE(menu->IsEnabled(SpectralView::RemoveSelectionId));

    // The options are changed without any update, so the menu must read them when it is built. The
    // picked frequency takes precedence over the sample still hovered, even though it lies beyond
    // the trace.
    options->selectedFrequency = 433.92e6;
    options->frequencySelected = true;
    menu = view->MakeContextMenu();
    EXPECT_EQ(menu->GetLabelText(SpectralView::RunSpatialId).utf8_string(),
              "Run spatial scan at selected frequency (433.92 MHz)");
    EXPECT_TRUE(menu->IsEnabled(SpectralView::RemoveSelectionId));
}

TEST_F(SpectralViewTest, FailingClipboardShowsTheErrorBoxAndTheViewLivesOn)
{
    Store(*data, Spectrum());
    Show();
    std::vector<std::string> boxes;
    // The replacement writes to a local vector, so the previous box must be put back before the
    // test ends. The same goes for the image sink below.
    const auto oldBox = SetViewErrorBox([&](wxWindow*, const std::string& message) { boxes.push_back(message); });
    const auto oldSink = Clipboard::SetImageSink([](const Image&) { throw Error("the clipboard is held by another program"); });
    view->RunMenuCommand(SpectralView::CopyImageId);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("the clipboard is held by another program"), std::string::npos);

    int width = 0;
    // The returned sink is ignored on purpose: it is the throwing one, and the original is already
    // kept in oldSink.
    Clipboard::SetImageSink([&](const Image& image) { width = image.GetWidth(); });
    view->RunMenuCommand(SpectralView::CopyImageId);
    EXPECT_EQ(boxes.size(), 1u);
    // The framebuffer's width: the screen's pixels.
    EXPECT_EQ(width, view->GetInteractiveWindow()->GetClientSize().x * Scale(*view->GetInteractiveWindow()));
    Clipboard::SetImageSink(oldSink);
    SetViewErrorBox(oldBox);
}

TEST_F(SpectralViewTest, LiveSpectrumRendersAt1200x300)
{
    options->heatMapShading = true;
    Store(*data, Spectrum());
    SetPeaks(*data, {60e6});
    Show();
    view->GetGraph()->SelectSample(SpectralView::CompositeTrace, 500);
    const Image image = view->RenderToImage({1200, 300}, 1);
    ASSERT_EQ(image.GetWidth(), 1200);
    ASSERT_EQ(image.GetHeight(), 300);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", image, "spectral_view_live");
    // The trace and the labels are drawn: red-bearing pixels over the blue
    // background and grid.
    int drawn = 0;
    const int c = image.GetChannels();
    // Steps from pixel to pixel by the channel count and looks at the first channel only. Each
    // comparison adds 0 or 1, and a few hundred hits out of 360,000 pixels are enough.
    for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i)
        drawn += image.GetData()[static_cast<std::size_t>(i) * c] > 150;
    EXPECT_GT(drawn, 300);
}

// A spectral scan shown in a scan view window whose node lives in a project
// on a (fake) page: the follow-up scans.
class FollowUpTest : public test::ScanViewWindowFixture
{
protected:
    void SetUp() override
    {
        ScanViewWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        project.SetPanel(&panel);
        scanNode = std::make_shared<SpectralNode>(project.GetRoot());
        project.GetRoot()->AddChild(scanNode);
        // The tree item number reappears in the panel's recorded calls, as in "add ... under 7"
        // and "expand 7".
        scanNode->SetTreeItem(7);
        auto parameters = std::make_unique<NullAnalyzerParameters>();
        parameters->SetStart(10e6);
        parameters->SetStop(110e6);
        scanNode->analyzerParameters = std::move(parameters);
        // The page shows the newest scan when its first row is selected.
        panel.onFirstRow = [this] {
            // Setting the new entry replaces the window's views, so the fixture's view pointer
            // must not be used once this has run.
            window->SetNode(panel.ran.back());
            window->SetScanDataEntry(std::make_shared<ScanDataEntry>(
                ScanDataEntry{std::make_shared<SpatialScanData>(), test::BoardOptions()}));
        };

        Frame(1200, 400);
        ShowScanViewWindow();
        Store(*data, Spectrum());
        window->SetNode(scanNode);
        window->SetScanDataEntry(std::make_shared<ScanDataEntry>(ScanDataEntry{data, options}));
        // The window builds its views from the scan data entry, so the view can only be fetched
        // after that has been set.
        view = dynamic_cast<SpectralView*>(window->GetViews().at(0));
        ASSERT_NE(view, nullptr);
        view->WaitForDataAndUpdate();
    }

    // The command as the menu delivers it: through the view's handler.
    void Pick(int id)
    {
        // ProcessEvent is synchronous: when Pick returns, the handler has finished, but work it
        // postponed has not run until the test pumps events.
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(event);
    }

    test::AtSourceRoot root;
    Project project;
    test::FakeProjectPanel panel;
    std::shared_ptr<SpectralNode> scanNode;
    SpectralView* view = nullptr;
    std::shared_ptr<SpectralScanData> data = std::make_shared<SpectralScanData>();
    std::shared_ptr<SpectralDataViewOptions> options = std::make_shared<SpectralDataViewOptions>();
};

TEST_F(FollowUpTest, SpatialScanAtTheSelectedFrequencyRunsOnceAndReplacesTheView)
{
    options->selectedFrequency = 433.92e6;
    options->frequencySelected = true;
    Pick(SpectralView::RunSpatialId);
    // The page's work, and with it the new node, waits for the menu
    // handler to return.
    EXPECT_EQ(scanNode->GetChildCount(), 0u);
    EXPECT_TRUE(panel.calls.empty());
    EXPECT_EQ(window->GetViews().at(0), view);

    ASSERT_TRUE(PumpUntil([&] { return panel.calls.size() >= 5; }));
    const auto node = scanNode->GetChild(0);
    EXPECT_EQ(node->GetName(), "433.92MHz");
    auto* spatial = dynamic_cast<SpatialNode*>(node.get());
    ASSERT_NE(spatial, nullptr);
    ASSERT_NE(spatial->analyzerParameters, nullptr);
    // Start and stop coincide because a spatial scan measures a single frequency, unlike the
    // parent's 10 to 110 MHz span.
    EXPECT_EQ(spatial->analyzerParameters->GetStart(), 433'920'000.0);
    EXPECT_EQ(spatial->analyzerParameters->GetStop(), 433'920'000.0);
    // The order matters: the node is added and selected before it runs, and the first row is
    // chosen last, which triggers the callback that swaps the view.
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"add 433.92MHz under 7", "select 100", "run 433.92MHz once",
                                                     "expand 7", "first row"}));
    ASSERT_EQ(window->GetViews().size(), 1u);
    EXPECT_NE(dynamic_cast<SpatialView*>(window->GetViews()[0]), nullptr);
    EXPECT_EQ(window->GetNode(), node);
    // Another round of events gives a repeated run the chance to show up before the count is
    // checked.
    Pump();
    EXPECT_EQ(panel.ran.size(), 1u);
}

TEST_F(FollowUpTest, CombinedScanOverTheRegionIsNamedByIt)
{
    Graph& graph = *view->GetGraph();
    graph.ClearRegion(false);
    graph.SetRegionStart(100.0f);
    // The region reaches past the trace's end at 110 MHz, and the name still uses the region's own
    // limits.
    graph.SetRegionEnd(200.0f);
    Pick(SpectralView::RunCombinedId);
    ASSERT_TRUE(PumpUntil([&] { return panel.calls.size() >= 5; }));
    const auto node = scanNode->GetChild(0);
    EXPECT_NE(dynamic_cast<CombinedNode*>(node.get()), nullptr);
    EXPECT_EQ(node->GetName(), "100-200MHz");
    EXPECT_EQ(panel.calls[2], "run 100-200MHz once");
}

TEST_F(FollowUpTest, AWindowClosedBeforeTheScanStartsLeavesNoNodeBehind)
{
    options->selectedFrequency = 433.92e6;
    options->frequencySelected = true;
    Pick(SpectralView::RunSpatialId);
    // The window goes away between the menu command and the postponed work, so pumping must
    // neither create a node nor call the page.
    window->Destroy();
    window = nullptr;
    Pump();
    EXPECT_EQ(scanNode->GetChildCount(), 0u);
    EXPECT_TRUE(panel.calls.empty());
}

TEST_F(FollowUpTest, APageClosedBeforeTheScanStartsLeavesNoNodeBehind)
{
    options->selectedFrequency = 433.92e6;
    options->frequencySelected = true;
    Pick(SpectralView::RunSpatialId);
    // Here the window stays open and only the page disappears, so the postponed work has to look
    // for the page again when it runs.
    project.SetPanel(nullptr);
    Pump();
    EXPECT_EQ(scanNode->GetChildCount(), 0u);
}

TEST_F(FollowUpTest, WithoutAPageNothingIsMadeAndTheUserIsTold)
{
    std::vector<std::string> boxes;
    const auto oldBox = SetViewErrorBox([&](wxWindow*, const std::string& message) { boxes.push_back(message); });
    project.SetPanel(nullptr);
    // Called directly, not through Pick, because the result matters: without a page it returns
    // false and shows the message at once, before any events are pumped.
    EXPECT_FALSE(view->RunSpatialScanAtFrequency(433.92e6));
    EXPECT_EQ(scanNode->GetChildCount(), 0u);
    EXPECT_EQ(boxes.size(), 1u);
    SetViewErrorBox(oldBox);
}

} // namespace
} // namespace qel
