// The report's pictures of a scan view on the test display, at 100 % and
// (SCALE2) on a 200 % desktop: they are the same pictures on every desktop.
// RVL_SAVE_PICTURES=<folder> keeps them.
#include "GUI/Report/ReportPictures.h"

#include "App/Node/ComparisonData.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/ComparisonView.h"
#include "GUI/Views/PlotTestSupport.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/SpatialView.h"
#include "GUI/Views/SpectralView.h"
#include "GUI/Views/ViewTestSupport.h"
#include "ReportTestSupport.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Graphics/VerticalScaler/VerticalScaler.h"
#include "RVL/Image/Image.h"
#include "support/AtSourceRoot.h"
#include "support/SavePicture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

// How the entities of one picture were laid out when it was drawn.
struct Drawn
{
    Vector<float, 2> size;
    float scale = 0;
    float graphScale = 0;
    float fontPixels = 0;
    float scalerScale = 0;
};

std::string Describe(const Drawn& d)
{
    return fmt::format("{} x {} drawn at {}: graph at {}, font of {} px, colour scale at {}", d.size.x, d.size.y,
                       d.scale, d.graphScale, d.fontPixels, d.scalerScale);
}

bool SamePicture(const Image& a, const Image& b)
{
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() && a.GetChannels() == b.GetChannels() &&
           std::memcmp(a.GetData(), b.GetData(),
                       static_cast<std::size_t>(a.GetWidth()) * a.GetHeight() * a.GetChannels()) == 0;
}

class ReportPicturesTest : public test::GlWindowTest
{
protected:
    // Every picture the report takes of the window, the toolkit's events
    // handled between the steps, as in the report's dialog.
    static std::vector<Image> Take(ScanViewWindow& window)
    {
        std::vector<Image> pictures;
        ReportPictures steps(window);
        const bool done = PumpUntil(
            [&] {
                ReportPictures::Step step;
                while ((step = steps.Next([&](Image image) { pictures.push_back(std::move(image)); })) ==
                       ReportPictures::Step::Drawn)
                {
                }
                return step == ReportPictures::Step::Done;
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(done) << "the pictures were not all taken";
        return pictures;
    }

    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(context->MakeCurrentOnHost());
        font.emplace();
        Frame(800, 600);
        window = new ScanViewWindow(frame, nullptr);
        ShowFilling(*window);
    }

    void TearDown() override
    {
        GlWindowTest::TearDown();
        font.reset();
    }

    test::AtSourceRoot root;
    std::optional<test::MediumFontScope> font;
    ScanViewWindow* window = nullptr;
};

// A report made on a 200 % desktop had its pictures laid out at the
// window's scale of 2: margins, lines and text twice as large in a picture
// of the same size, the plot smaller. Every picture is laid out at 1, its
// text in the font of 16 pixels, and is the picture a twin window gives
// that never reached the screen (so never drew at the desktop's scale),
// before and after the window has drawn itself on the screen again.
TEST_F(ReportPicturesTest, PicturesAreLaidOutAsAtOneHundredPercentOnEveryDesktop)
{
    const std::shared_ptr<CombinedScanData> data = test::FinishedCombinedScan();
    window->SetScanDataEntry(
        std::make_shared<ScanDataEntry>(ScanDataEntry{data, std::make_shared<CombinedDataViewOptions>()}));
    Pump();
    ASSERT_EQ(window->GetViews().size(), 2u);
    auto* spectral = dynamic_cast<SpectralView*>(window->GetViews()[0]);
    auto* spatial = dynamic_cast<SpatialView*>(window->GetViews()[1]);
    ASSERT_NE(spectral, nullptr);
    ASSERT_NE(spatial, nullptr);

    // Every drawing of the two windows, the screen's among them.
    std::vector<Drawn> drawn;
    InteractiveWindow* spectrumWindow = spectral->GetInteractiveWindow();
    InteractiveWindow* mapWindow = spatial->GetInteractiveWindow();
    boost::signals2::scoped_connection spectrum = spectrumWindow->renderedSignal.connect([&](float scale) {
        const Graph& graph = *spectral->GetGraph();
        drawn.push_back({spectrumWindow->GetTree().GetRoot().size, scale, graph.GetDpiScale(),
                         graph.GetFont() ? graph.GetFont()->GetPixelSize() : 0, 1});
    });
    boost::signals2::scoped_connection map = mapWindow->renderedSignal.connect([&](float scale) {
        drawn.push_back({mapWindow->GetTree().GetRoot().size, scale, spatial->GetGraph()->GetDpiScale(), 16,
                         spatial->GetScaler()->GetDpiScale()});
    });
    const std::vector<Image> first = Take(*window);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].GetWidth(), 1200);
    EXPECT_EQ(first[0].GetHeight(), 300);
    EXPECT_EQ(first[1].GetWidth(), 1200);
    EXPECT_EQ(first[1].GetHeight(), 600);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", first[0], "report_spectrum");
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", first[1], "report_map");
    std::vector<Drawn> pictures;
    for (const Drawn& d : drawn)
        if (d.size.x == 1200 && (d.size.y == 300 || d.size.y == 600))
            pictures.push_back(d);
    ASSERT_EQ(pictures.size(), 2u);
    for (const Drawn& d : pictures)
    {
        EXPECT_EQ(d.scale, 1) << Describe(d);
        EXPECT_EQ(d.graphScale, 1) << Describe(d);
        EXPECT_EQ(d.fontPixels, 16) << Describe(d);
        EXPECT_EQ(d.scalerScale, 1) << Describe(d);
    }

    auto* hidden = new wxFrame(nullptr, wxID_ANY, "twin");
    hidden->SetClientSize(800, 600);
    auto* twin = new ScanViewWindow(hidden, nullptr);
    twin->SetScanDataEntry(
        std::make_shared<ScanDataEntry>(ScanDataEntry{data, std::make_shared<CombinedDataViewOptions>()}));
    const std::vector<Image> unshown = Take(*twin);
    hidden->Destroy();
    ASSERT_EQ(unshown.size(), 2u);
    EXPECT_TRUE(SamePicture(first[0], unshown[0]));
    EXPECT_TRUE(SamePicture(first[1], unshown[1]));

    // The screen's pictures in between, at the desktop's scale.
    drawn.clear();
    spectrumWindow->Refresh();
    mapWindow->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return drawn.size() >= 2; }));
    const std::vector<Image> again = Take(*window);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(SamePicture(again[0], unshown[0]));
    EXPECT_TRUE(SamePicture(again[1], unshown[1]));
}

