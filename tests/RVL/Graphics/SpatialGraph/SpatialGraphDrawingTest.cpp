// The spatial map drawn through the drawing state into an off-screen canvas
// on the headless context and read back pixel by pixel. Setting
// RVL_GRAPH_PICTURES to a folder saves the pictures as PNG files.
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/Overlay.h"
#include "RVL/Graphics/DrawingTarget.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Graphics/TextBox.h"
#include "RVL/Image/Image.h"
#include "support/AtSourceRoot.h"
#include "support/GlContext.h"
#include "support/LogCapture.h"
#include "support/SavePicture.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::AtSourceRoot;
using test::PixelAt;
using test::Rgba;

// Marks a cell without a value, which has to stay out of the colour range and let the grid show
// through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kWidth = 840, kHeight = 640;

void SavePicture(const Image& image, const std::string& name)
{
    test::SavePictureIfAsked("RVL_GRAPH_PICTURES", image, name);
}

// Adds nothing of its own; the tests set the inherited fields directly and pass the object to
// ApplyOptions.
class Options : public ISpatialDataViewOptions
{
};

// A board picture: a green rectangle, or a drawing that fails as a picture
// beyond the card's texture limit would.
class TestOverlay final : public Overlay
{
public:
    // The copy carries its own counter and failure flag, so draws of a clone are not counted on
    // the original.
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<TestOverlay>(*this); }
    std::string_view TypeTag() const override { return "TestOv"; }
    void Draw(std::array<float, 2> position, float, std::array<float, 2> size) override
    {
        // Counted before the throw, so failed attempts are included in the number the test
        // compares.
        ++draws;
        if (fails)
            throw std::runtime_error("picture too large");
        Graphics::SetColor(0, 1, 0, 1);
        Graphics::FillRect({position[0], position[1]}, {size[0], size[1]});
    }
    bool fails = false;
    int draws = 0;
};

// Holds one graph set up for the 42 x 29 grid and draws it on a canvas of the same size. Many
// tests first draw the bare grid, then the same graph with data, and compare single cells of the
// two pictures.
class SpatialGraphDrawingTest : public test::DrawingTest
{
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        m_graph = std::make_unique<SpatialGraph>();
        m_graph->SetSize({kWidth, kHeight});
        m_graph->SetScannerKind(ScannerGrid::kGridScanner);
        // Without interpolation the pixel at a cell's centre shows that cell's value alone, not a
        // blend with its neighbours.
        m_graph->SetInterpolation(false);
    }

    void TearDown() override
    {
        // The graph goes before the base class cleans up. Left to the destructor, it would outlive
        // TearDown and release its GL objects after that.
        m_graph.reset();
        DrawingTest::TearDown();
    }

    Image DrawGraph()
    {
        Begin(kWidth, kHeight);
        m_graph->Draw();
        return Finish();
    }

    // The 42 x 29 grid of the grid scanner, one value per cell.
    std::vector<float> Values(float fill) { return std::vector<float>(42 * 29, fill); }

    // Adding 0.5 moves from the cell's corner to its middle: cell (3, 3) is looked up at (3.5,
    // 3.5). The result is cut to whole pixels.
    Vector<int, 2> CentrePixel(Vector<int, 2> cell)
    {
        const auto p = m_graph->GetGrid().CellToPixelF({cell.x + 0.5f, cell.y + 0.5f});
        return {int(p.x), int(p.y)};
    }

    // The cell is located with the grid as it is now, not as it was when the picture was drawn.
    // Comparing an earlier picture with a later one therefore needs the same size and layout for
    // both.
    Rgba At(const Image& image, Vector<int, 2> cell)
    {
        const auto p = CentrePixel(cell);
        return PixelAt(image, p.x, p.y);
    }

    // Declared before the graph, so it is set up first and destroyed last. The shader programs are
    // found relative to the working directory, as the test with missing programs shows.
    AtSourceRoot m_root;
    std::unique_ptr<SpatialGraph> m_graph;
};

