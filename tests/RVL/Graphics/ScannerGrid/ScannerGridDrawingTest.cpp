// The scanner grid drawn through the drawing state into an off-screen
// canvas on the headless context, read back pixel by pixel. Setting
// RVL_SCANNER_GRID_PICTURES to a folder saves the pictures as PNG files.
#include "RVL/Graphics/DrawingTarget.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"
#include "RVL/Graphics/ScannerGrid/ScannerGridColors.h"
#include "RVL/Graphics/Text.h"
#include "RVL/Image/Image.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

namespace qel {
namespace {

using test::PixelAt;
using test::Rgba;

// Draws the layers of a ScannerGrid, its fills, tool cross and 3D model, and checks the pixels,
// draw call counts and textures that result. A test sets up the grid, opens a canvas with Begin,
// sets the colour, calls the drawing methods and closes with Finish, whose Image goes to RgbNear
// or PixelAt. In the tile, state and fill tests the window matches the grid so that cells come out
// 10 pixels wide. The current colour is state shared by the calls between Begin and Finish, so it
// is set before the grid draws. The label tests also switch the working directory.
constexpr Rgba kAccent{239, 127, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

::testing::AssertionResult RgbNear(const Image& image, int x, int y, Rgba expected, int tolerance = 2)
{
    const Rgba actual = PixelAt(image, x, y);
    // Red, green and blue are compared and alpha is left out, so the 255 in the expected colours
    // has no effect on the outcome. The first channel off by more than the tolerance ends the
    // comparison, and the message shows the three channels together.
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << actual[0] << ", "
                                                 << actual[1] << ", " << actual[2] << "), expected (" << expected[0]
                                                 << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

int FloorMod(int v, int m)
{
    // The C++ remainder takes the sign of the dividend: -7 % 5 is -2, adding 5 gives 3, and the
    // second remainder leaves it at 3. For 7 the steps are 2, 7 and 2 again. m has to be positive.
    return ((v % m) + m) % m;
}

void SavePicture(const Image& image, const std::string& name)
{
    const char* folder = std::getenv("RVL_SCANNER_GRID_PICTURES");
    // An unset and an empty variable are treated alike, so an ordinary run writes no pictures.
    if (folder == nullptr || *folder == '\0')
        return;
    // An ofstream creates no directories, so the folder has to exist already. Binary mode keeps
    // the PNG bytes free of newline translation.
    std::ofstream(std::filesystem::path(folder) / (name + ".png"), std::ios::binary) << image.EncodePNG();
}

class ScannerGridDrawingTest : public test::DrawingTest
{
protected:
    // A grid of 10-pixel cells filling the window, without labels.
    static void Place(ScannerGrid& grid, int width, int height)
    {
        // Font size 0 takes away the label bands, so the cells can use the whole window. They come
        // out at 10 pixels when the caller passes ten times the grid's size, as with 42 x 29 cells
        // in 420 x 290.
        grid.SetLabelFontSize(0);
        grid.SetPosition({0, 0});
        grid.SetSize({static_cast<float>(width), static_cast<float>(height)});
    }

    // The lines of a grid of `cells` x `cells` without labels, red, in a
    // green border, drawn at `scale` over 60 x 60 pixels from (20, 20) of a
    // black picture of 100 x 100, all times the scale.
    Image DrawGridLines(int cells, int scale)
    {
        ScannerGrid grid;
        // With 2 cells each way a cell is 30 pixels at scale 1, which puts the inner lines at 20 +
        // 30 = 50. With 1 cell there is no boundary inside the frame.
        grid.SetGridSize(cells, cells);
        grid.SetLabelFontSize(0);
        grid.SetDpiScale(static_cast<float>(scale));
        grid.SetPosition({20.0f * scale, 20.0f * scale});
        grid.SetSize({60.0f * scale, 60.0f * scale});
        // Lines and border get pure red and pure green, so a test can tell them apart by one
        // channel and count line pixels by red alone.
        grid.SetGridLineColor({1, 0, 0, 1});
        grid.SetBorderColor({0, 1, 0, 1});
        Begin(100 * scale, 100 * scale);
        Graphics::SetColor(1, 1, 1, 1);
        grid.DrawGridLines();
        return Finish();
    }
};

TEST_F(ScannerGridDrawingTest, AccentTilesMarkEveryFifthCoordinateAlsoBelowZero)
{
    struct Case
    {
        Vector<int, 2> origin, size;
    };
    // The second case runs over x from -45 to -26 and y from -15 to -6, where a plain remainder
    // would be negative or zero and a pattern counted from the array's corner could go unnoticed
    // only because both origins are multiples of 5.
    for (const auto& c : {Case{{0, 0}, {42, 29}}, Case{{-45, -15}, {20, 10}}})
    {
        SCOPED_TRACE(c.origin.x);
        ScannerGrid grid;
        grid.ApplyPatternAt(ScannerGrid::kGridScanner, c.origin, c.size);
        Place(grid, c.size.x * 10, c.size.y * 10);
        Begin(c.size.x * 10, c.size.y * 10);
        Graphics::SetColor(1, 1, 1, 1);
        grid.DrawCellTiles();
        const Image image = Finish();
        SavePicture(image, "tiles_" + std::to_string(c.origin.x));
        int wrong = 0;
        for (int row = 0; row < c.size.y; ++row)
            for (int column = 0; column < c.size.x; ++column)
            {
                const int x = column + c.origin.x;
                const int y = row + c.origin.y;
                // One coordinate on a multiple of 5 is enough. Cell (-44, -15) is an accent tile
                // because of its row, while (-44, -14) gives 1 and 1 and stays white.
                const bool accent = FloorMod(x, 5) == 0 || FloorMod(y, 5) == 0;
                // The pixel at offset 5 lies inside the 10-pixel cell, away from its edges, so the
                // tile colour can be demanded exactly, with tolerance 0.
                const auto result = RgbNear(image, column * 10 + 5, row * 10 + 5, accent ? kAccent : kWhite, 0);
                // The counter goes up for each wrong cell, but just the first four are reported
                // one by one; the check after the loops catches the total. The order of the
                // condition matters: a correct cell must not reach the increment.
                if (!result && ++wrong < 5)
                    ADD_FAILURE() << "cell (" << x << ", " << y << "): " << result.message();
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ScannerGridDrawingTest, StateLayerPaintsUnknownValuesAsUnselected)
{
    ScannerGrid grid;
    grid.ApplyTravixPattern();
    grid.SetCellState({1, 1}, ScannerCellState::Selected);
    // 7 is no named state. Its cell must let the background through, just like the untouched cell
    // (0, 0) checked at pixel (5, 5).
    grid.SetCellState({2, 1}, static_cast<ScannerCellState>(7));
    grid.SetCellState({3, 1}, ScannerCellState::EquipmentArea);
    Place(grid, 420, 290);
    Begin(420, 290);
    const Rgba background{50, 100, 150, 255};
    // A background with three different channels shows both how much of a translucent fill is
    // mixed in and that unselected cells add nothing.
    Graphics::Clear(50, 100, 150, 255);
    Graphics::SetColor(1, 1, 1, 1);
    grid.DrawCellStates();
    const Image image = Finish();
    // 0.6 of (0, 204, 0) over 0.4 of the background.
    EXPECT_TRUE(RgbNear(image, 15, 15, {20, 162, 60, 255}));
    EXPECT_TRUE(RgbNear(image, 25, 15, background));
    EXPECT_TRUE(RgbNear(image, 5, 5, background));
    EXPECT_TRUE(RgbNear(image, 35, 15, {0, 0, 0, 255}));
}

TEST_F(ScannerGridDrawingTest, HeightLayerIsASecondQuadOnlyWithHeights)
{
    ScannerGrid grid;
    grid.ApplyTravixPattern();
    Place(grid, 420, 290);
    Begin(420, 290);
    Graphics::Clear(50, 100, 150, 255);
    Graphics::SetColor(1, 1, 1, 1);
    // Drawing still waiting in the batch is sent now, so that it is not counted with the grid's
    // own calls.
    Graphics::Flush();
    auto before = test::DrawCallCount();
    grid.DrawCellStates();
    EXPECT_EQ(test::DrawCallCount() - before, 1u);

    // The Travix pattern has no height array, and setting heights without one has no effect.
    // Configure creates it, so it has to come before SetAllHeights.
    grid.Configure({0, 0}, {42, 29}, {});
    grid.SetAllHeights(25);
    // The one cell without a height has to stay see-through in the second quad. It covers pixels
    // 20 to 29 each way, hence the check at (25, 25).
    grid.SetHeight({2, 2}, ScannerGrid::kNoHeight);
    before = test::DrawCallCount();
    grid.DrawCellStates();
    EXPECT_EQ(test::DrawCallCount() - before, 2u);
    const Image image = Finish();
    // Yellow, alpha 0.6 (153 of 255), over the background.
    EXPECT_TRUE(RgbNear(image, 15, 15, {173, 193, 60, 255}));
    EXPECT_TRUE(RgbNear(image, 25, 25, {50, 100, 150, 255}));
}

TEST_F(ScannerGridDrawingTest, TexturesAreRebuiltOnlyAfterAChange)
{
    ScannerGrid grid;
    grid.ApplySondelPattern();
    Place(grid, 910, 450);
    Begin(910, 450);
    // The textures are asked for after both draw calls, so that the layers have been built. The
    // pointers kept here serve as identity: an equal pointer later means that the texture object
    // was kept, a different one that it was replaced.
    grid.DrawCellTiles();
    grid.DrawCellStates();
    const auto states = grid.GetStateTexture();
    const auto heights = grid.GetHeightTexture();
    const auto tiles = grid.GetTileTexture();
    ASSERT_TRUE(states && heights && tiles);
    EXPECT_EQ(states->GetSize(), (Vector<int, 2>{91, 45}));

    // Moving the grid and tinting it must keep the same texture objects, even though the layers
    // are drawn again.
    grid.SetPosition({3, 3});
    grid.SetColorMultiplier({1, 0, 0, 1});
    grid.SetCellState({0, 10}, ScannerCellState::Selected);
    grid.DrawCellTiles();
    grid.DrawCellStates();
    EXPECT_EQ(grid.GetStateTexture(), states);
    EXPECT_EQ(grid.GetHeightTexture(), heights);
    EXPECT_EQ(grid.GetTileTexture(), tiles);

    // The rectangle starts at column -50, left of the first column -45, so its part inside the
    // grid is columns -45 to 9 of row 0. A change of heights replaces both the state and the
    // height texture and leaves the tiles alone.
    grid.SetHeightsInRect({-50, 0}, {60, 1}, 10);
    grid.DrawCellStates();
    EXPECT_NE(grid.GetStateTexture(), states);
    EXPECT_NE(grid.GetHeightTexture(), heights);
    EXPECT_EQ(grid.GetTileTexture(), tiles);
    // The fill colour belongs to the tile texture, which is replaced at the next DrawCellTiles and
    // not by the setter itself being compared.
    grid.SetTileFillColor({0, 0, 1, 1});
    grid.DrawCellTiles();
    EXPECT_NE(grid.GetTileTexture(), tiles);
    grid.DrawCellStates();
    grid.DrawGridLines();
    SavePicture(Finish(), "sondel");
}

TEST_F(ScannerGridDrawingTest, SingleCellHasOnlyTheFrame)
{
    for (const int cells : {1, 2})
    {
        SCOPED_TRACE(cells);
        const Image image = DrawGridLines(cells, 1);
        SavePicture(image, "frame_" + std::to_string(cells));
        int red = 0;
        // The border is green with no red in it, so a red channel above 128 counts pixels of the
        // inner lines alone.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                red += PixelAt(image, x, y)[0] > 128 ? 1 : 0;
        const Rgba green{0, 255, 0, 255}, black{0, 0, 0, 255};
        // The cells cover pixels 20 to 79. The border lies outside them, two pixels wide: 18 and
        // 19 on one side, 80 and 81 on the other, corners included.
        for (const auto& [x, y] : {std::pair{18, 50}, {19, 50}, {80, 50}, {81, 50}, {50, 18}, {50, 81}, {18, 18}})
            EXPECT_TRUE(RgbNear(image, x, y, green));
        // 17 and 82 are the first pixels beyond the border, and (40, 40) lies inside a cell, where
        // DrawGridLines must leave the background.
        for (const auto& [x, y] : {std::pair{17, 50}, {82, 50}, {50, 17}, {40, 40}})
            EXPECT_TRUE(RgbNear(image, x, y, black));
        if (cells == 1)
        {
            EXPECT_EQ(red, 0) << "a single cell has no inner lines";
        }
        else
        {
            // One line across and one down, a pixel wide, 60 long.
            EXPECT_EQ(red, 60 + 60 - 1);
            EXPECT_TRUE(RgbNear(image, 50, 30, {255, 0, 0, 255}));
        }
    }
}

// On a screen of twice the pixels each way (a display scale of 2) the grid
// is given twice the room and the scale: its lines are two pixels wide and
// its border four, so that it looks as at 100 %.
TEST_F(ScannerGridDrawingTest, AtTwiceTheScaleLinesAndBorderAreTwiceAsWide)
{
    const Image image = DrawGridLines(2, 2);
    SavePicture(image, "frame_at_twice_the_scale");
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, black{0, 0, 0, 255};
    // At scale 2 the cells cover 40 to 159, so the border takes 36 to 39 and 160 to 163. Its
    // outermost pixels are checked here and the neighbours 35 and 164 below.
    for (const auto& [x, y] : {std::pair{36, 100}, {39, 100}, {160, 100}, {163, 100}, {100, 36}, {100, 163}})
        EXPECT_TRUE(RgbNear(image, x, y, green)) << x << "," << y;
    for (const auto& [x, y] : {std::pair{35, 100}, {164, 100}, {100, 35}, {80, 80}})
        EXPECT_TRUE(RgbNear(image, x, y, black)) << x << "," << y;
    // The inner lines, two pixels wide.
    for (const auto& [x, y] : {std::pair{100, 60}, {101, 60}, {60, 100}, {60, 101}})
        EXPECT_TRUE(RgbNear(image, x, y, red)) << x << "," << y;
    for (const auto& [x, y] : {std::pair{99, 60}, {102, 60}, {60, 99}, {60, 102}})
        EXPECT_TRUE(RgbNear(image, x, y, black)) << x << "," << y;
}

TEST_F(ScannerGridDrawingTest, FillsCoverWholeCellsClampedToTheGrid)
{
    ScannerGrid grid;
    grid.ApplyPatternAt(ScannerGrid::kGridScanner, {-5, -2}, {40, 20});
    grid.SetLabelFontSize(0);
    // 500 / 40 would allow 12.5 pixels a cell, but 200 / 20 allows 10, and the smaller wins. The
    // 400 pixels of width used leave 50 free on each side. Cell (0, 0) is the sixth column and
    // third row, so it starts at (100, 20).
    grid.SetSize({500, 200});  // cells of 10 pixels from x = 50
    struct Case
    {
        const char* name;
        void (*fill)(ScannerGrid&);
        int x0, y0, x1, y1;  // the red rectangle, inclusive-exclusive
    };
    // FillCellRange takes two corner cells in either order: columns -5 to 2 and rows 16 to 17
    // remain after clamping, which is 50 to 130 by 180 to 200. FillCellArea takes a start and an
    // extent that may be negative: from 1.5 by -1 is 0.5 to 1.5, or 105 to 115. An empty rectangle
    // of zeros expects no red at all.
    const Case cases[] = {
        {"cell", [](ScannerGrid& g) { g.FillCell({0, 0}); }, 100, 20, 110, 30},
        {"cell outside", [](ScannerGrid& g) { g.FillCell({40, 0}); }, 0, 0, 0, 0},
        {"range reversed and clamped", [](ScannerGrid& g) { g.FillCellRange({2, 100}, {-100, 16}); }, 50, 180, 130,
         200},
        {"area", [](ScannerGrid& g) { g.FillCellArea({1.5f, 0.5f}, {-1.0f, 1.0f}); }, 105, 25, 115, 35},
        {"area clamped", [](ScannerGrid& g) { g.FillCellArea({-50.0f, -50.0f}, {45.5f, 48.5f}); }, 50, 0, 55, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Begin(560, 220);
        Graphics::SetColor(1, 0, 0, 1);
        c.fill(grid);
        const Image image = Finish();
        int wrong = 0;
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 560; ++x)
            {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                // Comparing the two truths counts missing pixels inside the rectangle as well as
                // stray ones outside it.
                wrong += (PixelAt(image, x, y)[0] > 128) != inside ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0);
    }

    Begin(560, 220);
    Graphics::SetColor(1, 0, 0, 1);
    grid.FillRowAndColumn({0, 0});
    const Image image = Finish();
    // Row 0 covers y 20 to 29 over the grid's full width, 50 to 449, and column 0 covers x 100 to
    // 109 over its full height. The points sit close to the ends of both bars; (48, 25) is off the
    // grid and (115, 35) is in cell (1, 1).
    EXPECT_TRUE(RgbNear(image, 52, 25, {255, 0, 0, 255}));
    EXPECT_TRUE(RgbNear(image, 448, 25, {255, 0, 0, 255}));
    EXPECT_TRUE(RgbNear(image, 105, 2, {255, 0, 0, 255}));
    EXPECT_TRUE(RgbNear(image, 105, 198, {255, 0, 0, 255}));
    EXPECT_TRUE(RgbNear(image, 48, 25, {0, 0, 0, 255}));
    EXPECT_TRUE(RgbNear(image, 115, 35, {0, 0, 0, 255}));
}

// The arm's tool over the map: a black cross with a centre in the lightened
// colour of its height, its arms in logical pixels, at the point the metres
// give.
TEST_F(ScannerGridDrawingTest, ToolCrossMarksThePointInTheHeightsColourAtEveryScale)
{
    const Vector<float, 4> height = HeightToColor(12.0f);
    // Each channel is mixed half and half with white and then truncated: 0 becomes 127 and 1 stays
    // 255. Truncation here is one reason the centre is checked with a tolerance of 3.
    const Rgba centre{static_cast<int>((height.x * 0.5f + 0.5f) * 255.0f),
                      static_cast<int>((height.y * 0.5f + 0.5f) * 255.0f),
                      static_cast<int>((height.z * 0.5f + 0.5f) * 255.0f), 255};
    const Rgba black{0, 0, 0, 255};
    for (const int u : {1, 2})
    {
        SCOPED_TRACE(u);
        ScannerGrid grid;
        grid.ApplyPatternAt(ScannerGrid::kGridScanner, {-5, -2}, {40, 20});
        grid.SetLabelFontSize(0);
        grid.SetDpiScale(static_cast<float>(u));
        grid.SetSize({500.0f * u, 200.0f * u}); // cell (0, 0) from (100, 20), times the scale
        Begin(560 * u, 220 * u);
        Graphics::SetColor(1, 1, 1, 1);
        // White paper under the cross makes its black rim visible on the outside.
        Graphics::FillRect({0, 0}, {560.0f * u, 220.0f * u});
        grid.DrawToolCross({0.0f, 0.0f}, 12.0f);
        // This pixel takes whatever colour is current after the cross. White at (0, 0) shows that
        // DrawToolCross put the caller's colour back.
        Graphics::FillRect({0, 0}, {1, 1}); // in the colour the cross leaves
        const Image image = Finish();
        const int x = 100 * u, y = 20 * u;
        EXPECT_TRUE(RgbNear(image, x, y, centre, 3));
        EXPECT_TRUE(RgbNear(image, x + 7 * u, y, centre, 3));
        EXPECT_TRUE(RgbNear(image, x, y + 7 * u, centre, 3));
        // The black reaches 8 logical pixels from the point, one beyond the coloured centre at 7,
        // and 9 is background again. At a scale of 2 the same offsets are 16 and 18 pixels. The
        // diagonal points pin down the width of the arms.
        for (const auto& [dx, dy] : {std::pair{-8, 0}, {8, 0}, {0, -8}, {0, 8}, {-2, -3}, {2, 2}})
            EXPECT_TRUE(RgbNear(image, x + dx * u, y + dy * u, black)) << dx << "," << dy;
        for (const auto& [dx, dy] : {std::pair{-9, 0}, {9, 0}, {0, -9}, {0, 9}, {-3, -3}})
            EXPECT_TRUE(RgbNear(image, x + dx * u, y + dy * u, kWhite)) << dx << "," << dy;
        EXPECT_TRUE(RgbNear(image, 0, 0, kWhite));
    }
}

TEST_F(ScannerGridDrawingTest, NothingIsDrawnWithoutRoomOrCells)
{
    // Two ways of having nothing to draw: a window without cells, and cells without a window.
    ScannerGrid empty;
    empty.SetLabelFontSize(0);
    empty.SetSize({100, 100});
    ScannerGrid unsized;
    unsized.ApplyTravixPattern();
    Begin(100, 100);
    // Flushing on both sides of the loop keeps earlier work out of the count and brings any quad
    // the grid may have queued into it.
    Graphics::Flush();
    const auto before = test::DrawCallCount();
    for (auto* grid : {&empty, &unsized})
    {
        grid->DrawCellTiles();
        grid->DrawGridLines();
        grid->DrawCellStates();
        grid->DrawLabels();
        grid->Draw3D();
        grid->FillCell({0, 0});
        grid->FillCellRange({0, 0}, {3, 3});
        grid->FillCellArea({0, 0}, {3, 3});
        grid->FillRowAndColumn({0, 0});
    }
    Graphics::Flush();
    EXPECT_EQ(test::DrawCallCount(), before);
    EXPECT_EQ(unsized.GetStateTexture(), nullptr) << "an unsized grid builds nothing";
    Finish();
}

TEST_F(ScannerGridDrawingTest, Draw3DDrawsTheModelAndLeavesDepthTestingOn)
{
    ScannerGrid grid;
    grid.ApplyPatternAt(ScannerGrid::kGridScanner, {0, 0}, {10, 10});
    grid.SelectAll(true);
    Place(grid, 200, 200);
    Begin(200, 200);
    // The camera stands 200 units off with a 60 degree view, so about 115 units fit on either side
    // of the centre. Ten cells of 7.5 units make a model 75 wide, roughly 65 of the 200 pixels,
    // which leaves the corners empty.
    Graphics::SetPerspective({200, 200}, std::numbers::pi_v<float> / 3.0f, {0, 0, 200}, {0, 0, 0}, {0, -1, 0}, 1.0f,
                             1000.0f);
    Graphics::SetColor(1, 1, 1, 1);
    // Depth testing is turned off first, so that finding it on afterwards is the work of Draw3D.
    Graphics::SetDepthTest(false);
    grid.Draw3D();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    const Image image = Finish();
    SavePicture(image, "model");
    // Selected green over the white tiles, in the middle of the picture;
    // the corners stay background.
    int green = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            green += RgbNear(image, x, y, {102, 224, 102, 255}, 3) ? 1 : 0;
    EXPECT_GT(green, 1000);
    EXPECT_TRUE(RgbNear(image, 5, 5, {0, 0, 0, 255}));
    EXPECT_TRUE(RgbNear(image, 194, 194, {0, 0, 0, 255}));
}

// Labels need the label font, found under "assets/fonts" from the
// repository's root.
class ScannerGridLabelTest : public ScannerGridDrawingTest
{
protected:
    void SetUp() override
    {
        // The working directory belongs to the whole process, so it is remembered here and put
        // back in TearDown; otherwise later tests would run from the repository's root.
        ScannerGridDrawingTest::SetUp();
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(test::SourcePath(""));
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_previous);
        ScannerGridDrawingTest::TearDown();
    }

    std::filesystem::path m_previous;
};

TEST_F(ScannerGridLabelTest, LabelsSitInTheBandsAndTakeTheMultiplier)
{
    ScannerGrid grid;
    grid.ApplyTravixPattern();
    grid.SelectRect({2, 3}, {6, 4}, true);
    grid.SetCellState({10, 10}, ScannerCellState::EquipmentArea);
    grid.SetSize({1500, 1100});
    grid.SetColorMultiplier({1, 0, 0, 1});
    const auto band = grid.GetGridOrigin();
    // A band holds half the font size on either side of the label, 8 + 8 pixels at the default
    // size of 16, so with a label in it the band must exceed 16.
    ASSERT_GT(band.x, 16.0f);
    ASSERT_GT(band.y, 16.0f);
    Begin(1500, 1100);
    // The background has no red and a green of 40. Red above 150 therefore means text, and green
    // above 60 would mean text that escaped the red multiplier.
    Graphics::Clear(0, 40, 90, 255);
    Graphics::SetColor(1, 1, 1, 1);
    grid.DrawCellTiles();
    grid.DrawCellStates();
    grid.DrawGridLines();
    grid.DrawLabels();
    const auto colour = Graphics::GetColor();
    EXPECT_EQ(colour, (Vector<float, 4>{1, 1, 1, 1})) << "the caller's colour is restored";
    const Image image = Finish();
    SavePicture(image, "labels");
    EXPECT_EQ(grid.GetLabelStep(), 1);

    // Text in the band above the first column, tinted red by the multiplier.
    const auto origin = grid.GetGridOrigin();
    const auto cell = grid.GetCellSize();
    int text = 0, green = 0;
    // The scan covers the first column's width and stops two pixels short of the cells, which
    // keeps the border out of the counts.
    for (int y = 0; y < static_cast<int>(origin.y) - 2; ++y)
        for (int x = static_cast<int>(origin.x); x < static_cast<int>(origin.x + cell.x); ++x)
        {
            const auto p = PixelAt(image, x, y);
            text += p[0] > 150 ? 1 : 0;
            green += p[1] > 60 ? 1 : 0;
        }
    EXPECT_GT(text, 10);
    EXPECT_EQ(green, 0);
}

// The label font and the bands around the grid take twice the pixels at
// twice the scale; the size set stays the logical one.
TEST_F(ScannerGridLabelTest, AtTwiceTheScaleTheLabelsAreTwiceAsLarge)
{
    ScannerGrid one;
    one.ApplyTravixPattern();
    one.SetSize({750, 550});
    ScannerGrid two;
    two.ApplyTravixPattern();
    two.SetDpiScale(2);
    // Window and scale are both doubled, so the two grids have the same logical size and should
    // differ in pixels alone.
    two.SetSize({1500, 1100});
    EXPECT_EQ(two.GetLabelFontSize(), 16u);
    EXPECT_EQ(two.GetLabelPixelSize(), 32u);
    // Fonts made at twice the size measure nearly twice as much.
    EXPECT_NEAR(two.GetGridOrigin().x, 2 * one.GetGridOrigin().x, 4);
    EXPECT_NEAR(two.GetGridOrigin().y, 2 * one.GetGridOrigin().y, 4);
    EXPECT_NEAR(two.GetCellSize().x, 2 * one.GetCellSize().x, 0.5f);
    Begin(1500, 1100);
    Graphics::SetColor(1, 1, 1, 1);
    // Both grids draw their labels before the label text, its font and the label step are looked
    // at.
    one.DrawLabels();
    two.DrawLabels();
    Finish();
    ASSERT_TRUE(one.GetLabelText());
    ASSERT_TRUE(two.GetLabelText());
    EXPECT_EQ(one.GetLabelText()->GetFont()->GetPixelSize(), 16.0f);
    EXPECT_EQ(two.GetLabelText()->GetFont()->GetPixelSize(), 32.0f);
    EXPECT_EQ(two.GetLabelStep(), one.GetLabelStep());
}

TEST_F(ScannerGridLabelTest, LabelStepFollowsTheCellSize)
{
    const auto font = GetFont("ARIALNB", 16);
    ASSERT_TRUE(font);
    const auto widest = font->MeasureText("AA");
    const float label = std::max(widest.x, widest.y);
    const float h = 8.0f;
    // This repeats the grid's own band: half of the font size 16 on both sides of the label.
    const float band = 2.0f * h + label;
    struct Case
    {
        float ratio;
        int cells;
        int step;
    };
    for (const auto& c : {Case{2.0f, 10, 1}, Case{0.8f, 10, 5}, Case{0.18f, 100, 10}, Case{0.06f, 300, 0}})
    {
        SCOPED_TRACE(c.ratio);
        ScannerGrid grid;
        grid.SetGridSize(c.cells, c.cells);
        grid.SetLabelStyle(AxisLabelStyle::Number, AxisLabelStyle::Number);
        // Works back from the wanted ratio to a window. With a label of 20 pixels, ratio 0.8 and
        // 10 cells: 160 for the cells, 72 for two bands of 36 and 2 to spare make 234. The cells
        // then get 16.2 pixels, a ratio just above 0.8, so rounding cannot push it below a limit.
        const float side = std::ceil(c.ratio * label * static_cast<float>(c.cells)) + 2.0f * band + 2.0f;
        grid.SetSize({side, side});
        Begin(static_cast<int>(side), static_cast<int>(side));
        grid.DrawLabels();
        Finish();
        EXPECT_EQ(grid.GetLabelStep(), c.step);
        // Two labels (both sides) per labelled coordinate on both axes, each
        // label one quad per glyph; none when no label fits.
        const auto& text = grid.GetLabelText();
        ASSERT_TRUE(text);
        if (c.step == 0)
            EXPECT_TRUE(text->GetVertices().empty());
        else
            EXPECT_FALSE(text->GetVertices().empty());
    }
}

} // namespace
} // namespace qel
