// The graph drawn through the drawing state into an off-screen canvas on
// the headless context, read back pixel by pixel. Setting
// RVL_GRAPH_PICTURES to a folder saves the pictures as PNG files.
#include "RVL/Graphics/DrawingTarget.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Graphics/MediumFont.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Image/Image.h"
#include "support/AtSourceRoot.h"
#include "support/GlContext.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::AtSourceRoot;
using test::PixelAt;
using test::Rgba;

constexpr Vector<float, 4> kRed{1, 0, 0, 1};
constexpr Vector<float, 4> kGreen{0, 1, 0, 1};
constexpr int kWidth = 800, kHeight = 400;

void SavePicture(const Image& image, const std::string& name)
{
    test::SavePictureIfAsked("RVL_GRAPH_PICTURES", image, name);
}

class GraphDrawingTest : public test::DrawingTest
{
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        m_graph = std::make_unique<Graph>();
        m_graph->SetSize({kWidth, kHeight});
        m_graph->SetXMin(0);
        m_graph->SetXMax(600);
        m_graph->SetYMin(0);
        m_graph->SetYMax(100);
    }

    void TearDown() override
    {
        m_graph.reset();
        DrawingTest::TearDown();
    }

    void Flat(std::int32_t id, Vector<float, 4> colour, float value, float start = 0)
    {
        m_graph->AddTrace(id, "trace", colour);
        std::vector<float> values(601, value);
        m_graph->SetTraceData(id, {start, 1, 601}, values.data());
    }

    Image DrawGraph()
    {
        const auto size = m_graph->GetSize();
        Begin(int(size.x), int(size.y));
        m_graph->Draw();
        return Finish();
    }

    // The pixel of the line in the column of display x: the one farthest
    // from the panel colour within two rows of where the value maps.
    Rgba LineAt(const Image& image, double displayX, double value) const
    {
        const auto p = m_graph->GetFrame().ToPixel(displayX, value);
        Rgba best{0, 0, 64, 255};
        int bestDistance = 0;
        for (int y = int(p.y) - 2; y <= int(p.y) + 2; ++y)
        {
            const Rgba c = PixelAt(image, int(p.x), y);
            const int d = c[0] + c[1] + std::abs(c[2] - 64);
            if (d > bestDistance)
            {
                bestDistance = d;
                best = c;
            }
        }
        return best;
    }

    std::unique_ptr<Graph> m_graph;
};

TEST_F(GraphDrawingTest, LowerTraceIdIsDrawnOnTop)
{
    Flat(0, kRed, 50);
    Flat(1, kGreen, 50);
    const Image image = DrawGraph();
    SavePicture(image, "graph_overlapping_traces");
    for (const double x : {100.0, 300.0, 500.0})
    {
        const Rgba c = LineAt(image, x, 50);
        EXPECT_GT(c[0], 150) << x;
        EXPECT_LT(c[1], 60) << x;
    }
    // Nothing red away from the line.
    EXPECT_LT(LineAt(image, 300, 75)[0], 60);
}

TEST_F(GraphDrawingTest, HeatMapProgramIsBuiltOnceColoursByValueAndIsDroppedAtModeZero)
{
    m_graph->SetYMin(-50);
    m_graph->SetYMax(50);
    Flat(0, kRed, 0);
    {
        AtSourceRoot root;
        m_graph->SetTraceHeatmap(0, 1);
        const auto shader = m_graph->GetTraces().at(0).heatmapShader;
        ASSERT_TRUE(shader);
        m_graph->SetTraceHeatmap(0, 1);
        EXPECT_EQ(m_graph->GetTraces().at(0).heatmapShader, shader);
    }
    m_graph->SetHeatmapRange(0, 0, 100);
    Rgba c = LineAt(DrawGraph(), 300, 0);
    // The bottom of the range is the map's blue.
    EXPECT_GT(c[2], 150);
    EXPECT_LT(c[0], 60);
    EXPECT_LT(c[1], 60);

    m_graph->SetHeatmapRange(0, -100, 0);
    c = LineAt(DrawGraph(), 300, 0);
    // The top of the range is past red towards magenta.
    EXPECT_GT(c[0], 150);
    EXPECT_LT(c[1], 60);

    m_graph->SetTraceHeatmap(0, 0);
    EXPECT_FALSE(m_graph->GetTraces().at(0).heatmapShader);
    c = LineAt(DrawGraph(), 300, 0);
    EXPECT_GT(c[0], 150);
    EXPECT_LT(c[2], 110);
}

