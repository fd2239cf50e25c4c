// Every kind of scan view on the screen, as the X server shows it: each of
// its OpenGL windows shows its whole picture over the whole window. At a
// display scale of 2 (GDK_SCALE=2) the toolkit's sizes are logical pixels
// while the windows' framebuffers have twice as many each way; a viewport
// set in logical pixels drew every picture into the lower-left quarter of
// its window and left the rest black. The same test holds at both scales:
// the picture is read in the screen's pixels and judged by proportion.

#include "App/Node/ComparisonData.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/ComparisonView.h"
#include "GUI/Views/PlotDataView.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/VNASweepView.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Graphics/MediumFont.h"
#include "RVL/Graphics/ViewColours.h"
#include "RVL/Image/Image.h"
#include "ScanViewWindowFixture.h"
#include "ViewTestSupport.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {
// Apart from the other files of the program, which are compiled together.
namespace fills {

using namespace std::chrono_literals;

// A spectrum of `points` from 100 MHz in 1 MHz steps, with a carrier whose
// level follows the cell.
std::vector<float> CellSpectrum(int x, int y, std::size_t points = 101)
{
    std::vector<float> values(points);
    for (std::size_t i = 0; i < points; ++i)
        values[i] = static_cast<float>(-95.0 + 3.0 * std::sin(static_cast<double>(i) * 0.7 + x));
    values[points / 3] = test::BoardLevel(x, y);
    return values;
}

// Every board cell, from a writer thread as a scan task stores its records.
template <class Data>
void WriteBoard(Data& data)
{
    std::thread task([&] {
        for (int y = 0; y < test::kRows; ++y)
            for (int x = 0; x < test::kColumns; ++x)
                data.AddMeasurement(test::Record(CellSpectrum(x, y), (x + 0.5f) * test::kCell,
                                                 (y + 0.5f) * test::kCell, -1, 100e6, 1e6),
                                    RepeatingBehavior::PeakHold);
    });
    task.join();
}

// Five frequencies over a 20 x 14 cell sweep with a peak that moves.
void WriteSweep(VnaSweepScanData& data)
{
    constexpr std::uint64_t points = 5;
    constexpr int width = 20, height = 14;
    std::unique_lock lock(data.dataLock);
    data.startFrequency = 100e6;
    data.frequencyStep = 10e6;
    data.pointCount = points;
    data.gridOriginX = 2;
    data.gridOriginY = 3;
    data.gridWidth = width;
    data.gridHeight = height;
    data.cellSize = test::kCell;
    const std::size_t cells = static_cast<std::size_t>(width) * height;
    data.amplitudeMaps.assign(2 * points * cells, 0.0f);
    data.phaseMaps.assign(2 * points * cells, 0.0f);
    data.peakAmplitudes.assign(points, -std::numeric_limits<float>::infinity());
    for (int o = 0; o < 2; ++o)
        for (std::uint64_t n = 0; n < points; ++n)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const std::size_t i = (o * points + n) * cells + static_cast<std::size_t>(y * width + x);
                    const double cx = 6.0 + 2.0 * static_cast<double>(n), cy = 5.0 + 3.0 * o;
                    const float a = static_cast<float>(-70.0 + 45.0 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 12.0));
                    data.amplitudeMaps[i] = a;
                    data.phaseMaps[i] = static_cast<float>(std::remainder(20.0 * x + 15.0 * y, 360.0));
                    data.peakAmplitudes[n] = std::max(data.peakAmplitudes[n], a);
                }
}

std::shared_ptr<ScanDataEntry> Entry(std::shared_ptr<IScanData> data, std::shared_ptr<DataViewOptions> options)
{
    return std::make_shared<ScanDataEntry>(ScanDataEntry{std::move(data), std::move(options)});
}

template <class Options>
std::shared_ptr<Options> OnTheBoard(std::shared_ptr<Options> options)
{
    const auto board = test::BoardOptions();
    options->scannerGridLayout = board->scannerGridLayout;
    options->cellSize = board->cellSize;
    options->mapBounds = board->mapBounds;
    return options;
}

// The background gradient's colour, 0 to 255 a channel, at row `y` of a
// plot window `height` rows high.
std::array<float, 3> BackgroundAt(int y, int height)
{
    const float share = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    return {(kBackgroundTop.x + (kBackgroundBottom.x - kBackgroundTop.x) * share) * 255.0f,
            (kBackgroundTop.y + (kBackgroundBottom.y - kBackgroundTop.y) * share) * 255.0f,
            (kBackgroundTop.z + (kBackgroundBottom.z - kBackgroundTop.z) * share) * 255.0f};
}

