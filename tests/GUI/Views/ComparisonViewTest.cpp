// The comparison view on the test display, inside a scan view window of a
// project: colours of compared scans, spectral pairing as the graphs show
// it, the map difference on common bounds, the parts a report copies, one
// comparison for a burst of passes, and a failing clipboard.
// RVL_SAVE_PICTURES=<folder> keeps pictures of compared spectral, spatial
// and combined scans.
#include "GUI/Views/ComparisonView.h"

#include "App/Node/ComparisonData.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/ViewErrorBox.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Base/Error.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Graphics/MediumFont.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Image/Image.h"
#include "RVL/System/Clipboard.h"
#include "ScanViewWindowFixture.h"
#include "ViewTestSupport.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

// 201 points from 30 MHz in 1 MHz steps.
constexpr double kCompareStart = 30e6;
// Point i lies at 30 + i MHz: the clock's 48 MHz is point 18, its second harmonic at 96 MHz is
// point 66, and the last point is 230 MHz.
constexpr double kCompareStep = 1e6;
constexpr int kComparePoints = 201;

// A board's spectrum: a noise floor and the harmonics of a 48 MHz clock,
// the first at `level`, each next one 6 dB lower.
std::vector<float> ClockSpectrum(float level)
{
    std::vector<float> v(kComparePoints);
    for (int i = 0; i < kComparePoints; ++i)
    {
        const float f = 30.0f + static_cast<float>(i);
        // The floor repeats every seven points between -95 and about -93.7 dBm. It depends on the
        // index alone, so it cancels out where two scans of the same grid both show it.
        float value = -95.0f + 1.5f * static_cast<float>((i * 37) % 7) / 7.0f;
        // Each harmonic is a peak falling by 3 dB per MHz on both sides. With a level of -40 the
        // tops are -40 at 48 MHz, -46 at 96, -52 at 144 and -58 at 192; a fifth at 240 MHz would
        // lie outside the range. The tops fall exactly on sample points, so tests can expect exact
        // maxima.
        for (int k = 1; k <= 4; ++k)
            value = std::max(value, level - 6.0f * (k - 1) - 3.0f * std::fabs(f - 48.0f * k));
        v[static_cast<std::size_t>(i)] = value;
    }
    return v;
}

// The board after a fix that weakened the first emitter.
float FixedLevel(int x, int y)
{
    // The emitter at (12, 9) reaches -70 dBm and the one at (30, 20) reaches -60, over a
    // background of -90. The second is thus the strongest on this board, which the combined
    // comparison relies on.
    const double a = std::hypot(x - 12.0, y - 9.0), b = std::hypot(x - 30.0, y - 20.0);
    return static_cast<float>(-90 + 20 * std::exp(-a * a / 30) + 30 * std::exp(-b * b / 50));
}

template <class Data, class Write>
void WriteFromTask(Data& data, Write&& write)
{
    // From a writer thread, as a scan task stores its records.
    std::thread writer([&] { write(data); });
    // The lambda holds `data` and `write` by reference, so the thread must end before this
    // function does. After the join the records are complete for whoever shows them.
    writer.join();
}

// The spectra are taken by value because each one is moved into its record. `step` can be changed
// to put a scan on another frequency grid, which decides whether it can be paired.
void WriteSpectra(SpectralScanData& data, std::vector<std::vector<float>> spectra, double step = kCompareStep)
{
    WriteFromTask(data, [&](SpectralScanData& d) {
        for (auto& s : spectra)
            d.AddMeasurement(test::Record(std::move(s), 0.0f, 0.0f, -1, kCompareStart, step), RepeatingBehavior::Overwrite);
    });
}

// `level` is called with the column and row and gives the one value of that cell's record.
// Positions are cell centres, half a cell in from the grid lines, so no record falls on a border
// between two cells.
template <class Level>
void WriteMap(SpatialScanData& data, Level level)
{
    WriteFromTask(data, [&](SpatialScanData& d) {
        for (int y = 0; y < test::kRows; ++y)
            for (int x = 0; x < test::kColumns; ++x)
                d.AddMeasurement(test::Record({level(x, y)}, (x + 0.5f) * test::kCell, (y + 0.5f) * test::kCell),
                                 RepeatingBehavior::PeakHold);
    });
}