TEST_F(GraphDrawingTest, LogarithmicPlotFromZeroHertzShowsItsTrace)
{
    Flat(0, kRed, 50, 0);
    m_graph->SetLogScale(true);
    const Image image = DrawGraph();
    SavePicture(image, "graph_log_from_zero");
    EXPECT_EQ(m_graph->GetRegionStart(), 1);
    for (const double f : {2.0, 30.0, 500.0})
    {
        const Rgba c = LineAt(image, m_graph->GetFrame().DisplayX(f), 50);
        EXPECT_GT(c[0], 150) << f;
    }
}

TEST_F(GraphDrawingTest, LogarithmicAxisFromZeroHertzSettlesAfterOneRedraw)
{
    Flat(0, kRed, 50, 0);
    m_graph->SetLogScale(true);
    int redraws = 0;
    m_graph->redrawSignal.connect([&] { ++redraws; });
    // The first draw places the edges, the left one off 0 Hz, and asks for
    // one more; after that the picture is settled.
    DrawGraph();
    EXPECT_GT(redraws, 0);
    redraws = 0;
    for (int frame = 0; frame < 5; ++frame)
        DrawGraph();
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(m_graph->GetRegionStart(), 1);

    // New data of the same span changes the traces, not the axis.
    std::vector<float> values(601, 60.0f);
    m_graph->SetTraceData(0, {0, 1, 601}, values.data());
    DrawGraph();
    redraws = 0;
    for (int frame = 0; frame < 5; ++frame)
        DrawGraph();
    EXPECT_EQ(redraws, 0);
}

TEST_F(GraphDrawingTest, TraceMeshKeepsItsBufferWhileTheDataFitsAndSingleSamplesHaveNone)
{
    Flat(0, kRed, 50);
    DrawGraph();
    const auto mesh = m_graph->GetTraces().at(0).lineMesh;
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetDrawCount(), 1200u);
    std::vector<float> fewer(300, 20);
    m_graph->SetTraceData(0, {0, 2, 300}, fewer.data());
    DrawGraph();
    EXPECT_EQ(m_graph->GetTraces().at(0).lineMesh, mesh);
    EXPECT_EQ(mesh->GetDrawCount(), 598u);
    const float one = 10;
    m_graph->SetTraceData(0, {0, 1, 1}, &one);
    DrawGraph();
    EXPECT_FALSE(m_graph->GetTraces().at(0).lineMesh);
    EXPECT_TRUE(m_graph->SelectSample(0, 0));
}

TEST_F(GraphDrawingTest, SmallGraphDrawsNothing)
{
    Flat(0, kRed, 50);
    m_graph->SetSize({31, 300});
    const Image image = DrawGraph();
    EXPECT_TRUE(m_graph->IsAxesDirty());
    EXPECT_FALSE(m_graph->GetAxesMesh());
    EXPECT_TRUE(test::PixelNear(image, 10, 10, {0, 0, 0, 255}, 0));
}

// The application's medium font, as start-up names it, while it lives.
struct MediumFontFile
{
    MediumFontFile() { Graphics::SetMediumFontFile(test::AssetPath("fonts/segoeui.ttf")); }
    ~MediumFontFile() { Graphics::SetMediumFontFile({}); }
};

// The labels are as many logical pixels high at every scale the graph is
// drawn at: a picture at 100 % on a 200 % desktop (a report's) took the
// screen's font of twice the pixels. A font the caller sets stays.
TEST_F(GraphDrawingTest, GraphTakesTheMediumFontAtTheScaleItIsDrawnAt)
{
    MediumFontFile file;
    for (const float scale : {1.0f, 2.0f, 1.0f})
    {
        m_graph->SetDpiScale(scale);
        m_graph->SetSize({kWidth * scale, kHeight * scale});
        DrawGraph();
        ASSERT_TRUE(m_graph->GetFont());
        EXPECT_EQ(m_graph->GetFont()->GetPixelSize(), 16 * scale);
    }
    const auto own = std::make_shared<Font>(test::AssetPath("fonts/segoeui.ttf"), 20);
    m_graph->SetFont(own);
    m_graph->SetDpiScale(2);
    DrawGraph();
    EXPECT_EQ(m_graph->GetFont(), own);
}

