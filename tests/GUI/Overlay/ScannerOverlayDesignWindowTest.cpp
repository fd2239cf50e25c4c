// The overlay design window on the test display: picking and dragging the
// overlay, the context menu's turns and mirrors, the E6 arm's prompt and
// tool cross, and the translucent overlay.
#include "GUI/Overlay/ScannerOverlayDesignWindow.h"

#include "App/Overlay/GerberOverlay.h"
#include "OverlayWindowTest.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"
#include "RVL/Graphics/ScannerGrid/ScannerGridColors.h"
#include "support/AtSourceRoot.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/QelContextScope.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace qel {
namespace {

using namespace std::chrono_literals;

// A layer that draws nothing: its board is 0 x 0.
constexpr std::string_view EmptyLayer = "%MOMM*%%FSLAX26Y26*%M02*";

// The window works directly on the fixture's selected and placement through pointers, so a test
// can set either one between events and read back what a menu command or drag wrote. Anything
// measured in pixels comes from a render: after changing the placement, call Rect() before using
// the rectangle for pointer positions.
class DesignWindowTest : public test::OverlayWindowTest
{
protected:
    // Waits for a real paint before rendering, so the window has been shown and laid out when
    // picture is taken. Without parameters and a positioner the window shows its plain grid; the
    // E6 tests pass both.
    void Build(const ScannerParameters* parameters = nullptr, std::shared_ptr<Scanner> positioner = {})
    {
        window = new ScannerOverlayDesignWindow(Frame(900, 500), &selected, &placement, parameters,
                                                std::move(positioner));
        frame->Show();
        ASSERT_TRUE(PumpUntil([&] { return window->GetPaintCount() > 0; })) << "the window was never painted";
        picture = window->RenderToImage();
    }

    // The pointer at a place in the window's framebuffer pixels, where it
    // draws, as the toolkit reports it: in its logical pixels, Scale times
    // fewer, rounded.
    void Mouse(wxEventType type, float x, float y)
    {
        // At scale 2 the framebuffer pixel 101 becomes logical 50.5, is rounded to 51 and so lands
        // on framebuffer pixel 102. Tests that compare positions need a tolerance for this; at
        // scale 1 the coordinates pass through unrounded.
        const float s = static_cast<float>(Scale(*window));
        if (s != 1.0f)
        {
            x = std::round(x / s);
            y = std::round(y / s);
        }
        OverlayWindowTest::Mouse(window, type, x, y);
    }
    void Menu(int id) { Command(window, wxEVT_MENU, id); }
    // The pixel rectangle the placement gives, as the next paint computes it.
    OverlayPixelRect Rect()
    {
        // The rectangle is read only after the render has recomputed it; read earlier, it would
        // still belong to the placement of the previous paint.
        picture = window->RenderToImage();
        return window->GetOverlayRect();
    }