const std::uint8_t* PixelAt(const Image& picture, int x, int y)
{
    return picture.GetData() + (static_cast<std::size_t>(y) * picture.GetWidth() + x) * 3;
}

float Distance(const std::uint8_t* pixel, const std::array<float, 3>& colour)
{
    float most = 0.0f;
    for (int c = 0; c < 3; ++c)
        most = std::max(most, std::abs(static_cast<float>(pixel[c]) - colour[c]));
    return most;
}

// Whether a plot window's picture, as the screen shows it, fills the
// window: the background gradient along its top row and down its right
// edge, where no view draws anything else, and the picture's own marks
// spread over the window.
::testing::AssertionResult FillsItsWindow(const Image& shot)
{
    const int width = shot.GetWidth();
    const int height = shot.GetHeight();
    if (width < 64 || height < 64)
        return ::testing::AssertionFailure() << "a picture of " << width << " x " << height;
    for (const auto& [x, y] : {std::pair{1, 1}, {width / 2, 1}, {width - 2, 1}, {width - 2, height / 2},
                               {width - 2, height - 2}})
    {
        const std::uint8_t* pixel = PixelAt(shot, x, y);
        if (Distance(pixel, BackgroundAt(y, height)) > 4.0f)
            return ::testing::AssertionFailure()
                   << "(" << int{pixel[0]} << "," << int{pixel[1]} << "," << int{pixel[2]} << ") at (" << x << ", "
                   << y << ") of " << width << " x " << height << " where the background should be";
    }
    return test::GlWindowTest::SpreadsOverTheWindow(
        shot, [height](const std::uint8_t* pixel, int y) { return Distance(pixel, BackgroundAt(y, height)) <= 40.0f; });
}

// Whether a window holds a frequency graph.
bool HoldsAGraph(const ElementTree::Object& object)
{
    if (dynamic_cast<Graph*>(object.GetEntity()) != nullptr)
        return true;
    const ElementTree::Sizer* sizer = object.GetSizer();
    return sizer != nullptr &&
           std::any_of(sizer->children.begin(), sizer->children.end(), [](auto& child) { return HoldsAGraph(child); });
}

// Whether no text of a graph runs over its window's right edge: a label laid
// out past it (the last frequency label beside no legend) shows cut there,
// and reads as another number. A graph's texts are white or a trace's
// colour, all with full red; nothing else it draws has any red.
::testing::AssertionResult NoTextRunsOverTheRightEdge(const Image& shot)
{
    const int width = shot.GetWidth();
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = width - 2; x < width; ++x)
            if (PixelAt(shot, x, y)[0] > 96)
                return ::testing::AssertionFailure() << "a text runs over the right edge at row " << y << " of "
                                                     << width << " x " << shot.GetHeight();
    return ::testing::AssertionSuccess();
}

// The shown OpenGL windows under `window`, in tree order.
void ShownPlotWindows(wxWindow* window, std::vector<InteractiveWindow*>& out)
{
    for (wxWindow* child : window->GetChildren())
    {
        if (!child->IsShown())
            continue;
        if (auto* plot = dynamic_cast<InteractiveWindow*>(child))
            out.push_back(plot);
        else
            ShownPlotWindows(child, out);
    }
}

struct ViewKind
{
    const char* name;
    // OpenGL windows the view shows.
    std::size_t windows;
};