// The pictures of a comparison were drawn at the window's scale on a 200 %
// desktop, as those of a scan once were. Its spectra, their differences
// and the map difference of two combined scans are each laid out at 1,
// the plots' text in the font of 16 pixels, at the sizes of a 100 % desktop.
TEST_F(ReportPicturesTest, AComparisonsPicturesAreLaidOutAsAtOneHundredPercentOnEveryDesktop)
{
    Project project;
    auto node = std::make_shared<SpatialNode>(project.GetRoot());
    project.GetRoot()->AddChild(node);
    auto comparison = std::make_shared<ComparisonData>();
    comparison->viewOptions = std::make_shared<ComparisonDataViewOptions>();
    for (const std::uint64_t id : {1u, 2u})
    {
        // Over the scans' 10 x 8 cells, so that their maps are compared.
        auto options = std::make_shared<CombinedDataViewOptions>();
        options->scannerGridLayout = ScannerGridLayout::Standard;
        options->cellSize = test::kCell;
        ViewBox bounds;
        bounds.maximum = {10 * test::kCell, 8 * test::kCell, 0.0f};
        options->mapBounds = bounds;
        node->GetEntries()[id] = std::make_shared<ScanDataEntry>(
            ScanDataEntry{test::FinishedCombinedScan(id == 1 ? 0.0f : -6.0f), std::move(options)});
        comparison->AddScanId(id);
    }
    window->SetNode(node);
    window->SetComparisonData(comparison);
    Pump();
    ASSERT_EQ(window->GetViews().size(), 1u);
    auto* view = dynamic_cast<ComparisonView*>(window->GetViews()[0]);
    ASSERT_NE(view, nullptr);

    // Every drawing of the three windows, the screen's among them.
    std::vector<Drawn> drawn;
    const auto plot = [&](InteractiveWindow* plotWindow, Graph* graph) {
        return plotWindow->renderedSignal.connect([&drawn, plotWindow, graph](float scale) {
            drawn.push_back({plotWindow->GetTree().GetRoot().size, scale, graph->GetDpiScale(),
                             graph->GetFont() ? graph->GetFont()->GetPixelSize() : 0, 1});
        });
    };
    boost::signals2::scoped_connection spectra = plot(view->GetSpectralWindow(), view->GetSpectralGraph());
    boost::signals2::scoped_connection deltas = plot(view->GetDeltaWindow(), view->GetDeltaGraph());
    boost::signals2::scoped_connection map = view->GetSpatialWindow()->renderedSignal.connect([&](float scale) {
        drawn.push_back({view->GetSpatialWindow()->GetTree().GetRoot().size, scale,
                         view->GetSpatialGraph()->GetDpiScale(), 16, 1});
    });

    const std::vector<Image> pictures = Take(*window);
    ASSERT_EQ(pictures.size(), 3u);
    const char* names[] = {"report_comparison_spectra", "report_comparison_differences", "report_comparison_map"};
    const int heights[] = {300, 300, 600};
    for (std::size_t i = 0; i < pictures.size(); ++i)
    {
        EXPECT_EQ(pictures[i].GetWidth(), 1200) << names[i];
        EXPECT_EQ(pictures[i].GetHeight(), heights[i]) << names[i];
        test::SavePictureIfAsked("RVL_SAVE_PICTURES", pictures[i], names[i]);
    }
    std::vector<Drawn> taken;
    for (const Drawn& d : drawn)
        if (d.size.x == 1200 && (d.size.y == 300 || d.size.y == 600))
            taken.push_back(d);
    ASSERT_EQ(taken.size(), 3u);
    for (const Drawn& d : taken)
    {
        EXPECT_EQ(d.scale, 1) << Describe(d);
        EXPECT_EQ(d.graphScale, 1) << Describe(d);
        EXPECT_EQ(d.fontPixels, 16) << Describe(d);
    }
}

} // namespace
} // namespace qel