// The map level becomes the top of the clock's first harmonic. Both the spectral and the map
// comparison can therefore be worked out from the same level function.
template <class Level>
void WriteCombined(CombinedScanData& data, Level level)
{
    WriteFromTask(data, [&](CombinedScanData& d) {
        for (int y = 0; y < test::kRows; ++y)
            for (int x = 0; x < test::kColumns; ++x)
                d.AddMeasurement(test::Record(ClockSpectrum(level(x, y)), (x + 0.5f) * test::kCell,
                                              (y + 0.5f) * test::kCell, -1, kCompareStart, kCompareStep),
                                 RepeatingBehavior::PeakHold);
    });
}

std::shared_ptr<CombinedDataViewOptions> CombinedBoardOptions()
{
    auto options = std::make_shared<CombinedDataViewOptions>();
    const auto board = test::BoardOptions();
    options->scannerGridLayout = board->scannerGridLayout;
    options->cellSize = board->cellSize;
    options->mapBounds = board->mapBounds;
    return options;
}

// Turns byte colours into the 0 to 1 range, so 125 becomes about 0.49. The tests compare for
// equality without a tolerance, so the view's floats must come out the same.
std::array<float, 3> Bytes(int r, int g, int b)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f};
}

class ComparisonViewTest : public test::ScanViewWindowFixture
{
protected:
    void SetUp() override
    {
        ScanViewWindowFixture::SetUp();
        // The base SetUp can skip or fail without leaving this function, and the code below needs
        // what it prepares.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The application's medium font, as start-up loads it: the plots'
        // labels are drawn in it.
        Graphics::SetMediumFontFile(test::AssetPath("fonts/segoeui.ttf"));
        Frame(1200, 900);
        ShowScanViewWindow();
        // The scans hang on a node inside the project, and the window is given that node before
        // any comparison. Ids in the comparison stand for entries of this node.
        node = std::make_shared<SpatialNode>(project.GetRoot());
        project.GetRoot()->AddChild(node);
        window->SetNode(node);
        // The comparison uses the fixture's own options object, so a test can set options before
        // showing the view and read back what the view wrote.
        comparison->viewOptions = options;
        Pump();
    }

    void TearDown() override
    {
        ScanViewWindowFixture::TearDown();
        // The font file is a setting of the whole program and would carry over into later tests.
        // It is cleared after the base has torn down; this also runs when SetUp returned early.
        Graphics::SetMediumFontFile({});
    }

    // The entry is stored before its id joins the comparison, so an id never stands there without
    // its scan. A view already shown takes no notice until UpdateComparingIDs is called.
    void AddScan(std::uint64_t id, std::shared_ptr<IScanData> data, std::shared_ptr<DataViewOptions> viewOptions)
    {
        node->GetEntries()[id] = std::make_shared<ScanDataEntry>(ScanDataEntry{std::move(data), std::move(viewOptions)});
        comparison->AddScanId(id);
    }

    std::shared_ptr<SpectralScanData> AddSpectral(std::uint64_t id, std::vector<std::vector<float>> spectra,
                                                  double step = kCompareStep)
    {
        auto data = std::make_shared<SpectralScanData>();
        // Written before the scan is added, so the view's first pass over it already has all the
        // spectra.
        WriteSpectra(*data, std::move(spectra), step);
        AddScan(id, data, std::make_shared<SpectralDataViewOptions>());
        return data;
    }

    // Sets `view` as well as returning it; null means that the window made no view or one of
    // another type. The window keeps ownership.
    ComparisonView* Show()
    {
        window->SetComparisonData(comparison);
        view = window->GetViews().empty() ? nullptr : dynamic_cast<ComparisonView*>(window->GetViews()[0]);
        return view;
    }

    // Every processor's fresh pass drawn, and nothing left to run: a pass
    // asked for by the wait may still follow the one that ended it.
    void Settle()
    {
        view->WaitForDataAndUpdate();
        // Records of sweeps and of unknown ids have no processors, hence the null checks. Idle
        // processors are not enough: the comparison their last pass asked for may still wait in
        // the event queue, so that is checked too.
        EXPECT_TRUE(PumpUntil([&] {
            for (const auto& [id, record] : view->GetScanRecords())
                if ((record.spectral && !record.spectral->IsIdle()) || (record.spatial && !record.spatial->IsIdle()))
                    return false;
            return !view->IsComparisonPending();
        }));
    }

