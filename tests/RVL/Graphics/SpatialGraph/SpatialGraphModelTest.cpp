// The spatial map's arithmetic and its mouse handling, without OpenGL: the
// grid has no labels, so its layout needs no font.
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/Graphics/SpatialGraph/SpatialCameraView.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraphMath.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace qel {
namespace {

using spatial::Camera3D;

// NaN marks a data cell without a measurement: the data range leaves it out and the tooltip prints
// "No data" for it.
constexpr float kUnmeasured = std::numeric_limits<float>::quiet_NaN();

// Adds nothing, so a fresh object carries the interface's own defaults, among them no selected
// cell and no selected region.
class PlainOptions : public ISpatialDataViewOptions
{
};

// Joins the runs of a tooltip and drops their colours, so that one comparison covers the wording,
// the order and the line breaks. Colours have to be checked on the runs themselves.
std::string Joined(const std::vector<spatial::TextRun>& runs)
{
    std::string text;
    for (const auto& run : runs)
        text += run.text;
    return text;
}

TEST(SpatialGraphOptionsTest, StoredCellAndRegionReadBackAsTheSameCells)
{
    SpatialGraph graph;
    graph.SelectCell({3, 4});
    // The corners are given far one first on purpose: what is stored and read back below is
    // sorted, (2, 3) to (5, 7).
    graph.SelectRegion({5, 7}, {2, 3});
    PlainOptions options;
    graph.StoreOptions(&options);

    ASSERT_TRUE(options.selectedCell.has_value());
    // A cell is 7.5 mm wide and the options hold metres: column 3 runs from 3 * 0.0075 = 0.0225 to
    // 4 * 0.0075 = 0.03, row 4 from 0.03 to 0.0375.
    EXPECT_FLOAT_EQ(options.selectedCell->minimum[0], 0.0225f);
    EXPECT_FLOAT_EQ(options.selectedCell->maximum[0], 0.03f);
    EXPECT_FLOAT_EQ(options.selectedCell->minimum[1], 0.03f);
    EXPECT_FLOAT_EQ(options.selectedCell->maximum[1], 0.0375f);
    // A selection has no limits along the third axis, which is stored as minus to plus infinity.
    EXPECT_TRUE(std::isinf(options.selectedCell->minimum[2]) && options.selectedCell->minimum[2] < 0);
    EXPECT_TRUE(std::isinf(options.selectedCell->maximum[2]) && options.selectedCell->maximum[2] > 0);
    ASSERT_TRUE(options.selectedRegion.has_value());
    EXPECT_FLOAT_EQ(options.selectedRegion->minimum[0], 0.015f);
    EXPECT_FLOAT_EQ(options.selectedRegion->minimum[1], 0.0225f);
    // The maximum is the far edge of the last cell, not its start: (5 + 1) * 7.5 = 45 mm and (7 +
    // 1) * 7.5 = 60 mm. Reading it back has to take that one cell off again.
    EXPECT_FLOAT_EQ(options.selectedRegion->maximum[0], 0.045f);
    EXPECT_FLOAT_EQ(options.selectedRegion->maximum[1], 0.06f);

    // A second graph, so that the cells can come from the options alone and not from what the
    // first graph still remembers.
    SpatialGraph other;
    other.ApplyOptions(&options);
    EXPECT_EQ(other.GetSelectedCell(), (Vector<int, 2>{3, 4}));
    const auto region = other.GetSelectedRegion();
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(region->first, (Vector<int, 2>{2, 3}));
    EXPECT_EQ(region->second, (Vector<int, 2>{5, 7}));

    // Options without a selection clear both.
    PlainOptions empty;
    other.ApplyOptions(&empty);
    EXPECT_FALSE(other.GetSelectedCell().has_value());
    EXPECT_FALSE(other.GetSelectedRegion().has_value());
}

TEST(SpatialGraphOptionsTest, NegativeCellsAndRegionsSurviveTheRoundTrip)
{
    // Cell -38 starts at -38 * 0.0075 = -0.285 m, which a float cannot hold exactly. The way back
    // has to land on -38 all the same, and cell -1, from -7.5 mm to 0, must not be rounded towards
    // zero into cell 0.
    for (const Vector<int, 2> cell : {Vector<int, 2>{-38, -38}, Vector<int, 2>{-1, 0}, Vector<int, 2>{38, 37}})
    {
        SpatialGraph graph;
        graph.SelectCell(cell);
        graph.SelectRegion(cell, cell + Vector<int, 2>{3, 1});
        PlainOptions options;
        graph.StoreOptions(&options);
        SpatialGraph other;
        other.ApplyOptions(&options);
        EXPECT_EQ(other.GetSelectedCell(), cell);
        EXPECT_EQ(other.GetSelectedRegion()->first, cell);
        EXPECT_EQ(other.GetSelectedRegion()->second, (cell + Vector<int, 2>{3, 1}));
    }
}

TEST(SpatialGraphOptionsTest, CameraAnglesTravelInRadians)
{
    SpatialGraph graph;
    PlainOptions options;
    // Yaw, pitch and zoom in this order. Only the two angles are converted, pi to 180 and pi / 4
    // to 45 degrees; the zoom passes through unchanged.
    options.camera3D = {std::numbers::pi_v<float>, std::numbers::pi_v<float> / 4, 0.25f};
    graph.ApplyOptions(&options);
    EXPECT_NEAR(graph.GetCamera3D().yaw, 180.0f, 1e-3);
    EXPECT_NEAR(graph.GetCamera3D().pitch, 45.0f, 1e-3);
    EXPECT_FLOAT_EQ(graph.GetCamera3D().zoom, 0.25f);
    PlainOptions back;
    // The way back turns degrees into radians again, hence a tolerance for the angles after two
    // conversions.
    graph.GetCameraAngles(&back);
    EXPECT_NEAR(back.camera3D[0], std::numbers::pi_v<float>, 1e-5);
    EXPECT_NEAR(back.camera3D[1], std::numbers::pi_v<float> / 4, 1e-5);
    EXPECT_FLOAT_EQ(back.camera3D[2], 0.25f);
}

TEST(SpatialGraphOptionsTest, SameCameraNameTwiceChangesNothing)
{
    // An empty pointer: the source answers for the name but has no view to give. HasCamera() is
    // true even so, while GetCamera() is null, and callers have to cope with that pair.
    auto detector = std::shared_ptr<SpatialCameraView>();
    int made = 0;
    // The source is set outside the graph and its lambda refers to locals of this test, so it must
    // be taken back before they go. Use no ASSERT in between: a failing one returns at once and
    // would skip the reset at the end.
    SetSpatialCameraSource([&](const std::string&) {
        ++made;
        return detector;
    });
    SpatialGraph graph;
    PlainOptions options;
    options.cameraName = "Bench camera";
    graph.ApplyOptions(&options);
    EXPECT_TRUE(graph.HasCamera());
    EXPECT_EQ(graph.GetCamera(), nullptr);

    int redraws = 0;
    PlainOptions same = options;
    graph.ApplyOptions(&same);
    // Options always signal for the overlay settings; count only the ones
    // that a changed background would add.
    boost::signals2::scoped_connection c = graph.redrawSignal.connect([&] { ++redraws; });
    graph.ApplyOptions(&same);
    // The signals that one repeat of the same options costs. The next repeat must cost exactly as
    // many; a background set up anew would add to them.
    const int steady = redraws;
    redraws = 0;
    graph.ApplyOptions(&same);
    EXPECT_EQ(redraws, steady);
    SetSpatialCameraSource(nullptr);
}

TEST(SpatialGraphOptionsTest, ReachabilityMapShapesTheE6GridAndARegionBeyondIt)
{
    SpatialGraph graph;
    PlainOptions options;
    options.scannerGridLayout = ScannerGridLayout::DobotE6;
    // 77 = 2 * 38 + 1, so the map has cell 0 in its middle and reaches from -38 to 38 both ways;
    // its first entry is the corner (-38, -38).
    options.cellStates = GridData<ScannerCellState>(77, 77, ScannerCellState::Selected);
    options.cellStates.cells[0] = ScannerCellState::EquipmentArea; // cell (-38, -38)
    graph.ApplyOptions(&options);
    // Held by reference: after SelectRegion the same variable shows the grid with its new first
    // and last cell.
    auto& grid = graph.GetGrid();
    EXPECT_EQ(grid.GetFirstCell(), (Vector<int, 2>{-38, -38}));
    EXPECT_EQ(grid.GetLastCell(), (Vector<int, 2>{38, 38}));
    EXPECT_EQ(grid.GetCellState({-38, -38}), ScannerCellState::EquipmentArea);
    EXPECT_EQ(grid.GetCellState({0, 0}), ScannerCellState::Selected);

    // The region starts inside the map and ends outside it. The grid follows the region, and a
    // cell past 38 in either direction has no entry in the map and counts as out of reach: (39,
    // 38) leaves it by its column, (38, 41) by its row.
    graph.SelectRegion({36, 36}, {40, 41});
    EXPECT_EQ(grid.GetFirstCell(), (Vector<int, 2>{36, 36}));
    EXPECT_EQ(grid.GetLastCell(), (Vector<int, 2>{40, 41}));
    EXPECT_EQ(grid.GetCellState({38, 38}), ScannerCellState::Selected);
    EXPECT_EQ(grid.GetCellState({39, 38}), ScannerCellState::OutOfRangeKinematics);
    EXPECT_EQ(grid.GetCellState({38, 41}), ScannerCellState::OutOfRangeKinematics);
}

TEST(SpatialGraphMathTest, DataRangeSkipsNaNAndIsAtLeastOneWide)
{
    // Without any measured value the range falls back to -1 to 1. A span below 1 keeps its lower
    // end and gets an upper end of lo + 1: 5 to 5.25 becomes 5 to 6, and the single value -3
    // becomes -3 to -2.
    struct Case
    {
        std::vector<float> values;
        float lo, hi;
    } cases[] = {
        {{}, -1, 1},
        {{kUnmeasured, kUnmeasured}, -1, 1},
        {{-40, kUnmeasured, -10}, -40, -10},
        {{5, 5.25f}, 5, 6},
        {{-3}, -3, -2},
    };
    for (const auto& c : cases)
    {
        const auto [lo, hi] = spatial::ComputeDataRange(c.values);
        EXPECT_FLOAT_EQ(lo, c.lo);
        EXPECT_FLOAT_EQ(hi, c.hi);
    }
}

TEST(SpatialGraphMathTest, TooltipNamesCellSubCellAndValues)
{
    // k = 1: the cell name alone.
    const std::vector<float> one{-41.25f};
    // ComputeHover takes the mouse position in cells, the scanner cell under it and k, the number
    // of data cells along one side of a scanner cell.
    auto hover = spatial::ComputeHover({0.5f, 0.5f}, {0, 0}, 1.0f);
    EXPECT_EQ(Joined(spatial::BuildTooltip("A1", 1.0f, hover, {0, 0}, {1, 1}, {868.5f}, one, "", "")),
              "Cell A1\nX: 868.5\nY: -41.25\n");
    // Without frequencies the frequency line is left out; a uniform one
    // stands for every cell.
    EXPECT_EQ(Joined(spatial::BuildTooltip("A1", 1.0f, hover, {0, 0}, {1, 1}, {}, one, "", "")),
              "Cell A1\nY: -41.25\n");
    // Data cell (1, 1) is the last of the 2 x 2 grid and so shows the fourth value, 4.
    const std::vector<float> four{1, 2, 3, 4};
    hover = spatial::ComputeHover({1.5f, 1.5f}, {1, 1}, 1.0f);
    EXPECT_EQ(Joined(spatial::BuildTooltip("B2", 1.0f, hover, {0, 0}, {2, 2}, {100.0f}, four, "{} MHz", "{} dB")),
              "Cell B2\n100 MHz\n4 dB\n");

    // k = 3, the upper right ninth of scanner cell (1, 0): the sub-cell
    // offset, not data cell (5, 0).
    hover = spatial::ComputeHover({1.9f, 0.1f}, {1, 0}, 3.0f);
    // The position within the cell is scaled by k: (1.9 - 1) * 3 = 2.7 gives sub-cell 2 and 0.1 *
    // 3 = 0.3 gives 0. The data cell counts from the grid's origin: 1 * 3 + 2 = 5.
    EXPECT_EQ(hover.subCell, (Vector<int, 2>{2, 0}));
    EXPECT_EQ(hover.dataCell, (Vector<int, 2>{5, 0}));
    const std::vector<float> grid(6 * 3, kUnmeasured);
    const auto runs = spatial::BuildTooltip("B1", 3.0f, hover, {0, 0}, {6, 3}, {}, grid, "", "");
    EXPECT_EQ(Joined(runs), "Cell B1 (2,0)\nNo data\n");
    // The last run is the "No data" line, in opaque red.
    EXPECT_EQ(runs.back().colour, (Vector<float, 4>{1, 0, 0, 1}));

    // Outside the data grid, and beyond a value vector shorter than the grid.
    hover = spatial::ComputeHover({-0.5f, 0.5f}, {-1, 0}, 1.0f);
    EXPECT_EQ(Joined(spatial::BuildTooltip("", 1.0f, hover, {0, 0}, {1, 1}, {}, one, "", "")), "Cell \nNo data\n");
    // Data cell (1, 0) is within the 2 x 1 grid, yet the vector holds one value. The index
    // therefore needs a check against the vector as well as against the grid.
    hover = spatial::ComputeHover({1.5f, 0.5f}, {1, 0}, 1.0f);
    EXPECT_EQ(Joined(spatial::BuildTooltip("B1", 1.0f, hover, {0, 0}, {2, 1}, {}, one, "", "")),
              "Cell B1\nNo data\n");
    // A format the formatter rejects prints the number rather than throwing.
    hover = spatial::ComputeHover({0.5f, 0.5f}, {0, 0}, 1.0f);
    EXPECT_EQ(Joined(spatial::BuildTooltip("A1", 1.0f, hover, {0, 0}, {1, 1}, {}, one, "", "{:q}")),
              "Cell A1\n-41.25\n");
}

// The hover tooltip opens right of its cell and from 16 above its centre
// down; by the right edge it opens left of the cell and by the lower edge
// upwards, so that it is whole and clear of the window's edge. Beside a cell
// of the lowest row of a view 600 high it was pushed up onto the window's
// lower edge. Cells at every edge and corner of a map 1152 x 600 (a spatial
// view's map at 1200 x 600), cells 18 wide, at display scales 1 and 2.
TEST(SpatialGraphMathTest, TooltipOpensOnTheSideOfTheCellWhereItIsWhole)
{
    struct Case
    {
        const char* cell;
        // The centre of the hovered cell in map pixels at scale 1; the corner cases put it closer
        // to the edge than a centre can be.
        Vector<float, 2> anchor;
        // Expected upper left corner of the box, inside its border, at scale 1. Right of the cell
        // it is 214 + 32 = 246, left of it 938 - 32 - 250 = 656. Downwards it is 66 - 16 = 50,
        // upwards 558 + 16 - 65 = 509.
        Vector<float, 2> at;
        // A cell's centre has half a cell and the labels below it.
        bool clearOfTheLowerEdge = true;
    };
    // Columns A, V and AP; rows 1, 15 and 29.
    const Case cases[] = {
        {"A1", {214, 66}, {246, 50}},     {"V1", {576, 66}, {608, 50}},     {"AP1", {938, 66}, {656, 50}},
        {"A15", {214, 300}, {246, 284}},  {"V15", {576, 300}, {608, 284}},  {"AP15", {938, 300}, {656, 284}},
        {"A29", {214, 558}, {246, 509}},  {"V29", {576, 558}, {608, 509}},  {"AP29", {938, 558}, {656, 509}},
        // Lowest rows of other maps: the box downwards would end on the
        // lower edge, 7 above it, or 9 above it, where it stays.
        {"V29, ending on the edge", {576, 549}, {608, 500}},
        {"V29, ending 7 above the edge", {576, 542}, {608, 493}},
        {"AP29, ending 9 above the edge", {938, 540}, {656, 524}},
        // Points in the very corners of the map: inside it all the same.
        {"top left corner", {5, 5}, {37, 2}},
        {"lower right corner", {1147, 595}, {865, 533}, false},
    };
    const float cell = 18;
    // Map, box and anchor all grow with the scale, so the answer must grow with them. A distance
    // left unscaled in the function would pass at 1 and show only at 2.
    for (const float scale : {1.0f, 2.0f})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.cell << " at scale " << scale);
            const Vector<float, 2> area{1152 * scale, 600 * scale};
            const Vector<float, 2> box{250 * scale, 65 * scale};
            const Vector<float, 2> anchor{c.anchor.x * scale, c.anchor.y * scale};
            const auto at = spatial::TooltipPosition(anchor, box, area, scale);
            // Exact comparison is fine here: each coordinate is a small whole number, which a
            // float holds exactly.
            EXPECT_EQ(at, (Vector<float, 2>{c.at.x * scale, c.at.y * scale}));
            // The border is drawn outside the box, so it is the border and not the box that must
            // stay within the map. That is why the anchor (5, 5) gives y = 2 rather than 5 - 16 =
            // -11.
            const float border = 2 * scale;
            EXPECT_GE(at.x - border, 0);
            EXPECT_GE(at.y - border, 0);
            EXPECT_LE(at.x + box.x + border, area.x);
            EXPECT_LE(at.y + box.y + border, area.y);
            if (c.clearOfTheLowerEdge)
            {
                // The box opens upwards when less than 8 would be left below its border. From 542
                // it would end at 526 + 65 + 2 = 593, 7 above the edge, and turns; from 540 it
                // ends at 591 and stays. The lower right corner has no room either way and is
                // pushed up to 600 - 65 - 2 = 533, which touches the edge.
                EXPECT_LE(at.y + box.y + border + 8 * scale, area.y) << "the box sits on the lower edge";
            }
            EXPECT_TRUE(at.x >= anchor.x + cell / 2 * scale || at.x + box.x <= anchor.x - cell / 2 * scale)
                << "the box covers its cell";
        }
}