TEST_F(SpatialGraphDrawingTest, RampEndsAreBlueAndPinkAndNaNCellsShowTheGrid)
{
    const Image bare = DrawGraph();
    // No range is set here, so the data supplies it: -80 to -20, with -50 for all other cells. The
    // NaN must not disturb either end.
    auto values = Values(-50);
    values[0] = kNaN;         // cell (0, 0)
    values[1] = -80;          // cell (1, 0): lowest
    values[2] = -20;          // cell (2, 0): highest
    m_graph->SetGridData({0, 0}, {42, 29}, 0.0075f, nullptr, values.data());
    ASSERT_TRUE(m_graph->HasHeatMapPrograms());
    const Image image = DrawGraph();
    SavePicture(image, "spatial_ramp_ends");

    EXPECT_EQ(At(image, {0, 0}), At(bare, {0, 0}));
    // A counter-check: if no heat map were drawn at all, the comparison for the NaN cell above
    // would pass as well.
    EXPECT_NE(At(image, {5, 5}), At(bare, {5, 5}));
    const Rgba low = At(image, {1, 0});
    EXPECT_LT(low[0], 10);
    EXPECT_LT(low[1], 10);
    EXPECT_GT(low[2], 245);
    const Rgba high = At(image, {2, 0});
    EXPECT_GT(high[0], 245);
    EXPECT_LT(high[1], 10);
    // The upper end is pink, about (255, 0, 128), with a little room for rounding.
    EXPECT_NEAR(high[2], 128, 3);
}

TEST_F(SpatialGraphDrawingTest, InterpolationLeavesNaNNeighboursOut)
{
    auto values = Values(kNaN);
    // Values are stored row by row, so x + y * 42 addresses cells (5, 5) and (6, 5). Every other
    // cell is NaN, including the whole of row 6 below them.
    values[5 + 5 * 42] = -10;
    values[6 + 5 * 42] = -10;
    // A fixed range puts -10 at (-10 + 100) / 100 = 0.9 of it, away from both ends.
    m_graph->SetValueRange(-100, 0);
    m_graph->SetInterpolation(true);
    m_graph->SetGridData({0, 0}, {42, 29}, 0.0075f, nullptr, values.data());
    const Image image = DrawGraph();
    // Between two equal cells, next to NaN ones, the colour stays the cells'
    // own: a NaN neighbour neither darkens nor blanks it.
    const auto a = m_graph->GetGrid().CellToPixelF({5.9f, 5.9f});
    // The first point lies 0.4 of a cell from this centre along both axes. A plain bilinear blend
    // would give row 6, which is all NaN, 0.4 of the weight there, while here the cell's own value
    // counts alone.
    const auto b = m_graph->GetGrid().CellToPixelF({5.5f, 5.5f});
    EXPECT_EQ(PixelAt(image, int(a.x), int(a.y)), PixelAt(image, int(b.x), int(b.y)));
}