// A picture to look at: a combined scan's spectrum over 1 to 1.3 MHz on an
// axis of 1 to 2 MHz, ticked at 1.1, 1.2 ... rather than 1.059, 1.118 ...,
// and from -90 to -30 dBm at the ladder's -90, -84, -78 ..., on both scales.
TEST_F(GraphDrawingTest, SpectrumOnAWiderAxisThanItsDataIsTickedOnRoundSteps)
{
    MediumFontFile file;
    for (const float scale : {1.0f, 2.0f})
    {
        m_graph = std::make_unique<Graph>();
        Graph& g = *m_graph;
        g.SetDpiScale(scale);
        g.SetSize({kWidth * scale, kHeight * scale});
        g.SetTitle("Spectral View");
        g.SetXLabel("Frequency");
        g.SetXUnit("MHz");
        g.SetYLabel("Amplitude");
        g.SetYUnit("dBm");
        g.SetXMin(1);
        g.SetXMax(1.3f);
        g.SetYMin(-90);
        g.SetYMax(-30);
        g.AddTrace(0, "Composite", {1.0f, 0.8f, 0.0f, 1.0f});
        std::vector<float> values(301);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(-80 + 40 * std::exp(-std::pow((double(i) - 150) / 20, 2)));
        g.SetTraceData(0, {1, 0.001f, 301}, values.data());
        g.ClearRegion(false);
        g.SetRegionStart(1);
        g.SetRegionEnd(2);
        const Image image = DrawGraph();
        SavePicture(image, scale == 1 ? "graph_axis_1_to_2_MHz_data_to_1.3" : "graph_axis_1_to_2_MHz_data_to_1.3_at_2");
        EXPECT_NEAR(g.GetLayout().xStep, 0.1, 1e-9);
        EXPECT_NEAR(g.GetLayout().yStep, 6, 1e-9);
        EXPECT_EQ(g.GetLayout().y0, -90);
        EXPECT_EQ(g.GetLayout().y1, -30);
    }
}

// A picture to look at: two traces of 10,000 points with markers, a
// selection and a hover label, on both scales, with the medium font.
TEST_F(GraphDrawingTest, SpectrumPictureWithMarkersSelectionAndHoverLabel)
{
    MediumFontFile file;
    m_graph = std::make_unique<Graph>();
    Graph& g = *m_graph;
    g.SetSize({1200, 300});
    g.SetTitle("Spectrum");
    g.SetXLabel("Frequency");
    g.SetXUnit("MHz");
    g.SetYLabel("Level");
    g.SetYUnit("dBm");
    g.SetXMin(0);
    g.SetXMax(1000);
    g.SetYMin(-110);
    g.SetYMax(-20);
    g.AddTrace(0, "Composite", {1.0f, 0.8f, 0.0f, 1.0f});
    g.AddTrace(1, "Selected cell", {0.3f, 0.8f, 1.0f, 1.0f});
    std::vector<float> a(10000), b(10000);
    for (int i = 0; i < 10000; ++i)
    {
        const double f = i * 0.1;
        a[i] = static_cast<float>(-95 + 6 * std::sin(i * 0.37) + 40 * std::exp(-std::pow((f - 433) / 3, 2)) +
                                  25 * std::exp(-std::pow((f - 868) / 5, 2)));
        b[i] = a[i] - 12 + static_cast<float>(3 * std::cos(i * 0.11));
    }
    g.SetTraceData(0, {0, 0.1f, 10000}, a.data());
    g.SetTraceData(1, {0, 0.1f, 10000}, b.data());
    g.AddMarker("433", {433, -55}, {1, 0, 0, 1});
    g.AddMarker("868", {868, -70}, {1, 0, 0, 1});
    DrawGraph();
    const std::shared_ptr<Font> font = g.GetFont();
    ASSERT_TRUE(font);
    ASSERT_TRUE(g.SelectPeak(400, 500));
    g.OnMouseMove(g.GetFrame().ToPixel(868, -70));
    Image image = DrawGraph();
    SavePicture(image, "graph_spectrum_linear");
    PickedSample hover;
    ASSERT_TRUE(g.GetHover(hover));
    EXPECT_EQ(hover.traceId, 0);
    const auto box = g.BuildOverlayNow([&](std::string_view t) { return font->MeasureText(t); }).box;
    ASSERT_TRUE(box);
    // Without peak tracking the label reads the selection: its frame lies
    // right of the selection line.
    PickedSample selection;
    ASSERT_TRUE(g.GetSelection(selection));
    EXPECT_EQ(box->x, std::floor(g.GetFrame().PixelX(selection.displayX) + 32));
    EXPECT_TRUE(test::PixelNear(image, int(box->x + box->width / 2), int(box->y) - 1, {0, 120, 170, 255}, 2));

    g.SetLogScale(true);
    g.SetXMin(1);
    // A picked sample's place on the logarithmic scale depends on the
    // visible range, which the next draw sets.
    DrawGraph();
    ASSERT_TRUE(g.SelectPeak(400, 500));
    g.OnMouseMove(g.GetFrame().ToPixel(g.GetFrame().DisplayX(868), -70));
    image = DrawGraph();
    SavePicture(image, "graph_spectrum_log");
    EXPECT_TRUE(g.HasSelection());
}

} // namespace
} // namespace qel