    test::AtSourceRoot root;
    std::shared_ptr<Overlay> selected;
    // Position, size and rotation, in metres and radians. With cells of 0.0075 m the overlay
    // starts 5 cells in on both axes and covers 20 by 10 cells, which is the 2:1 ratio the
    // keep-aspect test relies on.
    OverlayPlacement placement{{0.0375f, 0.0375f, 0.0f}, {0.15f, 0.075f, 0.0f}, 0.0f};
    ScannerOverlayDesignWindow* window = nullptr;
    Image picture;
};

// The top-left handle reaches 8 pixels and the other three reach 6, both limits inclusive, and a
// handle wins over the body beneath it. The body includes its left and top edges but not its right
// and bottom ones.
TEST(OverlayDesignGeometry, HandlesAreGrabbedWithinTheirRadiiAndTheBodyHalfOpen)
{
    const OverlayPixelRect r{100, 100, 200, 100};
    // A negative width puts the origin on the right: this rectangle covers x from 100 to 300, and
    // its top-left handle sits at x = 300, where the origin is.
    const OverlayPixelRect mirrored{300, 100, -200, 100};
    struct Case
    {
        OverlayPixelRect rect;
        Vector<float, 2> pointer;
        OverlayDragMode mode;
    } cases[] = {
        {r, {108, 100}, OverlayDragMode::TopLeft},     // exactly 8 pixels from the top-left corner
        {r, {92, 100}, OverlayDragMode::TopLeft},      // outside the body, still the handle
        {r, {293, 100}, OverlayDragMode::Move},        // 7 pixels from the top-right: the body
        {r, {300, 106}, OverlayDragMode::TopRight},    // exactly 6 pixels
        {r, {300, 107}, OverlayDragMode::None},        // the right edge is outside
        {r, {296, 196}, OverlayDragMode::BottomRight},
        {r, {104, 204}, OverlayDragMode::BottomLeft},
        {r, {299, 150}, OverlayDragMode::Move},
        {r, {50, 50}, OverlayDragMode::None},
        {mirrored, {200, 150}, OverlayDragMode::Move}, // mirrored sides are normalised
        {mirrored, {300, 100}, OverlayDragMode::TopLeft},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickOverlay(c.rect, c.pointer, 1), c.mode) << c.pointer.x << ", " << c.pointer.y;
}

TEST(OverlayDesignGeometry, KeepAspectFollowsTheWidthAndNeverDividesByZero)
{
    const OverlayPixelRect r{100, 100, 200, 100};
    // The width runs from x = 100 to the pointer at 400, giving 300. The height then follows the
    // 200:100 ratio to 150, and the pointer's y, which alone would give 20, is ignored.
    OverlayPixelRect n = DragOverlay(r, OverlayDragMode::BottomRight, {400, 120}, {}, true);
    EXPECT_EQ(n.width, 300);
    EXPECT_EQ(n.height, 150);
    // The fixed corner is (300, 200). Pulling the left edge to 0 makes the width 300 and the
    // height 150, so y has to become 200 - 150 = 50 rather than the pointer's 0.
    n = DragOverlay(r, OverlayDragMode::TopLeft, {0, 0}, {}, true); // the bottom-right corner stays
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.width, 300);
    EXPECT_EQ(n.height, 150);
    EXPECT_EQ(n.y, 50);
    // Without keep-aspect both axes follow the pointer: the right edge stays at 300, so the width
    // is 300 - 150, and the top stays at 100, so the height is 300 - 100.
    n = DragOverlay(r, OverlayDragMode::BottomLeft, {150, 300}, {}, false);
    EXPECT_EQ(n.x, 150);
    EXPECT_EQ(n.width, 150);
    EXPECT_EQ(n.height, 200);
    // The fourth argument is where inside the overlay it was grabbed. It is subtracted from the
    // pointer, 130 - 10 and 120 - 5, so the overlay does not jump under the pointer when a move
    // begins.
    n = DragOverlay(r, OverlayDragMode::Move, {130, 120}, {10, 5}, true);
    EXPECT_EQ(n.x, 120);
    EXPECT_EQ(n.y, 115);
    // A mirrored overlay keeps its signs.
    n = DragOverlay({300, 100, -200, 100}, OverlayDragMode::BottomRight, {0, 0}, {}, true);
    // The width is 0 - 300 = -300. The height takes the ratio of the magnitudes, 300 * 100 / 200,
    // and keeps its own positive sign, although the pointer lies above the origin.
    EXPECT_EQ(n.width, -300);
    EXPECT_EQ(n.height, 150);
    // No ratio to keep: the corner follows the pointer.
    for (const OverlayPixelRect degenerate : {OverlayPixelRect{100, 100, 0, 0}, OverlayPixelRect{100, 100, 50, 0},
                                              OverlayPixelRect{100, 100, 0, 20}}) {
        // Modes 1 to 4 are cast straight from integers to reach the corner handles, so this loop
        // depends on the numeric order of OverlayDragMode.
        for (int mode = 1; mode <= 4; ++mode) {
            n = DragOverlay(degenerate, static_cast<OverlayDragMode>(mode), {140, 130}, {}, true);
            EXPECT_TRUE(std::isfinite(n.width) && std::isfinite(n.height) && std::isfinite(n.y)) << mode;
        }
    }
}

