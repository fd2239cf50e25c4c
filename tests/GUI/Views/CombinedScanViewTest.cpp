// A combined scan in the scan view window: the spectrum above the map in a
// splitter, and the two views following each other's picks only through
// the shared options, end to end through both processors. Also the live
// pages of a spectral and a combined scan as the screen shows them
// (RVL_SAVE_PICTURES=<folder>).
#include "GUI/Views/ScanViewWindow.h"

#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "GUI/Views/SpatialView.h"
#include "GUI/Views/SpectralView.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Image/Image.h"
#include "PlotTestSupport.h"
#include "ScanViewWindowFixture.h"
#include "ViewTestSupport.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <optional>

#include <wx/sizer.h>
#include <wx/splitter.h>

#include <cmath>
#include <thread>
#include <vector>

namespace qel {
namespace {

// 201 points from 100 MHz in steps of 1 MHz.
constexpr double kStart = 100e6;
constexpr double kStep = 1e6;
// The last point lies at 300 MHz. Index i stands for 100 + i MHz, so 20 is 120 MHz and 150 is 250
// MHz, the two places the tests read.
constexpr std::size_t kPoints = 201;

// Every cell sees the board's emitters at 120 MHz; cells right of column 30
// also see a carrier of -35 dBm at 250 MHz.
std::vector<float> CellSpectrum(int x, int y)
{
    std::vector<float> values(kPoints);
    // A ripple between -103 and -97 dBm that shifts with the column. The emitter and carrier
    // levels overwrite single points of it, so they have to be set after this loop.
    for (std::size_t i = 0; i < kPoints; ++i)
        values[i] = static_cast<float>(-100.0 + 3.0 * std::sin(static_cast<double>(i) * 0.7 + x));
    values[20] = test::BoardLevel(x, y);
    if (x > 30)
        values[150] = -35.0f;
    return values;
}

// Stores one record for each cell, at the cell's centre: with cells of 7.5, cell (35, 3) is stored
// at (266.25, 26.25). The thread is joined before returning, so a caller that shows the data next
// finds the whole board in it.
void StoreBoard(CombinedScanData& data)
{
    std::thread task([&] {
        for (int y = 0; y < test::kRows; ++y)
            for (int x = 0; x < test::kColumns; ++x)
                data.AddMeasurement(test::Record(CellSpectrum(x, y), (x + 0.5f) * test::kCell,
                                                 (y + 0.5f) * test::kCell, -1, kStart, kStep),
                                    RepeatingBehavior::PeakHold);
    });
    task.join();
}

std::shared_ptr<CombinedDataViewOptions> CombinedOptions()
{
    auto options = std::make_shared<CombinedDataViewOptions>();
    const auto board = test::BoardOptions();
    options->scannerGridLayout = board->scannerGridLayout;
    options->cellSize = board->cellSize;
    options->mapBounds = board->mapBounds;
    options->heatMapOpacity = 0.9f;
    return options;
}

class CombinedScanViewTest : public test::ScanViewWindowFixture
{
protected:
    void SetUp() override
    {
        ScanViewWindowFixture::SetUp();
        // A return or a failed assertion in the base SetUp leaves just that function, so a skipped
        // or failed start has to be caught here before the context is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(context->MakeCurrentOnHost());
        // Built here and not with the fixture's other members, so that the context is already
        // current.
        font.emplace();
        Frame(1280, 1000);
        ShowScanViewWindow();
        Pump();
    }

    void ShowCombined()
    {
        // The entry shares `data` and `options` with the fixture. What a pick writes can therefore
        // be read from `options`, and both views work on the same object.
        window->SetScanDataEntry(std::make_shared<ScanDataEntry>(ScanDataEntry{data, options}));
        ASSERT_EQ(window->GetViews().size(), 2u);
        spectral = dynamic_cast<SpectralView*>(window->GetViews()[0]);
        spatial = dynamic_cast<SpatialView*>(window->GetViews()[1]);
        ASSERT_NE(spectral, nullptr);
        ASSERT_NE(spatial, nullptr);
    }