TEST(SpatialGraphMathTest, CameraTurnsWrapYawAndClampPitch)
{
    const Vector<float, 2> size{400, 300};
    // A drag across the whole width of 400 is half a turn: 300 becomes 120 and 90 becomes 270,
    // kept within one turn instead of running on to 480 or -90.
    EXPECT_FLOAT_EQ(spatial::TurnCamera({300, 35, 0.5f}, {400, 0}, size).yaw, 120.0f);
    EXPECT_FLOAT_EQ(spatial::TurnCamera({90, 35, 0.5f}, {-400, 0}, size).yaw, 270.0f);
    // A drag over the whole height runs past either end, so the pitch stops at 89 and at 1
    // degrees.
    EXPECT_FLOAT_EQ(spatial::TurnCamera({90, 35, 0.5f}, {0, 300}, size).pitch, 89.0f);
    EXPECT_FLOAT_EQ(spatial::TurnCamera({90, 35, 0.5f}, {0, -300}, size).pitch, 1.0f);

    float zoom = 0.5f;
    // Each step takes 0.05 off, so four lead from 0.5 to 0.3. Sixteen more would reach -0.5, and
    // the zoom stops at 0.
    for (int i = 0; i < 4; ++i)
        zoom = spatial::WheelZoom(zoom, 1);
    EXPECT_NEAR(zoom, 0.3f, 1e-6);
    for (int i = 0; i < 16; ++i)
        zoom = spatial::WheelZoom(zoom, 1);
    EXPECT_FLOAT_EQ(zoom, 0.0f);
}