    // The window as the screen shows it: plots and option controls.
    Image ScreenShot()
    {
        // The picture is read from the screen itself, so the frame must be on top and its pending
        // painting done before the copy.
        frame->Raise();
        Pump();
        window->Update();
        const wxRect rect = window->GetScreenRect();
        wxBitmap bitmap(rect.width, rect.height, 24);
        {
            // The block ends the memory DC, which lets go of the bitmap before it is converted; a
            // bitmap still selected into a DC should not be read.
            wxScreenDC screen;
            wxMemoryDC memory(bitmap);
            memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
        }
        const wxImage shot = bitmap.ConvertToImage();
        Image image(shot.GetWidth(), shot.GetHeight(), 3, 0);
        // wxImage keeps three bytes per pixel in red, green, blue order without padding between
        // rows, so one copy fits a three-channel image. The cast comes first to do the product in
        // size_t.
        std::memcpy(image.GetData(), shot.GetData(), static_cast<std::size_t>(shot.GetWidth()) * shot.GetHeight() * 3);
        return image;
    }

    test::AtSourceRoot root;
    Project project;
    std::shared_ptr<SpatialNode> node;
    std::shared_ptr<ComparisonData> comparison = std::make_shared<ComparisonData>();
    std::shared_ptr<ComparisonDataViewOptions> options = std::make_shared<ComparisonDataViewOptions>();
    ComparisonView* view = nullptr;
};