TEST(OverlayDesignGeometry, QuarterTurnsInEitherDirection)
{
    EXPECT_TRUE(IsQuarterTurn(1.5707964f));
    EXPECT_TRUE(IsQuarterTurn(-1.5707964f)); // 270 degrees
    // Whole turns must not matter: this is 270 degrees plus two full turns.
    EXPECT_TRUE(IsQuarterTurn(3 * 1.5707964f + 4 * 3.1415927f));
    EXPECT_FALSE(IsQuarterTurn(0.0f));
    EXPECT_FALSE(IsQuarterTurn(3.1415927f));
    // List rows are 150 pixels high and the scroll offset is added to the pointer first: (20 +
    // 300) / 150 gives row 2.
    EXPECT_EQ(OverlayListRow(20, 300), 2);
    EXPECT_EQ(OverlayListRow(149, 0), 0);
    // A pointer above the list must give -1, for no row. Integer division alone would round -1 /
    // 150 to 0 and pick the first row.
    EXPECT_EQ(OverlayListRow(-1, 0), -1);
    EXPECT_EQ(OverlayListRange(3), 750);
}

// The grid and the overlay over it fill the window on the screen, at any
// display scale: the window draws in its framebuffer's pixels.
TEST_F(DesignWindowTest, TheScreenShowsTheGridOverTheWholeWindow)
{
    selected = std::make_shared<test::RecordingOverlay>();
    Build();
    frame->Raise();
    const wxColour background = frame->GetBackgroundColour();
    // Each channel may differ by 4 from the frame's background and still count as background,
    // which allows for small colour differences in the screen picture.
    const auto isBackground = [&](const std::uint8_t* p, int) {
        return std::abs(p[0] - background.Red()) <= 4 && std::abs(p[1] - background.Green()) <= 4 &&
               std::abs(p[2] - background.Blue()) <= 4;
    };
    Image shot;
    const bool whole = PumpUntil(
        [&] {
            // Each attempt asks for a fresh paint and takes a new screen picture, because what the
            // screen shows can lag behind the window's own paint. The last picture is kept for the
            // checks after the wait.
            window->Refresh(false);
            shot = ScreenPicture(*window);
            return SpreadsOverTheWindow(shot, isBackground);
        },
        30s);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", shot, "overlay_design_window_on_the_screen");
    EXPECT_EQ(shot.GetWidth(), 900 * Scale(*window));
    EXPECT_TRUE(whole) << SpreadsOverTheWindow(shot, isBackground).message();
}

TEST_F(DesignWindowTest, PressesPickTheCornerHandlesAndTheBody)
{
    selected = std::make_shared<test::RecordingOverlay>();
    Build();
    const OverlayPixelRect r = Rect();
    ASSERT_GT(r.width, 60);
    ASSERT_GT(r.height, 30);
    const OverlayPlacement start = placement;
    // Logical pixels, the handles' radii too.
    const float u = static_cast<float>(Scale(*window));
    struct Case
    {
        float x, y;
        OverlayDragMode mode;
    } cases[] = {
        {r.x + 5 * u, r.y + 5 * u, OverlayDragMode::TopLeft},             // about 7 pixels: within 8
        {r.x + r.width - 5 * u, r.y + 5 * u, OverlayDragMode::Move},      // about 7 pixels: beyond 6
        {r.x + r.width + 2 * u, r.y + r.height + 2 * u, OverlayDragMode::BottomRight},
        {r.x + r.width + 40 * u, r.y, OverlayDragMode::None},
    };
    for (const Case& c : cases) {
        Mouse(wxEVT_LEFT_DOWN, c.x, c.y);
        EXPECT_EQ(window->GetDragMode(), c.mode) << c.x << ", " << c.y;
        Mouse(wxEVT_LEFT_UP, c.x, c.y);
        EXPECT_EQ(window->GetDragMode(), OverlayDragMode::None);
        // The press and release may shift the placement, so it is put back and rendered again;
        // otherwise the next case would aim at a rectangle that has moved.
        placement = start;
        Rect();
    }
}