    // Both views show a pass that began after everything done so far.
    void Settle()
    {
        // Two rounds, because the views depend on each other through the options: work the
        // spectral view is given while the spatial one is waited for is covered by the second
        // round.
        for (int i = 0; i < 2; ++i)
        {
            spectral->WaitForDataAndUpdate();
            spatial->WaitForDataAndUpdate();
        }
        ASSERT_TRUE(PumpUntil([&] { return !spectral->IsUpdatePending() && !spatial->IsUpdatePending(); }));
    }

    test::AtSourceRoot root;
    std::optional<test::MediumFontScope> font;
    std::shared_ptr<CombinedScanData> data = std::make_shared<CombinedScanData>();
    std::shared_ptr<CombinedDataViewOptions> options = CombinedOptions();
    // Both views belong to the window. The pointers are null until ShowCombined has run.
    SpectralView* spectral = nullptr;
    SpatialView* spatial = nullptr;
};

TEST_F(CombinedScanViewTest, SpectrumSitsAboveTheMapWithTheSashAtThreeTenths)
{
    ShowCombined();
    auto* splitter = dynamic_cast<wxSplitterWindow*>(spectral->GetParent());
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->GetName(), "splitter");
    EXPECT_EQ(splitter->GetParent(), window);
    EXPECT_EQ(splitter->GetSplitMode(), wxSPLIT_HORIZONTAL);
    EXPECT_EQ(splitter->GetWindow1(), spectral);
    EXPECT_EQ(splitter->GetWindow2(), spatial);
    EXPECT_EQ(splitter->GetMinimumPaneSize(), 100);
    // With this gravity the upper pane takes three tenths of any later change in height, so the
    // proportion outlasts a resize.
    EXPECT_DOUBLE_EQ(splitter->GetSashGravity(), 0.3);
    const int height = splitter->GetSize().y;
    EXPECT_GT(height, 900);
    // The product is cut to whole pixels: a height of 950 gives 285. The height checked above
    // keeps the result at 270 or more, well clear of the minimum pane size of 100, which would
    // otherwise decide the position.
    EXPECT_EQ(splitter->GetSashPosition(), static_cast<int>(height * 0.3));
}

TEST_F(CombinedScanViewTest, AScanShownWhileTooNarrowForItsViewsHasItsSashAtThreeTenthsOnceThereIsRoom)
{
    // Narrowed before the scan is shown, so that the splitter is first laid out without room. A
    // sash placed once at that moment would not fit the later height.
    frame->SetClientSize(300, 1000);
    Pump();
    ShowCombined();
    auto* splitter = dynamic_cast<wxSplitterWindow*>(spectral->GetParent());
    ASSERT_NE(splitter, nullptr);
    EXPECT_FALSE(splitter->IsShown()) << "the views are shown in a window too narrow for them";
    frame->SetClientSize(1280, 1000);
    // Both conditions are needed: the map may be on screen again before the splitter has its final
    // height, and the sash is measured against that height.
    ASSERT_TRUE(PumpUntil([&] { return spatial->IsShownOnScreen() && splitter->GetSize().y > 900; }))
        << "the views did not come back";
    EXPECT_EQ(splitter->GetSashPosition(), static_cast<int>(splitter->GetSize().y * 0.3));
}

TEST_F(CombinedScanViewTest, PickedCellFillsTheSelectedTraceAndPickedFrequencyRebinsTheMap)
{
    StoreBoard(*data);
    ShowCombined();
    Settle();
    Graph& graph = *spectral->GetGraph();
    EXPECT_FALSE(graph.GetTraces().at(SpectralView::SelectedTrace).hasData);
    // Unpicked, each cell shows its strongest frequency.
    const auto before = spatial->GetProcessor().GetData();
    ASSERT_TRUE(before);
    // The result may cover a part of the grid, so cells count from its origin, row by row. In a
    // result 40 wide starting at (10, 5), cell (12, 9) has index 4 * 40 + 2 = 162.
    const auto cellAt = [&](const SpatialProcessorData& result, int x, int y) {
        return static_cast<std::size_t>((y - result.origin[1]) * result.size[0] + (x - result.origin[0]));
    };
    EXPECT_FLOAT_EQ(before->frequency[cellAt(*before, 12, 9)], 120.0f);
    // Column 35 is right of column 30, so its carrier of -35 dBm beats the emitters' level at 120
    // MHz. The map gives frequencies in MHz, the options in Hz.
    EXPECT_FLOAT_EQ(before->frequency[cellAt(*before, 35, 3)], 250.0f);

    // A cell picked on the map: its spectrum becomes the orange trace.
    spatial->GetGraph()->SelectCell({35, 3});
    // The test reports the selection itself, since no mouse click does it here. The options then
    // carry the cell to the spectral view.
    spatial->GetGraph()->CellSelectionChanged();
    ASSERT_TRUE(options->selectedCell);
    Settle();
    const auto& selected = graph.GetTraces().at(SpectralView::SelectedTrace);
    ASSERT_TRUE(selected.hasData);
    EXPECT_EQ(selected.colour, (Vector<float, 4>{1.0f, 0.4f, 0.0f, 1.0f}));
    EXPECT_EQ(selected.name, "Selected");
    ASSERT_EQ(selected.samples.size(), kPoints);
    EXPECT_FLOAT_EQ(selected.samples[150], -35.0f);
    EXPECT_FLOAT_EQ(selected.samples[20], test::BoardLevel(35, 3));

    // A frequency picked in the spectrum: every cell shows its level there.
    graph.SelectSample(SpectralView::CompositeTrace, 20);
    graph.selectionChangedSignal();
    EXPECT_TRUE(options->frequencySelected);
    // One hertz of tolerance against a step of 1 MHz: no neighbouring sample could pass.
    EXPECT_NEAR(options->selectedFrequency, 120e6, 1.0);
    Settle();
    const auto after = spatial->GetProcessor().GetData();
    ASSERT_TRUE(after);
    EXPECT_FLOAT_EQ(after->frequency[cellAt(*after, 35, 3)], 120.0f);
    // The maximum is now the strongest emitter's, about -45 dBm. Had the map ignored the picked
    // frequency, the carrier's -35 dBm would still be the maximum.
    EXPECT_NEAR(after->maximum, test::BoardLevel(12, 9), 0.5f);

    const Image page = test::GrabWindow(window);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", page, "scan_view_window_combined");
}

TEST_F(CombinedScanViewTest, SpectralScanPagePicture)
{
    auto spectrum = std::make_shared<SpectralScanData>();
    std::thread task([&] {
        // Every fourth cell is enough for a picture, and columns from 32 on still bring in the 250
        // MHz carrier.
        for (int y = 0; y < test::kRows; y += 4)
            for (int x = 0; x < test::kColumns; x += 4)
                spectrum->AddMeasurement(test::Record(CellSpectrum(x, y), (x + 0.5f) * test::kCell,
                                                      (y + 0.5f) * test::kCell, -1, kStart, kStep),
                                         RepeatingBehavior::PeakHold);
    });
    task.join();
    {
        // The peaks are changed under the data's lock, which the block releases before the window
        // gets the scan. The two peaks are the two markers expected below.
        std::unique_lock lock(spectrum->dataLock);
        spectrum->peakFrequencies = {120e6, 250e6};
    }
    auto spectralOptions = std::make_shared<SpectralDataViewOptions>();
    spectralOptions->selectedFrequency = 250e6;
    spectralOptions->frequencySelected = true;
    window->SetScanDataEntry(std::make_shared<ScanDataEntry>(ScanDataEntry{spectrum, spectralOptions}));
    auto* view = dynamic_cast<SpectralView*>(window->GetViews().at(0));
    ASSERT_NE(view, nullptr);
    view->WaitForDataAndUpdate();
    ASSERT_TRUE(PumpUntil([&] { return !view->IsUpdatePending(); }));
    EXPECT_EQ(view->GetGraph()->GetMarkers().size(), 2u);
    frame->Raise();
    Pump();
    const Image page = test::GrabWindow(window);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", page, "scan_view_window_spectral");
    // The option controls share the page, but the plot must keep more than half of its width.
    EXPECT_GT(view->GetSize().x, window->GetSize().x / 2);
}

} // namespace
} // namespace qel