TEST(SpatialGraphMathTest, LatticeOfA42By29GridMatchesItsCells)
{
    // 42 x 29 cells of 7.5 mm: model corners at +-(157.5, 108.75).
    const Vector<float, 3> a{-157.5f, -108.75f, 0}, b{157.5f, 108.75f, 0};
    EXPECT_NEAR(spatial::CameraDistance(a, 0.5f), 206.4, 0.05);
    // The eye circles a point one unit above the origin. At yaw 90 its x is 0, y is 100 * cos 35 =
    // 81.9 and z is 1 + 100 * sin 35 = 58.4; 0.017453292 is the number of radians in a degree.
    const auto eye = spatial::CameraEye({90, 35, 0.5f}, 100);
    EXPECT_NEAR(eye.x, 0, 1e-3);
    EXPECT_NEAR(eye.y, 100 * std::cos(35 * 0.017453292), 1e-3);
    EXPECT_NEAR(eye.z, 1 + 100 * std::sin(35 * 0.017453292), 1e-3);

    const auto lattice = spatial::ComputeSurfaceLattice({0, 0}, {41, 28}, 1.0f);
    // Two units per data cell, and one data cell per scanner cell here: 42 * 2 = 84 by 29 * 2 =
    // 58.
    EXPECT_EQ(lattice.n, 84);
    EXPECT_EQ(lattice.m, 58);
    std::vector<Vertex3D> vertices;
    std::vector<std::uint32_t> indices;
    spatial::BuildSurface(lattice, a, b, {{0, 0}, {1, 1}}, vertices, indices);
    // Each unit is a square of 3 x 3 vertices, eight triangles round its centre, and neighbours
    // share their edges. A side of n units thus has 2n + 1 vertices: 169 by 117.
    EXPECT_EQ(vertices.size(), 169u * 117u);
    EXPECT_EQ(indices.size(), 84u * 58u * 8u * 3u);
    EXPECT_FLOAT_EQ(vertices.front().x, -157.5f);
    EXPECT_FLOAT_EQ(vertices.back().y, 108.75f);
    EXPECT_FLOAT_EQ(vertices.back().u, 1.0f);
    // ASSERT ends the test at the first bad index instead of reporting up to 116928 of them.
    for (const auto i : indices)
        ASSERT_LT(i, vertices.size());
    // The first square's first triangle: top-left, top-middle, centre.
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[1], 1u);
    // The centre is the second vertex of the second row, and a row holds 169.
    EXPECT_EQ(indices[2], 169u + 1u);

    // Without visible cells: one vertex, no triangles.
    spatial::BuildSurface({0, 0}, a, b, {{0, 0}, {1, 1}}, vertices, indices);
    // The vectors still held the large surface, so BuildSurface has to replace their contents, not
    // append. With no units, 2 * 0 + 1 vertices a side leave a single one.
    EXPECT_EQ(vertices.size(), 1u);
    EXPECT_TRUE(indices.empty());
}