TEST_F(DesignWindowTest, DraggingMovesAndResizesInMetresAndLeavingEndsTheDrag)
{
    selected = std::make_shared<test::RecordingOverlay>();
    Build();
    OverlayPixelRect r = Rect();
    const float cellPixels = window->GetGrid().GetCellSize().x;
    // 20 pixels in from both edges is about 28 from the corner, beyond the top-left handle, so
    // this press grabs the body.
    Mouse(wxEVT_LEFT_DOWN, r.x + 20, r.y + 20);
    Mouse(wxEVT_MOTION, r.x + 20 + 4 * cellPixels, r.y + 20 + 2 * cellPixels);
    // Four cells of 0.0075 m move x from 0.0375 to 0.0675, and two cells move y to 0.0525. The
    // tolerance is one and a half pixels expressed in metres, since pointer positions are rounded.
    EXPECT_NEAR(placement.position[0], 0.0375f + 4 * 0.0075f, 0.0075f / cellPixels * 1.5f);
    EXPECT_NEAR(placement.position[1], 0.0375f + 2 * 0.0075f, 0.0075f / cellPixels * 1.5f);
    EXPECT_NEAR(placement.size[0], 0.15f, 1e-4f);
    // The pointer leaving the window ends the drag; moving changes nothing more.
    Mouse(wxEVT_LEAVE_WINDOW, r.x + 20 + 4 * cellPixels, r.y + 20 + 2 * cellPixels);
    EXPECT_EQ(window->GetDragMode(), OverlayDragMode::None);
    const OverlayPlacement left = placement;
    Mouse(wxEVT_MOTION, 10, 10);
    EXPECT_EQ(placement, left);

    // With keep-aspect the bottom-right handle keeps the ratio: 1.5 times
    // as wide is 1.5 times as high.
    window->SetKeepAspect(true);
    r = Rect();
    Mouse(wxEVT_LEFT_DOWN, r.x + r.width, r.y + r.height);
    ASSERT_EQ(window->GetDragMode(), OverlayDragMode::BottomRight);
    // No motion event comes before this, so the release itself must apply the final pointer
    // position. The pointer asks for three times the height, but the width decides: 0.15 * 1.5 =
    // 0.225 m wide and 0.1125 m high.
    Mouse(wxEVT_LEFT_UP, r.x + r.width * 1.5f, r.y + r.height * 3);
    EXPECT_NEAR(placement.size[0] / placement.size[1], 2.0f, 0.05f);
    EXPECT_NEAR(placement.size[0], 0.225f, 0.0075f / cellPixels * 1.5f);
    EXPECT_EQ(placement.position[2], 0.0f);
    EXPECT_EQ(placement.size[2], 0.0f);
}

TEST_F(DesignWindowTest, MirroringTwiceRestoresThePlacementAndClearDropsTheSelection)
{
    selected = std::make_shared<test::RecordingOverlay>();
    Build();
    const OverlayPlacement start = placement;
    Menu(ScannerOverlayDesignWindow::kMirrorHorizontally);
    // Mirroring negates the width and moves the origin to the opposite edge, 0.0375 + 0.15 =
    // 0.1875, so the overlay still covers the same cells.
    EXPECT_FLOAT_EQ(placement.size[0], -0.15f);
    EXPECT_FLOAT_EQ(placement.position[0], 0.1875f);
    const OverlayPixelRect flipped = Rect();
    EXPECT_LT(flipped.width, 0); // drawn mirrored at the same place
    Menu(ScannerOverlayDesignWindow::kMirrorHorizontally);
    Menu(ScannerOverlayDesignWindow::kMirrorVertically);
    Menu(ScannerOverlayDesignWindow::kMirrorVertically);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(placement.position[i], start.position[i]);
        EXPECT_FLOAT_EQ(placement.size[i], start.size[i]);
    }
    // Pictures keep their size when turned.
    Menu(ScannerOverlayDesignWindow::kRotate90);
    EXPECT_FLOAT_EQ(placement.rotation, 1.5707964f);
    EXPECT_FLOAT_EQ(placement.size[0], 0.15f);
    Menu(ScannerOverlayDesignWindow::kClearOverlay);
    EXPECT_EQ(selected, nullptr);
    // Clearing drops only the selected overlay; the placement stays as it was.
    EXPECT_FLOAT_EQ(placement.size[0], 0.15f);
    Menu(4242); // not the window's: passed on, nothing changes
    EXPECT_FLOAT_EQ(placement.rotation, 1.5707964f);
}