TEST_F(ComparisonViewTest, ScansTakeYellowCyanAndDigestColoursAndFreedSlotsAreReused)
{
    AddSpectral(1, {{-50, -60}});
    AddSpectral(2, {{-50, -60}});
    AddSpectral(3, {{-50, -60}});
    ASSERT_NE(Show(), nullptr);
    // A reference into the view, so it shows the records as they are after each later update.
    const auto& records = view->GetScanRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records.at(1).colour, (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(records.at(2).colour, (std::array<float, 3>{0, 1, 1}));
    // Bytes 0, 4 and 8 of the MD5 of the id's eight little-endian bytes.
    EXPECT_EQ(records.at(3).slot, 2);
    EXPECT_EQ(records.at(3).colour, Bytes(125, 128, 251));
    Settle();
    EXPECT_TRUE(view->GetSpectralGraph()->HasTrace(1));
    EXPECT_EQ(view->GetSpectralGraph()->GetTraces().at(3).name, "#3");

    // The scan in slot 0 leaves: its trace goes and the next scan is yellow.
    comparison->scanIds.erase(1);
    view->UpdateComparingIDs();
    EXPECT_FALSE(view->GetSpectralGraph()->HasTrace(1));
    AddSpectral(5, {{-50, -60}});
    view->UpdateComparingIDs();
    // Slots 0 and 3 are both free at this point and the lower one is taken. Colour goes with the
    // slot here, so the new scan is yellow like the one that left.
    EXPECT_EQ(records.at(5).slot, 0);
    EXPECT_EQ(records.at(5).colour, (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(records.at(3).colour, Bytes(125, 128, 251));

    // A sweep takes a slot but runs no processor; an id found nowhere gets
    // an empty record.
    AddScan(6, std::make_shared<VnaSweepScanData>(), std::make_shared<VnaSweepDataViewOptions>());
    comparison->AddScanId(99);
    view->UpdateComparingIDs();
    // Scans 5, 2 and 3 hold slots 0, 1 and 2, so the sweep gets the next one although it has
    // nothing to plot.
    EXPECT_EQ(records.at(6).slot, 3);
    EXPECT_FALSE(records.at(6).spectral);
    EXPECT_FALSE(records.at(6).spatial);
    EXPECT_EQ(records.at(99).slot, -1);
    EXPECT_FALSE(records.at(99).options);
    Settle();
    EXPECT_FALSE(view->GetSpectralGraph()->HasTrace(6));
}

TEST_F(ComparisonViewTest, ScansBeyondThirtyTwoGetNoSlotAndTheirDigestColour)
{
    // Sweeps run no processor, so forty scans cost little and need no wait.
    for (std::uint64_t id = 1; id <= 40; ++id)
        AddScan(id, std::make_shared<VnaSweepScanData>(), std::make_shared<VnaSweepDataViewOptions>());
    ASSERT_NE(Show(), nullptr);
    const auto& records = view->GetScanRecords();
    // One bit for each slot: 32 scans fill the mask, and the ids from 33 on go without.
    EXPECT_EQ(view->GetSlotMask(), ~std::uint32_t{0});
    EXPECT_EQ(records.at(32).slot, 31);
    EXPECT_EQ(records.at(40).slot, -1);
    EXPECT_EQ(records.at(40).colour, Bytes(185, 210, 175));
    // Freeing a slot recolours no scan that had none.
    comparison->scanIds.erase(3);
    view->UpdateComparingIDs();
    // Slot 2 is free now, but scan 40 was there before it became free and keeps its record as it
    // was. A scan's colour must not change while the user is looking at it.
    EXPECT_EQ(records.at(40).slot, -1);
    EXPECT_EQ(records.at(40).colour, Bytes(185, 210, 175));
}

TEST_F(ComparisonViewTest, SpectraPairWithTheNearestEarlierScanOnTheSameGrid)
{
    AddSpectral(1, {ClockSpectrum(-40)});
    AddSpectral(2, {ClockSpectrum(-45)});
    AddSpectral(3, {ClockSpectrum(-50)});
    ASSERT_NE(Show(), nullptr);
    Settle();
    const auto& delta = view->GetDeltaGraph()->GetTraces();
    // Difference traces are kept under the later scan's id, and the first scan has no earlier one
    // to be compared with.
    EXPECT_FALSE(delta.contains(1));
    ASSERT_TRUE(delta.contains(2));
    ASSERT_TRUE(delta.contains(3));
    EXPECT_EQ(delta.at(2).name, "#1-#2");
    EXPECT_EQ(delta.at(3).name, "#2-#3");
    EXPECT_EQ(delta.at(2).colour, (Vector<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(delta.at(2).heatmapMode, 1);
    EXPECT_EQ(delta.at(2).samples.size(), static_cast<std::size_t>(kComparePoints));
    // The difference is the earlier scan minus the later: -40 - (-45) = 5 at the clock's peaks,
    // and -45 - (-50) = 5 for the second pair.
    EXPECT_FLOAT_EQ(view->GetDeltaGraph()->GetYMax(), 5.0f);
    EXPECT_FLOAT_EQ(view->GetSpectralGraph()->GetYMax(), -40.0f);
    EXPECT_TRUE(view->GetMessage(1).empty());

    // A scan on another grid in between: the third pairs with the first.
    comparison->scanIds.erase(2);
    view->UpdateComparingIDs();
    AddSpectral(4, {ClockSpectrum(-30)}, 2e6);
    AddSpectral(7, {ClockSpectrum(-55)});
    view->UpdateComparingIDs();
    Settle();
    EXPECT_EQ(delta.at(7).name, "#3-#7");
    EXPECT_FALSE(delta.contains(4));
    // Scan 4 has no partner, but other pairs exist, so no message takes the place of the plot.
    EXPECT_TRUE(view->GetMessage(1).empty());
}

TEST_F(ComparisonViewTest, GridsDifferingInTheLastBitOfTheStepShowTheMessage)
{
    AddSpectral(1, {ClockSpectrum(-40)});
    // The next double above 1e6 differs by about 1.2e-10 Hz. Grids therefore have to be exactly
    // equal to be paired; no tolerance is applied.
    AddSpectral(2, {ClockSpectrum(-45)}, std::nextafter(kCompareStep, 2e6));
    options->resultUnit = 1;
    ASSERT_NE(Show(), nullptr);
    Settle();
    EXPECT_TRUE(view->GetDeltaGraph()->GetTraces().empty());
    EXPECT_EQ(view->GetMessage(1), "Cannot compare scans:\n- Mismatched frequency range or number of points");
    EXPECT_TRUE(view->GetMessage(0).empty());
    EXPECT_EQ(view->GetSpectralGraph()->GetYUnit(), "dBuV");
    // The unit option changes the levels' axis but not this one: a difference of two levels is in
    // dB whichever unit they are in.
    EXPECT_EQ(view->GetDeltaGraph()->GetYUnit(), "dB");
    // The message is drawn over the delta plot.
    const auto shown = view->RenderToImage(1, {600, 600}, 1);
    ASSERT_TRUE(shown);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", *shown, "comparison_view_cannot_compare");

    // A number with no unit behind it gives a fixed text. The comparison is run directly, since a
    // changed option needs no new pass.
    options->resultUnit = 7;
    view->UpdateSpectralComparison();
    EXPECT_EQ(view->GetSpectralGraph()->GetYUnit(), "UNKNOWN_UNIT");
}

TEST_F(ComparisonViewTest, NoSpectraGiveTheDefaultLevelAxes)
{
    AddScan(1, std::make_shared<SpectralScanData>(), std::make_shared<SpectralDataViewOptions>());
    ASSERT_NE(Show(), nullptr);
    // Scans without records leave no levels to scale by, so both plots fall back to -50 to 50.
    // Nothing was mismatched either, hence no message.
    Settle();
    for (Graph* graph : {view->GetSpectralGraph(), view->GetDeltaGraph()})
    {
        EXPECT_EQ(graph->GetYMin(), -50.0f);
        EXPECT_EQ(graph->GetYMax(), 50.0f);
    }
    EXPECT_TRUE(view->GetMessage(1).empty());
}

TEST_F(ComparisonViewTest, MapsAreComparedOnTheCommonBoundsEvenWhenOnlyOneScanHasThem)
{
    auto a = std::make_shared<SpatialScanData>();
    auto b = std::make_shared<SpatialScanData>();
    WriteMap(*a, test::BoardLevel);
    WriteMap(*b, FixedLevel);
    auto aOptions = test::BoardOptions();
    // Scan 1 loses its own bounds and must get them from scan 2 through the comparison. The size
    // checked below shows that it was then mapped over the whole board.
    aOptions->mapBounds.reset();
    AddScan(1, a, aOptions);
    AddScan(2, b, test::BoardOptions());
    ASSERT_NE(Show(), nullptr);
    Settle();
    const auto& records = view->GetScanRecords();
    const auto da = records.at(1).spatial->GetData();
    ASSERT_TRUE(da);
    EXPECT_EQ(da->size, (std::array<std::int32_t, 2>{test::kColumns, test::kRows}));
    const auto [low, high] = view->GetSpatialGraph()->GetValueRange();
    EXPECT_NEAR(low, 0.0f, 1e-3f);
    // The largest drop is at the first emitter's cell (12, 9): about -45 dBm before and -70 after,
    // which makes 25 dB. Where the boards agree the difference is 0, the low end.
    EXPECT_NEAR(high, 25.0f, 0.5f);
    // The view writes the scans' common cell size back into the comparison's options, and the text
    // field follows it.
    EXPECT_EQ(options->cellSize, test::kCell);
    EXPECT_EQ(window->GetOptionControls().cellSize->GetValue(), "7.5");
    EXPECT_EQ(options->scannerGridLayout, ScannerGridLayout::Standard);

    const auto image = view->RenderToImage(2, {1200, 600}, 1);
    ASSERT_TRUE(image);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", *image, "comparison_view_spatial_delta");
}

TEST_F(ComparisonViewTest, MapsWithDifferentCellSizesAreNotCompared)
{
    auto a = std::make_shared<SpatialScanData>();
    auto b = std::make_shared<SpatialScanData>();
    WriteMap(*a, test::BoardLevel);
    WriteMap(*b, FixedLevel);
    AddScan(1, a, test::BoardOptions());
    auto coarse = test::BoardOptions();
    // Cells of 15 against 7.5: the two maps share no grid on which cells could be subtracted.
    coarse->cellSize = 2 * test::kCell;
    AddScan(2, b, coarse);
    ASSERT_NE(Show(), nullptr);
    Settle();
    // The processors never got bounds, so they have nothing to show.
    EXPECT_FALSE(view->GetScanRecords().at(1).spatial->GetData());
    EXPECT_TRUE(view->GetMessage(2).empty());
}

TEST_F(ComparisonViewTest, ReportPartsHaveTheirSizesAndOtherPartsNone)
{
    AddSpectral(1, {ClockSpectrum(-40)});
    AddSpectral(2, {ClockSpectrum(-45)});
    ASSERT_NE(Show(), nullptr);
    view->WaitForDataAndUpdate();
    const struct
    {
        int part;
        int height;
    } parts[] = {{0, 300}, {1, 300}, {2, 600}};
    // The two spectral parts each get half of the height asked for, the map all of it: 300, 300
    // and 600 of 600.
    for (const auto& p : parts)
    {
        const auto image = view->RenderToImage(p.part, {1200, 600}, 1);
        ASSERT_TRUE(image) << p.part;
        EXPECT_EQ(image->GetWidth(), 1200) << p.part;
        EXPECT_EQ(image->GetHeight(), p.height) << p.part;
    }
    EXPECT_FALSE(view->RenderToImage(3, {1200, 600}, 1));
    EXPECT_FALSE(view->RenderToImage(-1, {1200, 600}, 1));

    std::vector<std::pair<int, int>> copied;
    const auto oldSink = Clipboard::SetImageSink(
        [&](const Image& image) { copied.emplace_back(image.GetWidth(), image.GetHeight()); });
    // No upper limit is needed: the copy returns false for the first part that does not exist,
    // here 3, and that ends the loop. A report can go through the parts in the same way.
    for (int part = 0;; ++part)
        if (!view->CopyImageToClipboard(part, {1200, 600}))
            break;
    // The sink refers to the local `copied`, so the old one must be back before the test ends.
    Clipboard::SetImageSink(oldSink);
    EXPECT_EQ(copied, (std::vector<std::pair<int, int>>{{1200, 300}, {1200, 300}, {1200, 600}}));
}

TEST_F(ComparisonViewTest, BurstOfPassesGivesOneComparison)
{
    AddSpectral(1, {ClockSpectrum(-40)});
    AddSpectral(2, {ClockSpectrum(-45)});
    ASSERT_NE(Show(), nullptr);
    Settle();
    const auto before = view->GetSpectralComparisonCount();
    const auto& records = view->GetScanRecords();
    // Passes ending on the processors' threads while the GUI is busy.
    std::thread burst([&] {
        // 400 signals are raised while this thread waits in join and handles no events. They must
        // all merge into one pending comparison instead of queueing one each.
        for (int i = 0; i < 200; ++i)
        {
            records.at(1).spectral->dataReady();
            records.at(2).spectral->dataReady();
        }
    });
    burst.join();
    ASSERT_TRUE(PumpUntil([&] { return view->GetSpectralComparisonCount() > before; }));
    ASSERT_TRUE(PumpUntil([&] { return !view->IsComparisonPending(); }));
    // One more round of events gives a surplus comparison the chance to run, so the exact count
    // below would show it.
    Pump();
    EXPECT_EQ(view->GetSpectralComparisonCount(), before + 1);
}

TEST_F(ComparisonViewTest, MenusWriteTheOptionsAndAFailingClipboardShowsTheErrorBox)
{
    AddSpectral(1, {ClockSpectrum(-40)});
    AddSpectral(2, {ClockSpectrum(-45)});
    ASSERT_NE(Show(), nullptr);
    Settle();
    EXPECT_FALSE(view->IsMenuCommandEnabled(ComparisonView::RemoveSpectralSelectionId));
    ASSERT_TRUE(view->GetSpectralGraph()->SelectFrequency(96.0f));
    // The graph's selection is stored into the options by hand here, as no mouse event does it.
    // The delta plot has a selection of its own, so its command stays disabled.
    view->GetSpectralGraph()->StoreState(options.get());
    EXPECT_TRUE(view->IsMenuCommandEnabled(ComparisonView::RemoveSpectralSelectionId));
    EXPECT_FALSE(view->IsMenuCommandEnabled(ComparisonView::RemoveDeltaSelectionId));
    view->RunMenuCommand(ComparisonView::RemoveSpectralSelectionId);
    EXPECT_FALSE(options->frequencySelected);
    EXPECT_FALSE(view->GetSpectralGraph()->HasSelection());

    options->differenceSpectrum.manualFrequencyRange = true;
    view->RunMenuCommand(ComparisonView::ResetDeltaScaleId);
    EXPECT_FALSE(options->differenceSpectrum.manualFrequencyRange);
    EXPECT_TRUE(view->GetDeltaGraph()->IsRegionCleared());

    std::vector<std::string> boxes;
    const auto oldBox = SetViewErrorBox([&](wxWindow*, const std::string& message) { boxes.push_back(message); });
    // The exception must be caught inside the menu command and end up in the error box; if it got
    // out of RunMenuCommand, the test would fail here.
    const auto oldSink =
        Clipboard::SetImageSink([](const Image&) { throw Error("the clipboard is held by another program"); });
    for (int id : {ComparisonView::CopySpectralImageId, ComparisonView::CopyDeltaImageId,
                   ComparisonView::CopySpatialImageId})
        view->RunMenuCommand(id);
    // Both hooks are put back before the first assertion, because a failed ASSERT leaves the test
    // at once and the box handler refers to the local `boxes`.
    Clipboard::SetImageSink(oldSink);
    SetViewErrorBox(oldBox);
    // One box for each command. The map's copy reaches the clipboard too, although neither scan
    // has a map.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[2].find("the clipboard is held by another program"), std::string::npos);
}

TEST_F(ComparisonViewTest, EntryWithComparisonOptionsGetsAnEmptyComparisonView)
{
    // The options' type alone asks for a comparison view: the data is a plain sweep. No comparison
    // was set, so there are no scans to record.
    window->SetScanDataEntry(std::make_shared<ScanDataEntry>(
        ScanDataEntry{std::make_shared<VnaSweepScanData>(), std::make_shared<ComparisonDataViewOptions>()}));
    ASSERT_EQ(window->GetViews().size(), 1u);
    auto* shown = dynamic_cast<ComparisonView*>(window->GetViews()[0]);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->GetScanRecords().empty());
}

TEST_F(ComparisonViewTest, TwoSpectralScansPicture)
{
    AddSpectral(1, {ClockSpectrum(-40), ClockSpectrum(-48)});
    AddSpectral(2, {ClockSpectrum(-52)});
    ASSERT_NE(Show(), nullptr);
    Settle();
    const auto spectra = view->RenderToImage(0, {1200, 600}, 1);
    const auto delta = view->RenderToImage(1, {1200, 600}, 1);
    ASSERT_TRUE(spectra && delta);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", *spectra, "comparison_view_spectra");
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", *delta, "comparison_view_spectral_delta");
    EXPECT_EQ(view->GetDeltaGraph()->GetTraces().at(2).name, "#1-#2");
    // Scan 1 holds two spectra and the comparison uses the higher one: -40 - (-52) = 12. With the
    // later one, -48, the result would be 4.
    EXPECT_FLOAT_EQ(view->GetDeltaGraph()->GetYMax(), 12.0f);
}

TEST_F(ComparisonViewTest, TwoCombinedScansPicture)
{
    auto a = std::make_shared<CombinedScanData>();
    auto b = std::make_shared<CombinedScanData>();
    WriteCombined(*a, test::BoardLevel);
    WriteCombined(*b, FixedLevel);
    AddScan(1, a, CombinedBoardOptions());
    AddScan(2, b, CombinedBoardOptions());
    options->heatMapOpacity = 0.9f;
    ASSERT_NE(Show(), nullptr);
    Settle();
    const auto& traces = view->GetDeltaGraph()->GetTraces();
    ASSERT_TRUE(traces.contains(2));
    // The strongest emitter fell from -45 to -60 dBm.
    EXPECT_NEAR(view->GetDeltaGraph()->GetYMax(), 15.0f, 0.5f);
    // The map compares cell with cell and finds 25 dB at (12, 9). The spectra compare each board's
    // strongest level wherever it is, so the second emitter's -60 dBm limits the drop above to 15
    // dB.
    EXPECT_NEAR(view->GetSpatialGraph()->GetValueRange().second, 25.0f, 0.5f);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", ScreenShot(), "comparison_view_combined_window");
}

} // namespace
} // namespace qel
