/*
 * Sends made-up mouse and focus events to the buttons of the movement grid and checks when its
 * press and release callbacks run. The press callback decides whether a press is accepted, and
 * only an accepted one goes on to the button's own handling. The release callback has to run once
 * for each accepted press, however that press ends, because it is what stops a running jog.
 */
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>

#include "GUI/Robot/RobotMovementGrid.h"
#include "support/WxTest.h"

namespace qel {
namespace {

// The counters live in the fixture, so callbacks made while a grid is being deleted still have
// somewhere to write.
class RobotMovementGridTest : public test::WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "grid");
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        Pump();
    }

    // Sends a mouse event to a button; whether the button's own handling
    // would get it afterwards (the event was skipped).
    static bool Send(wxButton* button, wxEventType type)
    {
        wxMouseEvent e(type);
        e.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(e);
        return e.GetSkipped();
    }

    wxFrame* frame = nullptr;
    std::vector<int> presses;
    int releases = 0;
};

TEST_F(RobotMovementGridTest, RefusedPressNeverReachesTheButton)
{
    // Captured by reference, so changing it later changes the grid's answer to the next press.
    bool accept = false;
    auto* grid = new RobotMovementGrid(
        frame,
        [&](DobotMagicianDirection d) {
            presses.push_back(static_cast<int>(d));
            return accept;
        },
        [&] { ++releases; });
    wxButton* up = grid->GetButton(static_cast<DobotMagicianDirection>(4));
    EXPECT_FALSE(Send(up, wxEVT_LEFT_DOWN));
    accept = true;
    EXPECT_TRUE(Send(grid->GetButton(static_cast<DobotMagicianDirection>(0)), wxEVT_LEFT_DOWN));
    EXPECT_EQ(presses, (std::vector<int>{4, 0}));
    // The release comes to a different button than the accepted press did, and it still counts,
    // once.
    EXPECT_TRUE(Send(up, wxEVT_LEFT_UP));
    EXPECT_EQ(releases, 1);
}

TEST_F(RobotMovementGridTest, ButtonsCarryTheirDirectionsAndTips)
{
    auto* grid = new RobotMovementGrid(frame, [&](DobotMagicianDirection d) {
        presses.push_back(static_cast<int>(d));
        return true;
    });
    const char* tips[] = {"Back", "Right", "Front", "Left", "Up", "Down"};
    for (int d = 0; d < 6; ++d) {
        wxButton* b = grid->GetButton(static_cast<DobotMagicianDirection>(d));
        EXPECT_EQ(b->GetToolTipText(), tips[d]);
        EXPECT_EQ(b->GetSize(), wxSize(24, 24));
        Send(b, wxEVT_LEFT_DOWN);
        // No release callback: the release is the button's alone.
        EXPECT_TRUE(Send(b, wxEVT_LEFT_UP));
    }
    EXPECT_EQ(presses, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    grid->EnableButtons(false);
    EXPECT_FALSE(grid->GetButton(static_cast<DobotMagicianDirection>(3))->IsEnabled());
}

TEST_F(RobotMovementGridTest, LostReleaseStillStopsTheMotion)
{
    // A jog runs until released: every way the press can end without a
    // button-up must release it too, once.
    auto* grid = new RobotMovementGrid(frame, [](DobotMagicianDirection) { return true; }, [&] { ++releases; });
    wxButton* b = grid->GetButton(static_cast<DobotMagicianDirection>(1));

    Send(b, wxEVT_LEFT_DOWN);
    wxMouseCaptureLostEvent lost;
    lost.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(lost);
    EXPECT_EQ(releases, 1);

    Send(b, wxEVT_LEFT_DOWN);
    Send(b, wxEVT_LEAVE_WINDOW);
    // The first leave has already ended the press, so this one must add nothing: the count goes
    // from 1 to 2, not to 3.
    Send(b, wxEVT_LEAVE_WINDOW);
    EXPECT_EQ(releases, 2);

    Send(b, wxEVT_LEFT_DOWN);
    wxFocusEvent focus(wxEVT_KILL_FOCUS);
    focus.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(focus);
    EXPECT_EQ(releases, 3);

    // Leaving without a press sends nothing.
    Send(b, wxEVT_LEAVE_WINDOW);
    EXPECT_EQ(releases, 3);

    Send(b, wxEVT_LEFT_DOWN);
    // Deleting the grid while a button is held has to send the release as well, or the motion
    // would go on with nothing left to stop it.
    delete grid;
    EXPECT_EQ(releases, 4);
}

} // namespace
} // namespace qel