TEST_F(DesignWindowTest, TurningAGerberBoardSwapsItsSidesAtQuarterTurns)
{
    auto gerber = std::make_shared<GerberOverlay>(test::Rectangle100By50);
    ASSERT_FALSE(gerber->HasFailed());
    selected = gerber;
    Build();
    // A size of 100 by 50 mm, matching the board's 2:1 shape, so that swapped sides are easy to
    // tell from kept ones.
    placement.size = {0.1f, 0.05f, 0.0f};
    Menu(ScannerOverlayDesignWindow::kRotate90);
    EXPECT_NEAR(placement.size[0], 0.05f, 1e-5f);
    EXPECT_NEAR(placement.size[1], 0.1f, 1e-5f);
    Menu(ScannerOverlayDesignWindow::kRotate90);
    EXPECT_NEAR(placement.size[0], 0.1f, 1e-5f);
    EXPECT_NEAR(placement.size[1], 0.05f, 1e-5f);
    // The rotation had reached 180 degrees, where the sides are the same way round as at 0, so it
    // can be reset without touching the size.
    placement.rotation = 0.0f;
    Menu(ScannerOverlayDesignWindow::kRotate270);
    EXPECT_FLOAT_EQ(placement.rotation, -1.5707964f);
    EXPECT_NEAR(placement.size[0], 0.05f, 1e-5f);
    EXPECT_NEAR(placement.size[1], 0.1f, 1e-5f);
    // Half a turn added to -90 degrees gives 90. Both are quarter turns, so the sides must not be
    // swapped a second time.
    Menu(ScannerOverlayDesignWindow::kRotate180);
    EXPECT_NEAR(placement.size[0], 0.05f, 1e-5f); // 90 degrees again
    EXPECT_EQ(placement.position[0], 0.0375f);    // turning keeps the position
}

TEST_F(DesignWindowTest, AZeroSizeBoardDraggedWithKeepAspectKeepsAFinitePlacement)
{
    auto empty = std::make_shared<GerberOverlay>(EmptyLayer);
    ASSERT_FALSE(empty->HasFailed());
    ASSERT_EQ(empty->GetBoardSize()[0], 0.0f);
    selected = empty;
    placement = {{0.0075f, 0.0075f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f};
    Build();
    window->SetKeepAspect(true);
    const OverlayPixelRect r = Rect();
    // At zero size all four corners coincide, and the top-left handle must win the pick.
    Mouse(wxEVT_LEFT_DOWN, r.x, r.y);
    ASSERT_EQ(window->GetDragMode(), OverlayDragMode::TopLeft);
    // The motion and the release fall on opposite sides of the starting corner, so the drag is
    // tried in both directions from a size that has no ratio.
    Mouse(wxEVT_MOTION, r.x - 30, r.y - 20);
    Mouse(wxEVT_LEFT_UP, r.x + 40, r.y + 25);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(placement.position[i])) << i;
        EXPECT_TRUE(std::isfinite(placement.size[i])) << i;
    }
    Menu(ScannerOverlayDesignWindow::kRotate90);
    EXPECT_TRUE(std::isfinite(placement.size[0]) && std::isfinite(placement.size[1]));
}

