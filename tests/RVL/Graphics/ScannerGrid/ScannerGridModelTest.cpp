// The parts of the scanner grid that need no OpenGL: names, layout,
// coordinates, cell operations, colours and the scanner patterns. The label
// font size is 0 throughout, so no font (and no context) is needed.
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"
#include "RVL/Graphics/ScannerGrid/ScannerGridColors.h"
#include "RVL/Graphics/ScannerGrid/ScannerGridLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qel {
namespace {

using State = ScannerCellState;

// Checks by value what a ScannerGrid and the free layout and colour functions compute. In the cell
// and pattern tests a pattern or Configure sizes the state array and, for some, a height array;
// selection and height calls then change them, and the getters or CountState read them back. In
// the layout tests grid size, position and window size yield the cell size and origin that the
// conversions between cells, pixels and metres build on. Cells are addressed by coordinates
// starting at GetFirstCell, which may be negative, and not by array index. ExpectColor compares
// colours channel by channel, allowing for float rounding.
void ExpectColor(Vector<float, 4> actual, Vector<float, 4> expected)
{
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "channel " << i;
}

int CountState(const ScannerGrid& grid, State state)
{
    int count = 0;
    const auto first = grid.GetFirstCell();
    const auto last = grid.GetLastCell();
    // Both ends are inclusive, and the walk uses cell coordinates, so grids that start below zero
    // are counted in full.
    for (int y = first.y; y <= last.y; ++y)
        for (int x = first.x; x <= last.x; ++x)
            count += grid.GetCellState({x, y}) == state ? 1 : 0;
    return count;
}

TEST(ScannerGridNames, CellNamesFollowTheAxisStyles)
{
    struct Case
    {
        AxisLabelStyle column, row;
        Vector<int, 2> cell;
        const char* name;
    };
    // Two axes of the same style are written in brackets with a comma; letters on one axis and
    // numbers on the other are simply joined. Column 41 is 26 + 15, thus "AP", and row 28 shows as
    // 29. A coordinate of -1 has no label in the NumberPlusOne style and leaves its place empty.
    const std::vector<Case> cases{
        {AxisLabelStyle::Letters, AxisLabelStyle::NumberPlusOne, {0, 0}, "A1"},
        {AxisLabelStyle::Letters, AxisLabelStyle::NumberPlusOne, {25, 9}, "Z10"},
        {AxisLabelStyle::Letters, AxisLabelStyle::NumberPlusOne, {26, 0}, "AA1"},
        {AxisLabelStyle::Letters, AxisLabelStyle::NumberPlusOne, {41, 28}, "AP29"},
        {AxisLabelStyle::Number, AxisLabelStyle::Number, {-3, 4}, "[-3,4]"},
        {AxisLabelStyle::NumberPlusOne, AxisLabelStyle::NumberPlusOne, {-1, 0}, "[,1]"},
        // Letters on both axes cannot be told apart without the brackets.
        {AxisLabelStyle::Letters, AxisLabelStyle::Letters, {0, 1}, "[A,B]"},
        // A row in letters goes second all the same.
        {AxisLabelStyle::Number, AxisLabelStyle::Letters, {7, 2}, "7C"},
    };
    ScannerGrid grid;
    for (const auto& c : cases)
    {
        grid.SetLabelStyle(c.column, c.row);
        EXPECT_EQ(grid.GetCellName(c.cell), c.name);
    }
}

TEST(ScannerGridNames, LettersAreBijectiveBase26)
{
    // There is no zero digit, so "Z" is followed by "AA". One letter covers 26 coordinates and two
    // cover 676 more, which makes 701 the last with two letters and 702 the first with three.
    // Negative coordinates give an empty text.
    const std::vector<std::pair<int, const char*>> cases{
        {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {-1, ""}, {-30, ""}};
    for (const auto& [coordinate, text] : cases)
        EXPECT_EQ(ScannerGrid::FormatAxisLabel(coordinate, AxisLabelStyle::Letters), text) << coordinate;
    // One more than the largest int does not fit an int, so the addition has to happen in a wider
    // type to print this number.
    EXPECT_EQ(ScannerGrid::FormatAxisLabel(std::numeric_limits<int>::max(), AxisLabelStyle::NumberPlusOne),
              "2147483648");
    EXPECT_EQ(ScannerGrid::FormatAxisLabel(std::numeric_limits<int>::min(), AxisLabelStyle::Number), "-2147483648");
    EXPECT_EQ(ScannerGrid::FormatAxisLabel(std::numeric_limits<int>::max(), AxisLabelStyle::Letters), "FXSHRXX");
}

TEST(ScannerGridColors, StateTableAndUnknownValues)
{
    EXPECT_STREQ(GetCellStateInfo(State::OutOfRangeKinematics).label, "Out of range (Kinematics)\n");
    ExpectColor(GetCellStateInfo(State::Selected).fillColor, {0, 0.8f, 0, 0.6f});
    ExpectColor(GetCellStateInfo(State::EquipmentArea).textColor, {1, 0.8f, 0, 1});
    // A value outside the table gets an entry of its own with white text, so callers can show it
    // without checking the state first.
    const auto unknown = GetCellStateInfo(static_cast<State>(7));
    EXPECT_STREQ(unknown.label, "Unknown\n");
    ExpectColor(unknown.textColor, {1, 1, 1, 1});
    // The state layer paints stray values as Unselected, never as a state.
    ExpectColor(CellStateFillColor(static_cast<State>(7)), CellStateFillColor(State::Unselected));
    ExpectColor(CellStateFillColor(State::OutOfRangeRobot), {0.2f, 0.2f, 0.2f, 0.9f});
}

TEST(ScannerGridColors, HeightRampRepeatsEvery50UnitsBothWays)
{
    // Half a period, 25, is yellow, and a full one is back at blue. The alpha stays at 0.6
    // throughout.
    ExpectColor(HeightToColor(0), {0, 0, 1, 0.6f});
    ExpectColor(HeightToColor(12.5f), {0, 1, 0.5f, 0.6f});
    ExpectColor(HeightToColor(25), {1, 1, 0, 0.6f});
    ExpectColor(HeightToColor(50), {0, 0, 1, 0.6f});
    ExpectColor(HeightToColor(62.5f), HeightToColor(12.5f));
    // Below 0 the ramp continues backwards: just under 0 is nearly the blue
    // that follows magenta, half a stop below 0 lies between red and magenta.
    ExpectColor(HeightToColor(-12.5f), HeightToColor(37.5f));
    ExpectColor(HeightToColor(-12.5f), {1, 0, 0.5f, 0.6f});
    // Adding 656 periods, 32800, turns -32768 into 32, so both sides must give one colour even
    // this far below zero.
    ExpectColor(HeightToColor(-32768), HeightToColor(-32768 + 50 * 656));
    // Values that cannot be reduced to a period fall back to the colour of height 0.
    ExpectColor(HeightToColor(std::nanf("")), {0, 0, 1, 0.6f});
    ExpectColor(HeightToColor(std::numeric_limits<float>::infinity()), {0, 0, 1, 0.6f});
}

TEST(ScannerGridLayout, CellAreaKeepsTheGridAspectAndIsCentred)
{
    struct Case
    {
        Vector<float, 2> window;
        Vector<float, 2> offset;
    };
    // The smaller of the two possible cell sizes is used and the rest is shared out. In 500 x 200
    // that is 10 rather than 12.5, with 100 pixels of width over and 50 on each side; in 400 x 300
    // the spare 100 are in the height.
    for (const auto& c : std::vector<Case>{{{400, 200}, {0, 0}}, {{500, 200}, {50, 0}}, {{400, 300}, {0, 50}}})
    {
        ScannerGrid grid;
        grid.SetLabelFontSize(0);
        grid.SetGridSize(40, 20);
        grid.SetPosition({7, 9});
        grid.SetSize(c.window);
        EXPECT_FALSE(grid.IsLayoutEmpty());
        EXPECT_EQ(grid.GetCellSize(), (Vector<float, 2>{10, 10}));
        EXPECT_EQ(grid.GetAreaSize(), (Vector<float, 2>{400, 200}));
        EXPECT_EQ(grid.GetGridOrigin(), (Vector<float, 2>{7 + c.offset.x, 9 + c.offset.y}));
        // The model ignores window and position: 40 columns and 20 rows of 7.5 units are 300 x
        // 150, centred on the origin.
        EXPECT_EQ(grid.GetModelMin(), (Vector<float, 3>{-150, -75, 0}));
        EXPECT_EQ(grid.GetModelMax(), (Vector<float, 3>{150, 75, 0}));
    }
}

TEST(ScannerGridLayout, BandsAreHalfTheFontSizeEachSide)
{
    // The band comes off on both sides: 440 - 2 * 20 leaves 400 pixels for 40 columns.
    const auto layout = ComputeScannerGridLayout({440, 240}, {40, 20}, {20, 20});
    EXPECT_EQ(layout.areaOffset, (Vector<float, 2>{20, 20}));
    EXPECT_EQ(layout.cellSize, (Vector<float, 2>{10, 10}));
    // Floored areas: 7 columns into 100 pixels.
    const auto odd = ComputeScannerGridLayout({100, 100}, {7, 3}, {0, 0});
    EXPECT_EQ(odd.areaSize, (Vector<float, 2>{100, 42}));
    EXPECT_EQ(odd.areaOffset, (Vector<float, 2>{0, 29}));
    EXPECT_FLOAT_EQ(odd.cellSize.x, 100.0f / 7.0f);
}

TEST(ScannerGridLayout, NothingToDrawGivesNeutralResults)
{
    struct Case
    {
        Vector<float, 2> window;
        Vector<int, 2> grid;
        Vector<float, 2> band;
    };
    const std::vector<Case> cases{
        {{0, 0}, {40, 20}, {0, 0}},         // no window yet
        {{100, 100}, {0, 0}, {0, 0}},       // no cells
        {{100, 100}, {5, 0}, {0, 0}},       // no rows
        {{40, 100}, {5, 5}, {20, 20}},      // the bands take all the width
        {{1, 1000}, {5000, 1}, {0, 0}},     // the area rounds to no pixels
        {{std::nanf(""), 10}, {5, 5}, {0, 0}},
    };
    // An empty layout still reports a cell size of 1, so code that divides by it gets a finite
    // number. A window of NaN has to end up here too, although comparisons with NaN are false.
    for (const auto& c : cases)
    {
        const auto layout = ComputeScannerGridLayout(c.window, c.grid, c.band);
        EXPECT_TRUE(layout.empty);
        EXPECT_EQ(layout.areaOffset, (Vector<float, 2>{0, 0}));
        EXPECT_EQ(layout.areaSize, (Vector<float, 2>{0, 0}));
        EXPECT_EQ(layout.cellSize, (Vector<float, 2>{1, 1}));
        EXPECT_EQ(layout.modelMax, (Vector<float, 3>{0, 0, 0}));
    }
}

TEST(ScannerGridLayout, LabelStepByCellToLabelRatio)
{
    // The limits 1.5, 0.25 and 0.1 belong to the finer step, and a value just below falls to the
    // next. Step 0 stands for no labels and is also the answer for NaN.
    const std::vector<std::pair<float, int>> cases{{3.0f, 1},  {1.5f, 1},   {1.49f, 5}, {0.25f, 5},
                                                   {0.24f, 10}, {0.1f, 10}, {0.09f, 0}, {std::nanf(""), 0}};
    for (const auto& [ratio, step] : cases)
        EXPECT_EQ(ScannerGridLabelStep(ratio), step) << ratio;
}

TEST(ScannerGridCoordinates, ConversionsHonourOffsetAndPosition)
{
    ScannerGrid grid;
    grid.SetLabelFontSize(0);
    grid.SetGridSize(40, 20);
    // The offset is the number of cells before coordinate 0, so the first cell is (-5, -2) and the
    // last is 40 - 5 - 1 = 34 and 20 - 2 - 1 = 17.
    grid.SetCellOffset({5, 2});
    grid.SetPosition({100, 50});
    grid.SetSize({500, 200});
    EXPECT_EQ(grid.GetFirstCell(), (Vector<int, 2>{-5, -2}));
    EXPECT_EQ(grid.GetLastCell(), (Vector<int, 2>{34, 17}));
    // The window starts at 100 and centring adds 50, so the cells begin at x = 150. Cell (0, 0)
    // lies five columns and two rows of 10 pixels further, at (200, 70).
    EXPECT_EQ(grid.CellToPixel({-5, -2}), (Vector<float, 2>{150, 50}));
    EXPECT_EQ(grid.CellToPixel({0, 0}), (Vector<float, 2>{200, 70}));
    EXPECT_EQ(grid.PixelToCell({205, 79.5f}), (Vector<int, 2>{0, 0}));
    // One pixel left of the cells must round down to column -6. Cutting off the fraction would
    // give -5, a cell inside the grid.
    EXPECT_EQ(grid.PixelToCell({149, 50}), (Vector<int, 2>{-6, -2}));
    EXPECT_EQ(grid.PixelToCellF({215, 75}), (Vector<float, 2>{1.5f, 0.5f}));
    // A cell is 7.5 mm wide, so 0.0075 metres is one cell, and the model counts in millimetres
    // from its corner at (-150, -75).
    EXPECT_EQ(grid.MetresToPixel({0.0075f, 0}), grid.CellToPixelF({1.0f, 0}));
    const auto model = grid.MetresToModel({0.0075f, 0.015f});
    EXPECT_NEAR(model.x, -150 + (5 * 7.5f + 7.5f), 1e-3f);
    EXPECT_NEAR(model.y, -75 + (2 * 7.5f + 15), 1e-3f);
    EXPECT_NEAR(ScannerGrid::CellToMetres({2, -4}).y, -0.03f, 1e-7f);

    EXPECT_EQ(grid.ClampCell({-100, 100}), (Vector<int, 2>{-5, 17}));
    // The fractional clamp reaches 18, the far edge of row 17, while the whole-cell clamp stops at
    // 17 itself.
    EXPECT_EQ(grid.ClampCellF({-100, 100}), (Vector<float, 2>{-5, 18}));
    EXPECT_TRUE(grid.IsCellInGrid({-5, -2}));
    EXPECT_TRUE(grid.IsCellInGrid({34, 17}));
    EXPECT_FALSE(grid.IsCellInGrid({35, 0}));
    EXPECT_FALSE(grid.IsCellInGrid({0, -3}));
    // Adding the offset of 5 to the largest int would overflow, so the test for being inside must
    // not rely on that sum in an int.
    EXPECT_FALSE(grid.IsCellInGrid({std::numeric_limits<int>::max(), 0}));
    EXPECT_FALSE(grid.IsCellInGrid({std::numeric_limits<int>::min(), 0}));
    // A pixel far off the grid lands on a far cell, not on a wrapped one.
    EXPECT_FALSE(grid.IsCellInGrid(grid.PixelToCell({1e30f, -1e30f})));
}

TEST(ScannerGridCells, SelectAllSetsHeightsOfSelectableCellsOnly)
{
    ScannerGrid grid;
    grid.ApplySondelPattern();
    // Both counts are taken before selecting, so the expectation follows from the pattern instead
    // of from fixed numbers.
    const int equipment = CountState(grid, State::EquipmentArea);
    const int unselected = CountState(grid, State::Unselected);
    grid.SelectAll(true);
    EXPECT_EQ(CountState(grid, State::Selected), unselected);
    EXPECT_EQ(CountState(grid, State::EquipmentArea), equipment);
    // Selecting gives a cell without a height the height 0.
    EXPECT_EQ(grid.GetHeight({0, 10}), 0);
    EXPECT_EQ(grid.GetHeight({0, -10}), ScannerGrid::kNoHeight) << "equipment area keeps no height";
    EXPECT_EQ(grid.GetHeight({-12, -15}), ScannerGrid::kNoHeight) << "out of reach keeps no height";

    // The cell has got the height 0 from SelectAll(true). With its new state it is no longer
    // selected, so the deselection passes it over and the height remains.
    grid.SetCellState({0, 10}, State::OutOfRangeRobot);
    grid.SelectAll(false);
    EXPECT_EQ(CountState(grid, State::Selected), 0);
    EXPECT_EQ(grid.GetHeight({1, 10}), ScannerGrid::kNoHeight);
    EXPECT_EQ(grid.GetHeight({0, 10}), 0) << "a cell out of the robot's range keeps its height";
}

TEST(ScannerGridCells, SelectRectIsClippedToTheGrid)
{
    ScannerGrid grid;
    grid.ApplyTravixPattern();
    // Hanging over the left edge: only columns 0 and 1 of rows 2 and 3.
    grid.SelectRect({-3, 2}, {5, 2}, true);
    EXPECT_EQ(CountState(grid, State::Selected), 4);
    EXPECT_EQ(grid.GetCellState({1, 3}), State::Selected);
    EXPECT_EQ(grid.GetCellState({2, 3}), State::Unselected);
    // A negative extent reaches to the far edges.
    grid.SelectRect({40, 27}, {-1, -1}, true);
    EXPECT_EQ(CountState(grid, State::Selected), 8);
    EXPECT_EQ(grid.GetCellState({41, 28}), State::Selected);
    // Wholly outside, or far enough to overflow an int: nothing.
    grid.SelectRect({-10, 0}, {10, 29}, true);
    // The first sum of start and extent runs past the largest int. The second comes to exactly 0,
    // and as the end is exclusive the rectangle stops before column 0.
    grid.SelectRect({std::numeric_limits<int>::max() - 1, 0}, {10, 10}, true);
    grid.SelectRect({std::numeric_limits<int>::min() + 1, 0}, {std::numeric_limits<int>::max(), 10}, true);
    EXPECT_EQ(CountState(grid, State::Selected), 8);
    // Deselecting leaves other states alone.
    grid.SetCellState({0, 2}, State::EquipmentArea);
    grid.SelectRect({0, 0}, {-1, -1}, false);
    EXPECT_EQ(CountState(grid, State::Selected), 0);
    EXPECT_EQ(grid.GetCellState({0, 2}), State::EquipmentArea);
}

TEST(ScannerGridCells, HeightOperationsNeedAHeightArrayAndSkipCellsOutside)
{
    ScannerGrid grid;
    grid.ApplyTravixPattern();
    EXPECT_FALSE(grid.HasHeights());
    // Without a height array both setters do nothing, and the getter answers kNoHeight.
    grid.SetAllHeights(5);
    grid.SetHeight({0, 0}, 5);
    EXPECT_EQ(grid.GetHeight({0, 0}), ScannerGrid::kNoHeight);

    // The grid now runs from -2 to 3 on both axes, so the rectangle from (1, 1) is cut to
    // coordinates 1 to 3, and (4, 4) further down is already outside.
    grid.Configure({-2, -2}, {6, 6}, {});
    ASSERT_TRUE(grid.HasHeights());
    // The equipment cell lies within the rectangle and must be left without a height.
    grid.SetCellState({3, 3}, State::EquipmentArea);
    grid.SetHeightsInRect({1, 1}, {10, 10}, 120);
    EXPECT_EQ(grid.GetHeight({1, 1}), 120);
    EXPECT_EQ(grid.GetHeight({2, 2}), 120);
    EXPECT_EQ(grid.GetHeight({3, 3}), ScannerGrid::kNoHeight);
    EXPECT_EQ(grid.GetHeight({0, 1}), ScannerGrid::kNoHeight);
    EXPECT_EQ(grid.GetHeight({9, 9}), ScannerGrid::kNoHeight) << "outside the grid";
    grid.SetHeight({-2, -2}, 7);
    grid.SetHeight({4, 4}, 7);
    EXPECT_EQ(grid.GetHeight({-2, -2}), 7);

    // A new size refills the heights.
    grid.SetGridSize(3, 3);
    EXPECT_TRUE(grid.HasHeights());
    EXPECT_EQ(grid.GetHeight({-2, -2}), ScannerGrid::kNoHeight);
}

TEST(ScannerGridPatterns, SondelPatternBlocksTheArmsBaseReachAndEquipment)
{
    ScannerGrid grid;
    grid.ApplySondelPattern();
    EXPECT_EQ(grid.GetGridSize(), (Vector<int, 2>{91, 45}));
    EXPECT_EQ(grid.GetFirstCell(), (Vector<int, 2>{-45, -15}));
    EXPECT_EQ(grid.GetColumnLabelStyle(), AxisLabelStyle::Number);
    EXPECT_EQ(grid.GetRowLabelStyle(), AxisLabelStyle::Number);
    ASSERT_TRUE(grid.HasHeights());
    for (int y = -15; y <= 29; ++y)
        for (int x = -45; x <= 45; ++x)
        {
            const Vector<int, 2> cell{x, y};
            ASSERT_EQ(grid.GetHeight(cell), ScannerGrid::kNoHeight);
            // The distance is measured from (0, -15), the middle of the first row, in cells.
            const float distance = std::sqrt(static_cast<float>(x * x + (y + 15) * (y + 15)));
            const bool block = x >= -10 && x <= 10 && y >= -15 && y <= -5;
            // The block is looked at first, as it lies partly within the inner radius. The inner
            // limit is open and the outer one closed: (0, 0) at distance 15 is free, (0, 29) at 44
            // is out of reach.
            const State expected = block                                     ? State::EquipmentArea
                                   : distance < 15.0f || distance >= 44.0f ? State::OutOfRangeKinematics
                                                                             : State::Unselected;
            ASSERT_EQ(grid.GetCellState(cell), expected) << x << ", " << y;
        }
    EXPECT_EQ(grid.GetCellName({-3, 4}), "[-3,4]");

    // Applied again, the pattern keeps the user's selection but no heights.
    grid.SelectAll(true);
    grid.ApplySondelPattern();
    EXPECT_EQ(grid.GetCellState({0, 10}), State::Selected);
    EXPECT_EQ(grid.GetHeight({0, 10}), ScannerGrid::kNoHeight);
}

TEST(ScannerGridPatterns, RailPatternLeavesRowsFiveTo26)
{
    ScannerGrid grid;
    grid.ApplyRailPattern();
    EXPECT_EQ(grid.GetGridSize(), (Vector<int, 2>{121, 41}));
    EXPECT_TRUE(grid.HasHeights());
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 121; ++x)
            ASSERT_EQ(grid.GetCellState({x, y}),
                      y < 5 || y >= 27 ? State::OutOfRangeKinematics : State::Unselected)
                << x << ", " << y;
}

TEST(ScannerGridPatterns, PatternKindsPickOriginSizeHeightsAndStyles)
{
    struct Case
    {
        int kind;
        Vector<int, 2> first, size;
        bool heights;
        AxisLabelStyle column, row;
        Vector<std::uint8_t, 4> accent, line;
    };
    // An accent with alpha 0 is how kind 3 goes without visible accent tiles.
    const Vector<std::uint8_t, 4> orange{239, 127, 0, 255}, black{0, 0, 0, 255}, clear{0, 0, 0, 0},
        grey{127, 127, 127, 255};
    const std::vector<Case> cases{
        {1, {0, 0}, {42, 29}, false, AxisLabelStyle::Letters, AxisLabelStyle::NumberPlusOne, orange, black},
        {2, {-45, -15}, {91, 45}, true, AxisLabelStyle::Number, AxisLabelStyle::Number, orange, black},
        {3, {0, 0}, {42, 29}, true, AxisLabelStyle::NumberPlusOne, AxisLabelStyle::NumberPlusOne, clear, grey},
        {4, {0, 0}, {121, 41}, true, AxisLabelStyle::Number, AxisLabelStyle::Number, orange, black},
        {5, {-38, -38}, {77, 77}, true, AxisLabelStyle::Number, AxisLabelStyle::Number, orange, black},
    };
    for (const auto& c : cases)
    {
        // From a state every pattern has to undo.
        ScannerGrid grid;
        // Kind 2 brings a negative first cell, a height array and blocked cells, so anything that
        // the next pattern fails to reset shows up below.
        grid.ApplyPattern(2);
        grid.SetCellState({0, 20}, State::OutOfRangeKinematics);
        grid.ApplyPattern(c.kind);
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(grid.GetFirstCell(), c.first);
        EXPECT_EQ(grid.GetGridSize(), c.size);
        EXPECT_EQ(grid.HasHeights(), c.heights);
        EXPECT_EQ(grid.GetColumnLabelStyle(), c.column);
        EXPECT_EQ(grid.GetRowLabelStyle(), c.row);
        EXPECT_EQ(grid.GetTileAccentColor(), c.accent);
        EXPECT_EQ(grid.GetGridLineColor(), c.line);
        // The state array must have been resized along with the grid, not just the size that is
        // reported.
        EXPECT_EQ(grid.GetStates().width, c.size.x);
        EXPECT_EQ(grid.GetStates().height, c.size.y);
    }
    // Kinds 1 and 3 clear cells out of reach; other kinds (0 and unknown
    // ones) only place the grid.
    ScannerGrid grid;
    grid.ApplyPatternAt(1, {0, 0}, {10, 10});
    grid.SetCellState({4, 4}, State::OutOfRangeKinematics);
    grid.ApplyPatternAt(3, {0, 0}, {10, 10});
    EXPECT_EQ(grid.GetCellState({4, 4}), State::Unselected);
    grid.SetCellState({4, 4}, State::OutOfRangeKinematics);
    // States stay at their array position while the origin moves. The cell set at (4, 4) has index
    // 4, which with the first cell at -1 is coordinate 3.
    grid.ApplyPatternAt(0, {-1, -1}, {10, 10});
    EXPECT_EQ(grid.GetCellState({3, 3}), State::OutOfRangeKinematics);
}

TEST(ScannerGridPatterns, TravixPatternIsNamedLikeTheBoard)
{
    ScannerGrid grid;
    // Starting from the Sondel pattern shows that its offset, heights and blocked cells are gone
    // afterwards; the last check counts 42 * 29 = 1218 unselected cells.
    grid.ApplySondelPattern();
    grid.ApplyTravixPattern();
    EXPECT_EQ(grid.GetGridSize(), (Vector<int, 2>{42, 29}));
    EXPECT_EQ(grid.GetFirstCell(), (Vector<int, 2>{0, 0}));
    EXPECT_FALSE(grid.HasHeights());
    EXPECT_EQ(grid.GetCellName({41, 28}), "AP29");
    EXPECT_EQ(CountState(grid, State::Unselected), 42 * 29);
}

// Reachability maps come from project files and may have any size: the
// grid keeps the size it was asked for and reads and writes only inside
// its own array (AddressSanitizer watches the bounds).
TEST(ScannerGridPatterns, ConfigureTakesMapsOfAnySizeWithinTheRequestedGrid)
{
    // The three sides are a map smaller than the grid, one of the same size and one that is
    // larger.
    for (const int side : {10, 77, 100})
    {
        SCOPED_TRACE(side);
        GridData<State> map(side, side, State::Unselected);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                map.At(x, y) = static_cast<State>((x + 2 * y) % 5);
        ScannerGrid grid;
        grid.Configure({-38, -38}, {77, 77}, map);
        EXPECT_EQ(grid.GetGridSize(), (Vector<int, 2>{77, 77}));
        EXPECT_EQ(grid.GetStates().width, 77);
        EXPECT_EQ(grid.GetStates().height, 77);
        for (int y = 0; y < 77; ++y)
            for (int x = 0; x < 77; ++x)
            {
                // The map is laid on from the grid's first cell, by index and not by coordinate.
                // Cells beyond a small map count as out of reach, and what a large map has beyond
                // 77 is dropped.
                const State expected = x < side && y < side ? map.At(x, y) : State::OutOfRangeKinematics;
                ASSERT_EQ(grid.GetCellState({x - 38, y - 38}), expected) << x << ", " << y;
            }
        // These calls walk over the whole grid, so an array of the wrong size would be overrun
        // here.
        grid.SelectAll(true);
        grid.SetAllHeights(3);
        grid.SelectRect({-38, -38}, {-1, -1}, false);
        EXPECT_EQ(grid.GetHeights().width, 77);
    }
}

TEST(ScannerGridPatterns, ResetLeavesAnEmptyGrid)
{
    ScannerGrid grid;
    grid.ApplySondelPattern();
    grid.SetSize({400, 300});
    grid.Reset();
    EXPECT_EQ(grid.GetGridSize(), (Vector<int, 2>{0, 0}));
    EXPECT_TRUE(grid.GetStates().IsEmpty());
    EXPECT_FALSE(grid.HasHeights());
    grid.SetLabelFontSize(0);
    EXPECT_TRUE(grid.IsLayoutEmpty());
    EXPECT_FALSE(grid.IsCellInGrid({0, 0}));
    // With no array to read, the state of a cell is Unselected.
    EXPECT_EQ(grid.GetCellState({0, 0}), State::Unselected);
    // Nothing is expected of these two calls but that they return on a grid without cells, even
    // with an extent that reaches to the far edges.
    grid.SelectAll(true);
    grid.SelectRect({0, 0}, {-1, -1}, true);
}

TEST(ScannerGridColors, SettersTruncateAndKeepTheLowByte)
{
    ScannerGrid grid;
    EXPECT_EQ(grid.GetTileAccentColor(), (Vector<std::uint8_t, 4>{239, 127, 0, 255}));
    grid.SetTileAccentColor({0.94f, 0.5f, 0, 1});
    EXPECT_EQ(grid.GetTileAccentColor(), (Vector<std::uint8_t, 4>{239, 127, 0, 255}));
    // Each channel is multiplied by 255, cut to a whole number and reduced to its low byte: 0.999
    // gives 254, 1.1 gives 280 - 256 = 24, and -0.5 gives -127 + 256 = 129. NaN becomes 0. Values
    // outside 0 to 1 therefore wrap and are not clamped.
    grid.SetBorderColor({0.999f, 1.1f, std::nanf(""), -0.5f});
    EXPECT_EQ(grid.GetBorderColor(), (Vector<std::uint8_t, 4>{254, 24, 0, 129}));
}

} // namespace
} // namespace qel