TEST_F(SpatialGraphDrawingTest, HiddenGridTakesPlainColoursAndShowingRestoresThem)
{
    DrawGraph();
    auto& grid = m_graph->GetGrid();
    // These are copies, so they keep the original colours while the grid behind the reference
    // changes.
    const auto fill = grid.GetTileFillColor(), accent = grid.GetTileAccentColor(), line = grid.GetGridLineColor();
    Options options;
    options.scannerGridLayout = ScannerGridLayout::Standard;
    options.scannerGridShown = false;
    m_graph->ApplyOptions(&options);
    DrawGraph();
    // Hidden means fully transparent tiles, while lines and border stay visible in one plain
    // colour.
    EXPECT_EQ(grid.GetTileFillColor(), (Vector<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(grid.GetTileAccentColor(), (Vector<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(grid.GetGridLineColor(), (Vector<std::uint8_t, 4>{0, 120, 170, 255}));
    EXPECT_EQ(grid.GetBorderColor(), (Vector<std::uint8_t, 4>{0, 120, 170, 255}));
    // Applying the same options again keeps the grid hidden.
    m_graph->ApplyOptions(&options);
    DrawGraph();
    EXPECT_EQ(grid.GetTileFillColor(), (Vector<std::uint8_t, 4>{0, 0, 0, 0}));
    options.scannerGridShown = true;
    m_graph->ApplyOptions(&options);
    DrawGraph();
    // The hidden options were applied twice. Had the second call saved the plain colours as the
    // ones to restore, they would come back here instead of the originals.
    EXPECT_EQ(grid.GetTileFillColor(), fill);
    EXPECT_EQ(grid.GetTileAccentColor(), accent);
    EXPECT_EQ(grid.GetGridLineColor(), line);
}

TEST_F(SpatialGraphDrawingTest, NewSizeRecreatesTheTextureSameSizeOnlyUploads)
{
    auto values = Values(-30);
    m_graph->SetGridData({0, 0}, {42, 29}, 0.0075f, nullptr, values.data());
    const auto first = m_graph->GetValueTexture();
    values[0] = -60;
    m_graph->SetGridData({0, 0}, {42, 29}, 0.0075f, nullptr, values.data());
    // Only the values changed, so the same texture object has to be kept and refilled.
    EXPECT_EQ(m_graph->GetValueTexture(), first);
    // Twice the cells at half the step cover the same area: 84 * 0.00375 = 42 * 0.0075 = 0.315.
    // Passing no values is allowed, and the texture still takes the new size.
    m_graph->SetGridData({0, 0}, {84, 58}, 0.00375f, nullptr, nullptr);
    ASSERT_NE(m_graph->GetValueTexture(), first);
    EXPECT_EQ(m_graph->GetValueTexture()->GetSize(), (Vector<int, 2>{84, 58}));
}

TEST_F(SpatialGraphDrawingTest, LargerGridWithoutValuesLeavesTheNewCellsEmpty)
{
    const Image bare = DrawGraph();
    // All four values are equal, so the lowest and the highest coincide, and the cells must still
    // be coloured.
    std::vector<float> small(2 * 2, -40);
    m_graph->SetGridData({0, 0}, {2, 2}, 0.0075f, nullptr, small.data());
    // A larger grid without values must not read past the old four values.
    m_graph->SetGridData({0, 0}, {42, 29}, 0.0075f, nullptr, nullptr);
    const Image image = DrawGraph();
    // The old value of cell (0, 0) survives the change of size, while cells outside the old 2 x 2
    // block look like the bare grid, right up to the last one at (41, 28).
    EXPECT_NE(At(image, {0, 0}), At(bare, {0, 0}));
    EXPECT_EQ(At(image, {10, 10}), At(bare, {10, 10}));
    EXPECT_EQ(At(image, {41, 28}), At(bare, {41, 28}));
}

TEST_F(SpatialGraphDrawingTest, ZeroSizeAndClearedDataDrawTheGridAlone)
{
    const Image bare = DrawGraph();
    auto values = Values(-30);
    m_graph->SetGridData({0, 0}, {42, 29}, 0.0075f, nullptr, values.data());
    // Both corners belong to the region, so this selects the whole grid and gives the next step a
    // selection to drop.
    m_graph->SelectRegion({0, 0}, {41, 28});
    {
        test::LogCapture log;
        // One side of zero is enough. The call does not keep the old data: it logs the problem and
        // clears both texture and selection, even though values are passed.
        m_graph->SetGridData({0, 0}, {0, 5}, 0.0075f, nullptr, values.data());
        EXPECT_TRUE(log.Contains("Attempted to create spatial grid data with zero size"));
    }
    EXPECT_EQ(m_graph->GetValueTexture(), nullptr);
    EXPECT_FALSE(m_graph->GetSelectedRegion().has_value());
    const Image image = DrawGraph();
    EXPECT_EQ(At(image, {3, 3}), At(bare, {3, 3}));
}

TEST_F(SpatialGraphDrawingTest, TooltipOfClearedDataReadsNoData)
{
    DrawGraph();
    auto values = Values(-30);
    m_graph->SetGridDataUniform({0, 0}, {42, 29}, 0.0075f, 868.5f, values.data());
    const auto p = m_graph->GetGrid().CellToPixelF({3.5f, 3.5f});
    m_graph->OnMouseMove(p);
    // Joins the runs afresh on each call, so the second comparison sees the tooltip as it is after
    // the data was cleared.
    auto text = [&] {
        std::string joined;
        for (const auto& run : m_graph->GetTooltipRuns())
            joined += run.text;
        return joined;
    };
    // Columns are letters and rows count from 1, so cell (3, 3) reads D4. X is the one value
    // passed for the whole grid.
    EXPECT_EQ(text(), "Cell D4\nX: 868.5\nY: -30\n");
    m_graph->ClearGridData();
    // The text changes with the clearing itself, with no mouse move or draw in between.
    EXPECT_EQ(text(), "Cell D4\nNo data\n");
    // Drawing with the tooltip still open and no data behind it must get through without an
    // exception.
    DrawGraph();
}

// The hover tooltip opens where it is whole: beside a cell of the right
// column it opened to the right and lay under the colour scale that the
// view draws beside the map ("Cel / Fre / Am"); near the top it ran off the
// window; beside a cell of the lowest row it was pushed onto the window's
// lower edge. Inside the map, border included, clear of its lower edge, at
// every display scale, and clear of its own cell; in the map of a spatial
// view 1200 x 600 too.
TEST_F(SpatialGraphDrawingTest, TooltipOfAnEdgeCellLiesWholeInsideTheMap)
{
    auto values = Values(-30);
    m_graph->SetGridDataUniform({0, 0}, {42, 29}, 0.0075f, 868.5f, values.data());
    for (const Vector<float, 2> map : {Vector<float, 2>{kWidth, kHeight}, Vector<float, 2>{1152, 600}})
        for (const float scale : {1.0f, 2.0f})
        {
            // The map grows with the scale, so 840 x 640 becomes 1680 x 1280 at scale 2 and the
            // layout keeps its proportions.
            const Vector<float, 2> size{map.x * scale, map.y * scale};
            m_graph->SetDpiScale(scale);
            m_graph->SetSize(size);
            Begin(static_cast<int>(size.x), static_cast<int>(size.y));
            m_graph->Draw();
            Finish();
            // The cells lie in the corners and along the edges, where the tooltip has least room.
            // The last one, (20, 14), has space on all sides and shows the normal placement.
            for (const Vector<int, 2> cell : {Vector<int, 2>{41, 14}, Vector<int, 2>{41, 0}, Vector<int, 2>{0, 0},
                                              Vector<int, 2>{41, 28}, Vector<int, 2>{20, 28}, Vector<int, 2>{0, 28},
                                              Vector<int, 2>{20, 14}})
            {
                SCOPED_TRACE(testing::Message() << "cell " << cell.x << ", " << cell.y << " of a map " << map.x
                                                << " x " << map.y << " at scale " << scale);
                const auto centre = m_graph->GetGrid().CellToPixelF({cell.x + 0.5f, cell.y + 0.5f});
                m_graph->OnMouseMove(centre);
                ASSERT_TRUE(m_graph->IsHovering());
                Begin(static_cast<int>(size.x), static_cast<int>(size.y));
                m_graph->Draw();
                SavePicture(Finish(), fmt::format("spatial_tooltip_{}_{}_of_{}x{}_at_{}", cell.x, cell.y, map.x,
                                                  map.y, scale));

                const TextBox& box = m_graph->GetTooltip();
                // Position and size are taken without the border, so it is added on each side
                // before comparing with the map's edges.
                const float border = 2 * scale;
                const Vector<float, 2> at = box.GetPosition(), extent = box.GetSize();
                EXPECT_GE(at.x - border, 0);
                EXPECT_GE(at.y - border, 0);
                EXPECT_LE(at.x + extent.x + border, size.x);
                EXPECT_LT(at.y + extent.y + border, size.y) << "the box reaches the lower edge";
                ScannerGrid& grid = m_graph->GetGrid();
                // Half a cell's width, measured between two neighbouring corners. The box must
                // begin at or beyond the cell's right edge, or end at or before its left one.
                const float half = 0.5f * (grid.CellToPixelF({1, 0}).x - grid.CellToPixelF({0, 0}).x);
                EXPECT_TRUE(at.x >= centre.x + half || at.x + extent.x <= centre.x - half)
                    << "the box from " << at.x << " to " << at.x + extent.x << " covers the cell at " << centre.x;
                if (cell == Vector<int, 2>{20, 14})
                {
                    // The normal place is 32 to the right of the rounded-down centre and 16 above
                    // it, both times the scale: 64 and 32 at scale 2.
                    EXPECT_EQ(at,
                              (Vector<float, 2>{std::floor(centre.x) + 32 * scale, std::floor(centre.y) - 16 * scale}));
                }
                // Beside the lowest row it opens upwards, beside its cell.
                if (cell.y == 28)
                {
                    // The normal placement turned over: instead of its top lying 16 above the
                    // centre, the box's bottom lies 16 below it.
                    EXPECT_EQ(at.y + extent.y, std::floor(centre.y) + 16 * scale);
                }
            }
        }
}

TEST_F(SpatialGraphDrawingTest, OverlayLiesUnderItsPlacementAndAFailingOneIsLoggedOnce)
{
    auto overlay = std::make_shared<TestOverlay>();
    Options options;
    options.scannerGridLayout = ScannerGridLayout::Standard;
    options.overlay = overlay;
    options.overlayOpacity = 1.0f;
    // Ten cells in and five cells wide, so the picture covers columns 10 to 14. Cell 12 is in its
    // middle and cell 16 is just outside.
    options.overlayPlacement.position = {0.0075f * 10, 0.0075f * 10, 0};
    options.overlayPlacement.size = {0.0075f * 5, 0.0075f * 5, 0};
    m_graph->ApplyOptions(&options);
    Image image = DrawGraph();
    EXPECT_EQ(At(image, {12, 12}), (Rgba{0, 255, 0, 255}));
    EXPECT_NE(At(image, {16, 12}), (Rgba{0, 255, 0, 255}));

    overlay->fails = true;
    test::LogCapture log;
    DrawGraph();
    DrawGraph();
    // One good draw and two failed ones. A failing overlay is tried again on each draw, and only
    // its message is limited to one.
    EXPECT_EQ(overlay->draws, 3);
    EXPECT_EQ(log.Count("picture too large"), 1u) << log.Text();

    // The project deleting the overlay simply stops its drawing.
    overlay.reset();
    // This drops the test's last reference. ApplyOptions is not called again, so the graph has to
    // notice by itself that the overlay is gone and must not keep it alive.
    options.overlay.reset();
    image = DrawGraph();
    EXPECT_NE(At(image, {12, 12}), (Rgba{0, 255, 0, 255}));
}

TEST_F(SpatialGraphDrawingTest, MissingProgramsAreLoggedOnceAndTheGridStillDraws)
{
    SpatialGraph graph;
    graph.SetSize({kWidth, kHeight});
    graph.SetScannerKind(ScannerGrid::kGridScanner);
    auto values = Values(-30);
    graph.SetGridData({0, 0}, {42, 29}, 0.0075f, nullptr, values.data());
    test::TempDir empty;
    const auto previous = std::filesystem::current_path();
    // The programs are looked up from the working directory, so an empty folder makes loading them
    // fail.
    std::filesystem::current_path(empty.Path());
    test::LogCapture log;
    // Switching from 2D to 3D and back gives three draws, and a failed load must not be reported
    // again in any of them.
    for (const bool view3D : {false, true, false})
    {
        Options options;
        options.scannerGridLayout = ScannerGridLayout::Standard;
        options.view3D = view3D ? 1 : 0;
        graph.ApplyOptions(&options);
        Begin(kWidth, kHeight);
        EXPECT_NO_THROW(graph.Draw());
        Finish();
    }
    // Reached even if a draw threw, because EXPECT_NO_THROW catches the exception. Otherwise later
    // relative paths would still start in the empty folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(log.Count("Failed to load spatial view shader: "), 1u) << log.Text();
    EXPECT_FALSE(graph.HasHeatMapPrograms());
}

TEST_F(SpatialGraphDrawingTest, KindZeroDrawsNothing)
{
    // No scanner kind is set on this graph, so the canvas must keep its opaque black background.
    SpatialGraph idle;
    idle.SetSize({kWidth, kHeight});
    Begin(kWidth, kHeight);
    idle.Draw();
    const Image image = Finish();
    EXPECT_EQ(PixelAt(image, kWidth / 2, kHeight / 2), (Rgba{0, 0, 0, 255}));
}

TEST_F(SpatialGraphDrawingTest, ThreeDSurfaceKeepsTheDepthMaskAndFollowsTheLattice)
{
    Options options;
    options.scannerGridLayout = ScannerGridLayout::Standard;
    options.view3D = 1;
    m_graph->ApplyOptions(&options);
    auto values = Values(-50);
    values[0] = kNaN;
    m_graph->SetGridData({0, 0}, {42, 29}, 0.0075f, nullptr, values.data());
    for (const float opacity : {1.0f, 0.5f})
    {
        options.heatMapOpacity = opacity;
        m_graph->ApplyOptions(&options);
        GLboolean before = GL_FALSE;
        // Sets a known state first, so a draw that switches depth writing off and forgets to
        // restore it is caught.
        glDepthMask(GL_TRUE);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &before);
        const Image image = DrawGraph();
        SavePicture(image, opacity == 1.0f ? "spatial_3d_opaque" : "spatial_3d_translucent");
        GLboolean after = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &after);
        EXPECT_EQ(after, before) << opacity;
        // Starts as true, so the check fails if the query writes nothing. The depth test has to be
        // off again after the 3D draw.
        GLboolean depthTest = GL_TRUE;
        glGetBooleanv(GL_DEPTH_TEST, &depthTest);
        EXPECT_EQ(depthTest, GL_FALSE);
    }
    const auto& mesh = m_graph->GetSurfaceMesh();
    ASSERT_NE(mesh, nullptr);
    // The surface has twice the grid's cells each way, 84 x 58, with 8 triangles of 3 indices for
    // each: 116928 in all. The NaN cell does not lower the count.
    EXPECT_EQ(mesh->GetDrawCount(), 84u * 58u * 8u * 3u);
    // Each of those cells is halved again along both sides, which gives 2 * 84 + 1 = 169 by 2 * 58
    // + 1 = 117 points.
    EXPECT_EQ(mesh->GetVertexCapacity(), 169u * 117u);
    EXPECT_TRUE(test::GlTest::TakeGlErrors().empty());
}

TEST_F(SpatialGraphDrawingTest, TranslucentSurfaceWritesNoDepth)
{
    Options options;
    options.scannerGridLayout = ScannerGridLayout::Standard;
    options.view3D = 1;
    auto values = Values(-1);
    // With this range, -1 lies at 0.99 of it, so the surface is lifted almost as far as it goes
    // and stands clear of the grid.
    m_graph->SetValueRange(-100, 0);
    m_graph->SetGridData({0, 0}, {42, 29}, 0.0075f, nullptr, values.data());
    float depth[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        options.heatMapOpacity = i == 0 ? 1.0f : 0.5f;
        m_graph->ApplyOptions(&options);
        Begin(kWidth, kHeight);
        // Each pass starts from cleared depth; otherwise the opaque pass would leave its nearer
        // values behind for the translucent one.
        Graphics::ClearDepth();
        m_graph->Draw();
        // Sends out the queued drawing, so that the depth read next, while the canvas is still
        // open, includes it.
        Graphics::Flush();
        // The middle of the picture looks at the lifted surface over the
        // grid's middle.
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth[i]);
        Finish();
    }
    // Opaque, the surface 30 mm above the grid is nearest; translucent, only
    // the grid below it wrote depth.
    EXPECT_LT(depth[0], depth[1]);
    // Something nearer than the cleared depth was written, so the translucent result comes from
    // the grid and not from an empty buffer.
    EXPECT_LT(depth[1], 1.0f);
}

} // namespace
} // namespace qel