TEST_F(DesignWindowTest, OnlyAnOpaqueOverlayDrawsItsDimmedCopyOutsideTheCells)
{
    auto overlay = std::make_shared<test::RecordingOverlay>();
    selected = overlay;
    Build();
    // The paints during Build were recorded too; clearing the list leaves just the draws of the
    // single render that follows.
    overlay->colours.clear();
    Rect();
    ASSERT_EQ(overlay->colours.size(), 2u);
    // The dimmed copy comes first, so the full-colour draw goes over it. At half opacity that copy
    // would show through, so only one draw with alpha 0.5 is expected.
    EXPECT_EQ(overlay->colours[0], (Vector<float, 4>{0.33f, 0.33f, 0.33f, 1.0f}));
    EXPECT_EQ(overlay->colours[1], (Vector<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    window->SetOpacity(0.5f);
    overlay->colours.clear();
    Rect();
    ASSERT_EQ(overlay->colours.size(), 1u);
    EXPECT_EQ(overlay->colours[0], (Vector<float, 4>{1.0f, 1.0f, 1.0f, 0.5f}));
}

TEST_F(DesignWindowTest, AnE6WithoutAMapShowsOnlyTheCentredPromptOnLightGrey)
{
    test::QelContextScope qelContext;
    DobotMagicianE6Parameters parameters;
    ASSERT_TRUE(parameters.cellStates.IsEmpty());
    auto overlay = std::make_shared<test::RecordingOverlay>();
    selected = overlay;
    Build(&parameters, std::make_shared<DobotMagicianE6>());
    EXPECT_EQ(window->GetGrid().GetGridSize().x, 0);
    // The overlay is selected, yet neither the paint nor the render in Build may have drawn it, as
    // there are no cells to place it on.
    EXPECT_TRUE(overlay->colours.empty());
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, "overlay_design_e6_prompt");
    const std::array<int, 3> grey{248, 248, 248};
    EXPECT_EQ(Pixel(picture, 2, 2), grey);
    EXPECT_EQ(Pixel(picture, 897, 497), grey);
    // Dark text, centred: as much of it left of the middle as right.
    int left = 0, right = 0, top = 500, bottom = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 900; ++x)
            if (Pixel(picture, x, y)[0] < 100) {
                (x < 450 ? left : right)++;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Requiring a good number of dark pixels proves that text was drawn, and keeps the division
    // below from having a zero divisor.
    ASSERT_GT(left + right, 500);
    EXPECT_NEAR(static_cast<double>(left) / (left + right), 0.5, 0.1);
    EXPECT_NEAR((top + bottom) / 2.0, 250.0, 20.0);
}

TEST_F(DesignWindowTest, AnE6MapShowsItsCellsHeightsAndTheToolCrossAtTheCellCentre)
{
    test::QelContextScope qelContext;
    test::DobotE6ArmSimulator sim;
    DobotMagicianE6Timings timings;
    timings.presetPause = 0ms;
    timings.settlePoll = 1ms;
    // The ping always succeeds, so connecting depends on the simulator alone.
    timings.ping = [](std::string_view, std::int32_t) { return true; };
    auto arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
    ASSERT_TRUE(arm->Connect());
    // The tool 15 mm along the rows and 30 mm along the columns of the plane,
    // on it: cell (4, 2)'s corner.
    sim.Rest(5, {330.0 - 15.0, 30.0, 150.0, 180.0, 0.0, 0.0});
    // The arm's reported position takes time to reach the new pose, so it is polled for up to 30
    // seconds before the grid is built from it.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::abs(arm->GetPlanePosition()[0] - 0.03f) > 1e-4f && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    const auto tool = arm->GetPlanePosition();
    ASSERT_NEAR(tool[0], 0.03f, 1e-4f);
    ASSERT_NEAR(tool[1], 0.015f, 1e-4f);

    DobotMagicianE6Parameters parameters;
    parameters.cellStates = GridData<ScannerCellState>(77, 77, ScannerCellState::Selected);
    parameters.cellStates.At(0, 0) = ScannerCellState::OutOfRangeRobot;
    parameters.heights.At(38, 38) = 120;
    Build(&parameters, arm);
    ScannerGrid& grid = window->GetGrid();
    EXPECT_EQ(grid.GetGridSize(), (Vector<int, 2>{77, 77}));
    // Map indices start at 0 while grid cells are counted from the middle: with 77 cells a side,
    // index 0 is cell -38 and index 38 is cell 0.
    EXPECT_EQ(grid.GetCellState({-38, -38}), ScannerCellState::OutOfRangeRobot);
    EXPECT_EQ(grid.GetHeight({0, 0}), 120);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, "overlay_design_e6_cross");

    // The tool's position names the cell's corner, so half a cell, 0.00375 m, is added on both
    // axes to reach the centre where the cross is drawn.
    const Vector<float, 2> at = grid.MetresToPixel({tool[0] + 0.00375f, tool[1] + 0.00375f});
    const Vector<float, 4> c = HeightToColor(tool[2] * 1000.0f + 0.02f);
    // The inner bar's colour is the height colour mixed half and half with white: a channel of 0
    // becomes 127.5 and a channel of 1 stays at 255.
    const std::array<float, 3> inner{(c.x * 0.5f + 0.5f) * 255, (c.y * 0.5f + 0.5f) * 255, (c.z * 0.5f + 0.5f) * 255};
    const auto centre = Pixel(picture, static_cast<int>(at.x), static_cast<int>(at.y));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(centre[static_cast<std::size_t>(i)], inner[static_cast<std::size_t>(i)], 3) << i;
    // The black rim: the pixel 8 rows above the centre lies on the outer bar.
    const auto rim = Pixel(picture, static_cast<int>(at.x), static_cast<int>(std::floor(at.y - 7.5f)));
    EXPECT_LT(rim[0] + rim[1] + rim[2], 60);
    // The window was handed a share in the arm and outlives this body, whereas the simulator is a
    // local, so the connection is closed while the simulator still exists.
    arm->Disconnect();
}

} // namespace
} // namespace qel