void PrintTo(const ViewKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class OpenGLViewFillsItsWindowTest : public test::ScanViewWindowFixture, public ::testing::WithParamInterface<ViewKind>
{
protected:
    void SetUp() override
    {
        ScanViewWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Frame(1280, 720);
        ASSERT_TRUE(context->MakeCurrentOnHost());
        // The application's medium font, as start-up names it: the plots
        // take it at the screen's scale.
        Graphics::SetMediumFontFile(test::AssetPath("fonts/segoeui.ttf"));
        ShowScanViewWindow();
        node = std::make_shared<SpatialNode>(project.GetRoot());
        project.GetRoot()->AddChild(node);
        window->SetNode(node);
        Pump();
    }

    void TearDown() override
    {
        ScanViewWindowFixture::TearDown();
        Graphics::SetMediumFontFile({});
    }

    void Show(const std::string& kind)
    {
        if (kind == "spectral")
        {
            auto data = std::make_shared<SpectralScanData>();
            WriteBoard(*data);
            window->SetScanDataEntry(Entry(data, std::make_shared<SpectralDataViewOptions>()));
        }
        else if (kind == "spatial" || kind == "spatial3D")
        {
            auto data = std::make_shared<SpatialScanData>();
            test::WriteCells(*data, 0, test::kRows);
            auto options = test::BoardOptions();
            options->view3D = kind == "spatial3D" ? 1 : 0;
            window->SetScanDataEntry(Entry(data, options));
        }
        else if (kind == "combined")
        {
            auto data = std::make_shared<CombinedScanData>();
            WriteBoard(*data);
            window->SetScanDataEntry(Entry(data, OnTheBoard(std::make_shared<CombinedDataViewOptions>())));
        }
        else if (kind == "S21")
        {
            auto data = std::make_shared<VnaSweepScanData>();
            WriteSweep(*data);
            auto options = OnTheBoard(std::make_shared<VnaSweepDataViewOptions>());
            options->selectedFrequency = 120e6;
            options->frequencySelected = true;
            window->SetScanDataEntry(Entry(data, options));
        }
        else if (kind == "comparison")
        {
            for (std::uint64_t id : {1, 2})
            {
                auto data = std::make_shared<SpatialScanData>();
                test::WriteCells(*data, 0, test::kRows - static_cast<int>(id) * 5);
                node->GetEntries()[id] = Entry(data, test::BoardOptions());
                comparison->AddScanId(id);
            }
            comparison->viewOptions = OnTheBoard(std::make_shared<ComparisonDataViewOptions>());
            window->SetComparisonData(comparison);
        }
        for (BaseDataView* view : window->GetViews())
        {
            if (auto* plot = dynamic_cast<PlotDataView*>(view))
                plot->WaitForDataAndUpdate();
            else if (auto* compared = dynamic_cast<ComparisonView*>(view))
                compared->WaitForDataAndUpdate();
        }
    }

    test::AtSourceRoot root;
    Project project;
    std::shared_ptr<SpatialNode> node;
    std::shared_ptr<ComparisonData> comparison = std::make_shared<ComparisonData>();
};

TEST_P(OpenGLViewFillsItsWindowTest, EveryOpenGLWindowOfTheViewShowsItsWholePicture)
{
    const ViewKind kind = GetParam();
    Show(kind.name);
    ASSERT_FALSE(window->GetViews().empty());
    frame->Raise();

    // The pictures reach the screen in the toolkit's and the processors'
    // own time: read again until each shows whole, or time is up.
    std::vector<InteractiveWindow*> plots;
    std::vector<Image> shots;
    std::vector<::testing::AssertionResult> results;
    const bool whole = PumpUntil(
        [&] {
            plots.clear();
            ShownPlotWindows(window, plots);
            if (plots.size() < kind.windows)
                return false;
            shots.clear();
            results.clear();
            bool all = true;
            for (InteractiveWindow* plot : plots)
            {
                plot->Refresh(false);
                shots.push_back(ScreenPicture(*plot));
                results.push_back(FillsItsWindow(shots.back()));
                if (results.back() && HoldsAGraph(plot->GetTree().GetRoot()))
                    results.back() = NoTextRunsOverTheRightEdge(shots.back());
                all = all && results.back();
            }
            return all;
        },
        60s);
    ASSERT_GE(plots.size(), kind.windows) << "the view shows too few OpenGL windows";
    for (std::size_t i = 0; i < shots.size(); ++i)
    {
        test::SavePictureIfAsked("RVL_SAVE_PICTURES", shots[i],
                                 fmt::format("gl_view_{}_{}_scale{}", kind.name, i, Scale(*plots[i])));
        const wxSize client = plots[i]->GetClientSize();
        EXPECT_EQ(shots[i].GetWidth(), client.x * Scale(*plots[i]));
        EXPECT_TRUE(results[i]) << "window " << i << " of " << client.x << " x " << client.y;
    }
    EXPECT_TRUE(whole);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenGLViewFillsItsWindowTest,
                         ::testing::Values(ViewKind{"spectral", 1}, ViewKind{"spatial", 1}, ViewKind{"spatial3D", 1},
                                           ViewKind{"combined", 2}, ViewKind{"S21", 5}, ViewKind{"comparison", 3}),
                         [](const ::testing::TestParamInfo<ViewKind>& info) { return std::string(info.param.name); });

} // namespace fills
} // namespace
} // namespace qel
