// The spatial map hosted in an interactive window on the test display, over
// the grid scanner's 42 x 29 cells with a board picture beneath it, flat and
// turned into 3-D. RVL_SAVE_PICTURES=<folder> keeps the pictures.
#include "GUI/Graphics/InteractiveWindow.h"

#include "HostedElementTest.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/Overlay.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Image/Image.h"
#include "support/AtSourceRoot.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::AtSourceRoot;

// A board: dark green with two copper pads, drawn in the caller's colour.
class BoardPicture final : public Overlay
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<BoardPicture>(*this); }
    std::string_view TypeTag() const override { return "TestBoard"; }
    void Draw(std::array<float, 2> p, float, std::array<float, 2> s) override
    {
        const float alpha = Graphics::GetColor().w;
        Graphics::SetColor(0.05f, 0.35f, 0.1f, alpha);
        Graphics::FillRect({p[0], p[1]}, {s[0], s[1]});
        Graphics::SetColor(0.85f, 0.55f, 0.2f, alpha);
        Graphics::FillRect({p[0] + s[0] * 0.1f, p[1] + s[1] * 0.1f}, {s[0] * 0.2f, s[1] * 0.15f});
        Graphics::FillRect({p[0] + s[0] * 0.6f, p[1] + s[1] * 0.7f}, {s[0] * 0.3f, s[1] * 0.2f});
    }
};

class Options : public ISpatialDataViewOptions
{
};

class SpatialGraphWindowTest : public test::HostedElementTest
{
protected:
    void Build()
    {
        MakeWindow(1200, 600);
        graph = new SpatialGraph();
        options.scannerGridLayout = ScannerGridLayout::Standard;
        options.overlay = board;
        options.overlayPlacement.position = {0.03f, 0.0225f, 0};
        options.overlayPlacement.size = {0.24f, 0.15f, 0};
        options.heatMapOpacity = 0.7f;
        graph->ApplyOptions(&options);
        graph->SetFrequencyFormat("{:.1f} MHz");
        graph->SetValueFormat("{:.2f} dBm");
        // Two sources over the board, a few cells not yet measured.
        std::vector<float> values(42 * 29);
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 42; ++x)
            {
                const double a = std::hypot(x - 12.0, y - 9.0), b = std::hypot(x - 30.0, y - 20.0);
                values[x + y * 42] = static_cast<float>(-90 + 45 * std::exp(-a * a / 30) + 30 * std::exp(-b * b / 50));
            }
        for (int x = 36; x < 42; ++x)
            values[x + 28 * 42] = std::numeric_limits<float>::quiet_NaN();
        graph->SetGridDataUniform({0, 0}, {42, 29}, 0.0075f, 868.5f, values.data());
        graph->SetValueRange(-90, -40);
        ShowWith(graph);
    }

    AtSourceRoot root;
    std::shared_ptr<BoardPicture> board = std::make_shared<BoardPicture>();
    Options options;
    SpatialGraph* graph = nullptr;
};

TEST_F(SpatialGraphWindowTest, MapOverBoardFlatWithHoverAndSelectionThenIn3D)
{
    Build();
    window->RenderToImage({1200, 600}, 1);
    auto& grid = graph->GetGrid();
    const auto cell = grid.CellToPixelF({12.5f, 9.5f});
    const auto at = graph->GetPosition() + cell;
    Mouse(wxEVT_MOTION, at);
    Mouse(wxEVT_LEFT_DOWN, at);
    Mouse(wxEVT_LEFT_UP, at);
    EXPECT_EQ(graph->GetSelectedCell(), (Vector<int, 2>{12, 9}));
    Mouse(wxEVT_MOTION, graph->GetPosition() + grid.CellToPixelF({30.5f, 20.5f}));
    ASSERT_TRUE(graph->IsHovering());
    EXPECT_EQ(graph->GetHover().scannerCell, (Vector<int, 2>{30, 20}));
    const Image flat = window->RenderToImage({1200, 600}, 1);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", flat, "spatial_window_2d");

    options.view3D = 1;
    options.camera3D = {60 * 0.017453292f, 40 * 0.017453292f, 0.45f};
    graph->ApplyOptions(&options);
    const Image turned = window->RenderToImage({1200, 600}, 1);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", turned, "spatial_window_3d");
    // The strong source lies left of the board's middle on the flat map;
    // seen from this side it must stay left of the picture's middle, not
    // mirrored by the projection.
    double sumX = 0;
    int count = 0;
    const int c = turned.GetChannels();
    for (int y = 0; y < turned.GetHeight(); ++y)
        for (int x = 0; x < turned.GetWidth(); ++x)
        {
            const std::uint8_t* p = turned.GetData() + (static_cast<std::size_t>(y) * turned.GetWidth() + x) * c;
            if (p[0] > 200 && p[1] < 110 && p[2] < 110)
            {
                sumX += x;
                ++count;
            }
        }
    ASSERT_GT(count, 20);
    EXPECT_LT(sumX / count, 600);
    ASSERT_NE(graph->GetSurfaceMesh(), nullptr);
    EXPECT_EQ(graph->GetSurfaceMesh()->GetDrawCount(), 84u * 58u * 8u * 3u);
}

} // namespace
} // namespace qel
