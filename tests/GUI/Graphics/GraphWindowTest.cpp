// The spectrum graph hosted in an interactive window on the test display:
// the mouse reaches it through the window's routing, and its pictures are
// rendered as a report copies them. RVL_SAVE_PICTURES=<folder> keeps them
// to be looked at.
#include "GUI/Graphics/InteractiveWindow.h"

#include "HostedElementTest.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Image/Image.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qel {
namespace {

class GraphWindowTest : public test::HostedElementTest
{
protected:
    // A two-trace spectrum of 10,000 points with two markers, filling a
    // window of the spectral view's report size.
    void Build()
    {
        MakeWindow(1200, 300);
        // The application's medium font at 16 pixels.
        font = std::make_shared<Font>(test::AssetPath("fonts/segoeui.ttf"), 16);
        graph = new Graph();
        graph->SetFont(font);
        graph->SetTitle("Spectrum");
        graph->SetXLabel("Frequency");
        graph->SetXUnit("MHz");
        graph->SetYLabel("Level");
        graph->SetYUnit("dBm");
        graph->SetXMin(1);
        graph->SetXMax(1000);
        graph->SetYMin(-110);
        graph->SetYMax(-20);
        graph->ClearRegion(true);
        graph->AddTrace(0, "Composite", {1.0f, 0.8f, 0.0f, 1.0f});
        graph->AddTrace(1, "Selected cell", {0.3f, 0.8f, 1.0f, 1.0f});
        std::vector<float> a(10000), b(10000);
        for (int i = 0; i < 10000; ++i)
        {
            const double f = 1 + i * 0.0999;
            a[i] = static_cast<float>(-95 + 5 * std::sin(i * 0.37) + 40 * std::exp(-std::pow((f - 433) / 3, 2)) +
                                      25 * std::exp(-std::pow((f - 868) / 5, 2)));
            b[i] = a[i] - 12 + static_cast<float>(3 * std::cos(i * 0.11));
        }
        graph->SetTraceData(0, {1, 0.0999f, 10000}, a.data());
        graph->SetTraceData(1, {1, 0.0999f, 10000}, b.data());
        graph->AddMarker("433", {433, -55}, {1, 0, 0, 1});
        graph->AddMarker("868", {868, -70}, {1, 0, 0, 1});
        ShowWith(graph);
    }

    Vector<float, 2> PixelOf(double frequency, double value) const
    {
        const PlotFrame f = graph->GetFrame();
        return f.ToPixel(f.DisplayX(frequency), value);
    }

    Graph* graph = nullptr;
    std::shared_ptr<Font> font;
};

TEST_F(GraphWindowTest, SpectrumWithMarkersSelectionAndHoverLabelLinearAndLogarithmic)
{
    Build();
    for (const bool logScale : {false, true})
    {
        SCOPED_TRACE(logScale);
        graph->SetLogScale(logScale);
        window->RenderToImage({1200, 300}, 1);
        // A click on the 433 MHz peak selects it, then the mouse rests on
        // the 868 MHz peak.
        int selections = 0;
        boost::signals2::scoped_connection selected = graph->selectionChangedSignal.connect([&] { ++selections; });
        Mouse(wxEVT_MOTION, PixelOf(433.4, -55));
        Mouse(wxEVT_LEFT_DOWN, PixelOf(433.4, -55));
        Mouse(wxEVT_LEFT_UP, PixelOf(433.4, -55));
        EXPECT_EQ(selections, 1);
        PickedSample s;
        ASSERT_TRUE(graph->GetSelection(s));
        EXPECT_NEAR(s.sampling.FrequencyAt(s.index), 433.4, logScale ? 4 : 1);
        graph->SetPeakTracking(true);
        Mouse(wxEVT_MOTION, PixelOf(868, -70));
        ASSERT_TRUE(graph->GetHover(s));
        // One pixel spans about 6 MHz there on the logarithmic scale.
        EXPECT_NEAR(s.sampling.FrequencyAt(s.index), 868, logScale ? 8 : 1);

        const Image image = window->RenderToImage({1200, 300}, 1);
        test::SavePictureIfAsked("RVL_SAVE_PICTURES", image, logScale ? "graph_window_log" : "graph_window_linear");
        // With peak tracking on the label reads the hover: its box stands
        // right of the 868 MHz line.
        const auto box = graph->BuildOverlayNow([&](std::string_view t) { return font->MeasureText(t); }).box;
        ASSERT_TRUE(box);
        EXPECT_GT(box->x, PixelOf(868, -70).x);
        const int c = image.GetChannels();
        const std::uint8_t* p =
            image.GetData() + (static_cast<std::size_t>(box->y - 1) * image.GetWidth() + int(box->x + 10)) * c;
        EXPECT_NEAR(p[1], 120, 3);
        EXPECT_NEAR(p[2], 170, 3);
        graph->SetPeakTracking(false);
        graph->ClearSelection();
    }
}

} // namespace
} // namespace qel