TEST(SpatialGraphMathTest, FineCellsCapTheLatticeButKeepItsTextureSpan)
{
    // 77 x 77 cells at 1 mm data cells would be 1155 units a side.
    const auto lattice = spatial::ComputeSurfaceLattice({-38, -38}, {38, 38}, 7.5f);
    EXPECT_EQ(lattice.n, spatial::kMaxSurfaceUnits);
    EXPECT_EQ(lattice.m, spatial::kMaxSurfaceUnits);
    std::vector<Vertex3D> vertices;
    std::vector<std::uint32_t> indices;
    // The texture runs from uv0 at the first vertex to uv1 at the last, whatever the number of
    // units between them. Capping the lattice therefore makes the surface coarser without shifting
    // the data on it.
    spatial::BuildSurface({4, 2}, {-10, -5, 0}, {10, 5, 0}, {{0.25f, 0.5f}, {0.75f, 1.0f}}, vertices, indices);
    EXPECT_FLOAT_EQ(vertices.front().u, 0.25f);
    EXPECT_FLOAT_EQ(vertices.front().v, 0.5f);
    EXPECT_FLOAT_EQ(vertices.back().u, 0.75f);
    EXPECT_FLOAT_EQ(vertices.back().v, 1.0f);
    // A grid below the cap keeps the exact lattice: 2 units per data cell.
    EXPECT_EQ(spatial::ComputeSurfaceLattice({0, 0}, {9, 4}, 3.0f).n, 60);
}

