#include "GUI/Positioner/ScanGridRules.h"

#include <gtest/gtest.h>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"

namespace qel {
namespace {

using State = ScannerCellState;

// Array index -> cell coordinate of a grid.
Vector<int, 2> Cell(const ScannerGrid& grid, int x, int y)
{
    return {x - grid.GetCellOffset().x, y - grid.GetCellOffset().y};
}

TEST(ScanGridRules, DragRectangleCoversBothCornersWhicheverWayTheDragWent)
{
    const CellRect rect = DragRectangle({5, 3}, {2, 1});
    EXPECT_EQ(rect.first, (Vector<int, 2>{2, 1}));
    EXPECT_EQ(rect.last, (Vector<int, 2>{5, 3}));
}

TEST(ScanGridRules, ExposureSliderShowsExposurePlusTenTruncatedAndStoresValueMinusTen)
{
    const struct
    {
        float exposure;
        int slider;
    } shown[] = {{-7.0f, 3}, {-5.5f, 4}, {-10.0f, 0}, {-3.0f, 7}, {-3.5f, 6}};
    for (const auto& c : shown)
        EXPECT_EQ(ExposureToSlider(c.exposure), c.slider) << c.exposure;
    EXPECT_FLOAT_EQ(SliderToExposure(0), -10.0f);
    EXPECT_FLOAT_EQ(SliderToExposure(7), -3.0f);
    // A damaged stored value stays on the scale.
    EXPECT_EQ(ExposureToSlider(25.0f), 7);
    EXPECT_EQ(ExposureToSlider(-40.0f), 0);
}

TEST(ScanGridRules, HeightsRoundToTheNearestTenthAndNeverBecomeTheNoHeightMark)
{
    EXPECT_EQ(HeightToTenths(2.5), 25);
    EXPECT_EQ(HeightToTenths(-0.06), -1);
    EXPECT_EQ(HeightToTenths(200.0), 2000);
    EXPECT_NE(HeightToTenths(-5000.0), ScannerGrid::kNoHeight);
}

TEST(ScanGridRules, LevelSummaryOfEachKind)
{
    int level = 0;
    float cell = -1.0f;
    LinkoraV1Parameters v1;
    GetLevelAndCellSize(&v1, level, cell);
    EXPECT_EQ(LevelSummary(level, cell), "Level 1\nResolution: 0mm\nMeasures per cell: 1");

    DobotMagicianParameters magician;
    magician.SetResolution(3);
    GetLevelAndCellSize(&magician, level, cell);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(LevelSummary(level, cell).substr(0, 8), "Level 3\n");
    EXPECT_NE(LevelSummary(level, cell).find("Measures per cell: 16"), std::string::npos);
}

class ArmGrid : public ::testing::Test
{
protected:
    void SetUp() override { grid.ApplyPattern(ScannerGrid::kMagicianArm); }

    int Count(State state) const
    {
        int n = 0;
        const auto& states = grid.GetStates();
        for (std::size_t i = 0; i < states.CellCount(); ++i)
            n += states.Data()[i] == state ? 1 : 0;
        return n;
    }