TEST(SpatialGraphMathTest, TextureRegionStretchesOverVisibleCells)
{
    // Data from scanner cell 2 on, 2.5 mm cells (k = 3), 12 columns = 4
    // scanner cells; the grid shows cells 0 to 7.
    const auto uv = spatial::ComputeTextureRegion({0, 0}, {7, 3}, {6, 0}, {12, 12}, 3.0f);
    // In scanner cells the data covers 2 to 6 and the view 0 to 8: (0 - 2) / 4 = -0.5 and (8 - 2)
    // / 4 = 1.5. Coordinates outside 0 to 1 belong to visible cells without data.
    EXPECT_FLOAT_EQ(uv.uv0.x, -0.5f);
    EXPECT_FLOAT_EQ(uv.uv1.x, 1.5f);
    EXPECT_FLOAT_EQ(uv.uv0.y, 0.0f);
    EXPECT_FLOAT_EQ(uv.uv1.y, 1.0f);
}

// The graph under the mouse: a 10 x 10 grid laid out without labels.
class SpatialGraphMouseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_graph.GetGrid().SetLabelFontSize(0);
        // Without a kind the graph ignores moves and presses, as
        // KindZeroIgnoresTheMouseButNotTheWheel checks on a graph of its own.
        m_graph.SetScannerKind(ScannerGrid::kGridScanner);
        m_graph.GetGrid().SetSize({420, 300});
        m_cells = m_graph.GetGrid().GetGridSize();
    }

    // The pixel in the middle of a cell under the present layout. Once a region has zoomed the
    // grid, the same cell lies elsewhere, so ask again instead of keeping an earlier result.
    Vector<float, 2> Centre(Vector<int, 2> cell)
    {
        return m_graph.GetGrid().CellToPixelF({cell.x + 0.5f, cell.y + 0.5f});
    }

    void Click(Vector<int, 2> cell)
    {
        // A press carries only a button; its position is that of the last move, which therefore
        // has to come first. No move between press and release keeps this a click and not a drag.
        m_graph.OnMouseMove(Centre(cell));
        m_graph.OnMouseDown(0);
        m_graph.OnMouseUp(0);
    }

    SpatialGraph m_graph;
    Vector<int, 2> m_cells;
};

TEST_F(SpatialGraphMouseTest, ClickSelectsLogsMillimetresAndSecondClickDeselects)
{
    test::LogCapture log;
    int changes = 0;
    // The graph belongs to the fixture and outlives the counter, so the connection must end with
    // the test body. Declared after the counter, it is also destroyed before it.
    boost::signals2::scoped_connection c = m_graph.CellSelectionChanged.connect([&] { ++changes; });
    Click({2, 3});
    EXPECT_EQ(m_graph.GetSelectedCell(), (Vector<int, 2>{2, 3}));
    // The name has a letter for column 2 and a row counted from one, hence C4. The millimetres are
    // the cell's start: 2 * 7.5 = 15 and 3 * 7.5 = 22.5.
    EXPECT_TRUE(log.Contains("[UI] Spatial Graph: Selected cell C4 | Cartesian: X=15.00, Y=22.50 mm")) << log.Text();
    Click({2, 3});
    EXPECT_FALSE(m_graph.GetSelectedCell().has_value());
    EXPECT_TRUE(log.Contains("[UI] Spatial Graph: Deselected cell"));
    EXPECT_EQ(changes, 2);
}

TEST_F(SpatialGraphMouseTest, DragSelectsSortedRegionAndZoomsTheGrid)
{
    test::LogCapture log;
    int regions = 0;
    boost::signals2::scoped_connection c = m_graph.RegionSelected.connect([&] { ++regions; });
    // The drag runs from the far corner back to the near one, so the order of the result cannot
    // come from the order of the mouse events.
    m_graph.OnMouseMove(Centre({5, 7}));
    m_graph.OnMouseDown(0);
    m_graph.OnMouseMove(Centre({2, 3}));
    m_graph.OnMouseUp(0);
    ASSERT_TRUE(m_graph.GetSelectedRegion().has_value());
    EXPECT_EQ(m_graph.GetSelectedRegion()->first, (Vector<int, 2>{2, 3}));
    EXPECT_EQ(m_graph.GetSelectedRegion()->second, (Vector<int, 2>{5, 7}));
    EXPECT_EQ(regions, 1);
    // The log gives the start of both corner cells, 5 * 7.5 = 37.5 and 7 * 7.5 = 52.5, whereas the
    // stored options go on to the far edge of the last cell.
    EXPECT_TRUE(log.Contains("Selected region from C4 to F8 | Cartesian: [X=15.00, Y=22.50] to [X=37.50, Y=52.50] mm"))
        << log.Text();
    // Both ends count: columns 2 to 5 are 4 and rows 3 to 7 are 5.
    EXPECT_EQ(m_graph.GetGrid().GetGridSize(), (Vector<int, 2>{4, 5}));
    EXPECT_FALSE(m_graph.GetSelectedCell().has_value());
}