    ScannerGrid grid;
};

TEST_F(ArmGrid, SelectAllGivesEverySelectableCellTheHeightAndLeavesBlockedCellsAlone)
{
    const int blocked = Count(State::OutOfRangeKinematics) + Count(State::EquipmentArea);
    ASSERT_GT(blocked, 0);
    SelectAllCells(grid, GridCellKind::SelectionWithHeights, HeightToTenths(2.5), false, false);
    EXPECT_EQ(Count(State::Unselected), 0);
    EXPECT_EQ(Count(State::OutOfRangeKinematics) + Count(State::EquipmentArea), blocked);
    const auto& states = grid.GetStates();
    const auto& heights = grid.GetHeights();
    for (std::size_t i = 0; i < states.CellCount(); ++i)
        EXPECT_EQ(heights.Data()[i], states.Data()[i] == State::Selected ? 25 : ScannerGrid::kNoHeight);
}

TEST_F(ArmGrid, RightDragOverAMixedRectangleUnselectsOnlySelectedCellsAndClearsTheirHeights)
{
    SelectAllCells(grid, GridCellKind::SelectionWithHeights, 40, false, false);
    // Around the arm's base: selected, out-of-range and equipment cells.
    const CellRect rect{{-14, -15}, {14, -1}};
    std::vector<std::pair<Vector<int, 2>, State>> before;
    for (int y = rect.first.y; y <= rect.last.y; ++y)
        for (int x = rect.first.x; x <= rect.last.x; ++x)
            before.push_back({{x, y}, grid.GetCellState({x, y})});
    ApplyDrag(grid, rect, false, GridCellKind::SelectionWithHeights, ScannerGrid::kNoHeight);
    int unselected = 0;
    for (const auto& [cell, state] : before)
    {
        if (state == State::Selected)
        {
            EXPECT_EQ(grid.GetCellState(cell), State::Unselected);
            EXPECT_EQ(grid.GetHeight(cell), ScannerGrid::kNoHeight);
            ++unselected;
        }
        else
        {
            EXPECT_EQ(grid.GetCellState(cell), state);
        }
    }
    EXPECT_GT(unselected, 0);
    EXPECT_EQ(grid.GetHeight({0, 10}), 40) << "cells outside the rectangle keep their height";
}

TEST_F(ArmGrid, LeftDragSelectsWithTheHeightAndClearEmptiesEverything)
{
    ApplyDrag(grid, {{0, 5}, {3, 6}}, true, GridCellKind::SelectionWithHeights, 12);
    EXPECT_EQ(grid.GetCellState({3, 6}), State::Selected);
    EXPECT_EQ(grid.GetHeight({3, 6}), 12);
    EXPECT_EQ(grid.GetCellState({4, 6}), State::Unselected);
    ClearCellSelection(grid);
    EXPECT_FALSE(HasSelectedCell(grid));
    EXPECT_EQ(grid.GetHeight({3, 6}), ScannerGrid::kNoHeight);
}

TEST(ScanGridRules, LinesPatternSelectsEveryFifthLineOrWithAltEverythingElse)
{
    ScannerGrid grid;
    GridData<ScannerCellState> map(77, 77, State::Unselected);
    grid.Configure({-38, -38}, {77, 77}, map);
    for (const bool alt : {false, true})
    {
        SelectAllCells(grid, GridCellKind::SelectionWithHeights, 10, true, alt);
        for (int y = 0; y < 77; ++y)
            for (int x = 0; x < 77; ++x)
            {
                const bool onLine = x % 5 == 0 || y % 5 == 0;
                const bool selected = grid.GetCellState(Cell(grid, x, y)) == State::Selected;
                ASSERT_EQ(selected, onLine != alt) << x << "," << y << " alt " << alt;
                ASSERT_EQ(grid.GetHeight(Cell(grid, x, y)), selected ? 10 : ScannerGrid::kNoHeight);
            }
    }
    EXPECT_EQ(grid.GetCellState(Cell(grid, 75, 1)), State::Unselected) << "line 75 is the last of the pattern";
}

TEST(ScanGridRules, SparseSelectionOnALinkoraGridTakesEveryFifthCellOfEveryFifthRow)
{
    ScannerGrid grid;
    grid.ApplyPattern(ScannerGrid::kGridScanner);
    SelectAllCells(grid, GridCellKind::Selection, 0, false, false);
    SelectSparseCells(grid, GridCellKind::Selection, 0);
    int selected = 0;
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 42; ++x)
            if (grid.GetCellState({x, y}) == State::Selected)
            {
                ++selected;
                EXPECT_TRUE(x % 5 == 0 && y % 5 == 0);
            }
    EXPECT_EQ(selected, 9 * 6);
}

TEST(ScanGridRules, TooltipOpensToTheLeftNearTheRightEdgeAndAboveNearTheBottom)
{
    const Vector<float, 2> cell{10.0f, 10.0f};
    const Vector<float, 2> box{120.0f, 60.0f};
    const Vector<float, 2> window{500.0f, 400.0f};
    EXPECT_EQ(TooltipPosition({100.0f, 100.0f}, cell, box, window, 1), (Vector<float, 2>{118.0f, 118.0f}));
    EXPECT_EQ(TooltipPosition({450.0f, 100.0f}, cell, box, window, 1), (Vector<float, 2>{312.0f, 118.0f}));
    EXPECT_EQ(TooltipPosition({100.5f, 380.0f}, cell, box, window, 1), (Vector<float, 2>{118.0f, 302.0f}));
    EXPECT_EQ(TooltipSize({40.0f, 30.0f}, 1), (Vector<float, 2>{120.0f, 46.0f}));
}

// A flat plane at 150 mm: the safe level is 100 mm, so a probe 50 mm below
// the plane is exactly at it.
class AltitudeRule : public ::testing::Test
{
protected:
    AltitudeRule() : states(77, 77, State::Unselected), heights(77, 77, ScannerGrid::kNoHeight) {}

    DobotMagicianE6Parameters parameters;
    GridData<ScannerCellState> states;
    GridData<std::int16_t> heights;
    const Vector<int, 2> centre{38, 38};
};

TEST_F(AltitudeRule, ACellExactlyAtTheSafeLevelCountsAsTooClose)
{
    const double minimum = GetPlaneMinimumHeight(parameters.orientation);
    ASSERT_DOUBLE_EQ(minimum, 100.0);
    states.At(10, 10) = State::Selected;
    heights.At(10, 10) = 500;
    states.At(11, 10) = State::Selected;
    heights.At(11, 10) = 499;
    // Unselected cells and cells without a height never count.
    heights.At(12, 10) = 900;
    states.At(13, 10) = State::Selected;
    const auto close = FindCellsTooClose(parameters, states, heights, centre, minimum);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0], (Vector<int, 2>{10, 10}));
}

TEST_F(AltitudeRule, HeightRangeCoversSelectedCellsWithHeightsOnlyAndLeavesValuesWithoutAny)
{
    double lowest = -1.0;
    double highest = -1.0;
    EXPECT_FALSE(SelectedHeightRange(parameters, states, heights, centre, lowest, highest));
    EXPECT_EQ(lowest, -1.0);
    EXPECT_EQ(highest, -1.0);

    states.At(1, 2) = State::Selected;
    heights.At(1, 2) = 100;
    states.At(60, 70) = State::Selected;
    heights.At(60, 70) = -200;
    heights.At(5, 5) = 1000;
    ASSERT_TRUE(SelectedHeightRange(parameters, states, heights, centre, lowest, highest));
    EXPECT_DOUBLE_EQ(lowest, 140.0);
    EXPECT_DOUBLE_EQ(highest, 170.0);
}

} // namespace
} // namespace qel