TEST_F(SpatialGraphMouseTest, HoverRedrawsOnlyWhenTheDataCellChanges)
{
    int redraws = 0;
    boost::signals2::scoped_connection c = m_graph.redrawSignal.connect([&] { ++redraws; });
    const auto centre = Centre({1, 1});
    m_graph.OnMouseMove(centre);
    EXPECT_TRUE(m_graph.IsHovering());
    EXPECT_EQ(redraws, 1);
    // One pixel off the centre is still the same data cell, and a redraw would show nothing new.
    m_graph.OnMouseMove(centre + Vector<float, 2>{1, 1});
    EXPECT_EQ(redraws, 1);
    m_graph.OnMouseMove(Centre({2, 1}));
    EXPECT_EQ(redraws, 2);
    // Leaving the grid costs one more redraw, without which the last tooltip would stay on the
    // screen.
    m_graph.OnMouseMove({-50, -50});
    EXPECT_FALSE(m_graph.IsHovering());
    EXPECT_EQ(redraws, 3);
    // A press outside starts no drag; the release does nothing.
    m_graph.OnMouseDown(0);
    m_graph.OnMouseUp(0);
    EXPECT_FALSE(m_graph.GetSelectedCell().has_value());
}

TEST_F(SpatialGraphMouseTest, KindZeroIgnoresTheMouseButNotTheWheel)
{
    SpatialGraph idle;
    idle.GetGrid().SetLabelFontSize(0);
    int redraws = 0, turns = 0;
    boost::signals2::scoped_connection c = idle.redrawSignal.connect([&] { ++redraws; });
    boost::signals2::scoped_connection t = idle.CameraChanged.connect([&] { ++turns; });
    idle.OnMouseMove({10, 10});
    idle.OnMouseDown(0);
    idle.OnMouseUp(0);
    EXPECT_EQ(redraws, 0);
    EXPECT_FALSE(idle.IsHovering());
    idle.OnMouseWheel({0, 4});
    // One wheel event of 4 zooms as far as four steps of 1, and signals the camera change once.
    EXPECT_NEAR(idle.GetCamera3D().zoom, 0.3f, 1e-6);
    EXPECT_EQ(turns, 1);
}

TEST_F(SpatialGraphMouseTest, DragIn3DTurnsTheCamera)
{
    PlainOptions options;
    options.scannerGridLayout = ScannerGridLayout::Standard;
    options.view3D = 1;
    options.camera3D = {300 * 0.017453292f, 35 * 0.017453292f, 0.5f};
    m_graph.ApplyOptions(&options);
    // The size of the graph itself, not of its grid, measures a turn in 3D: 400 pixels of drag
    // over a width of 400 make half a turn, 300 to 120 degrees.
    m_graph.SetSize({400, 300});
    int turns = 0;
    boost::signals2::scoped_connection t = m_graph.CameraChanged.connect([&] { ++turns; });
    // No button is down yet, so this move only sets where the drag starts; the one signal counted
    // below comes from the drag.
    m_graph.OnMouseMove({0, 100});
    m_graph.OnMouseDown(0);
    m_graph.OnMouseMove({400, 100});
    m_graph.OnMouseUp(0);
    EXPECT_NEAR(m_graph.GetCamera3D().yaw, 120.0f, 1e-2);
    EXPECT_EQ(turns, 1);
    EXPECT_FALSE(m_graph.IsHovering());
}

} // namespace
} // namespace qel
