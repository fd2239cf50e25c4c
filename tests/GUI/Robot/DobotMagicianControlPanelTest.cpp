#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>

#include "GUI/Robot/DobotMagicianControlPanel.h"
#include "GUI/Robot/RobotMovementGrid.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RobotPanelTestSupport.h"
#include "support/LockWait.h"
#include "support/MagicianSimulator.h"
#include "support/QelContextScope.h"
#include "support/WxTest.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t RailEnabledId = 3;
constexpr std::uint8_t AlarmsId = 20;
constexpr std::uint8_t JogId = 73;
constexpr std::uint8_t MoveWithRailId = 86;
constexpr std::uint8_t WaitId = 110;

class DobotMagicianControlPanelTest : public test::WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "Magician");
        arm = std::make_shared<DobotMagician>(sim.PortPath(), Timings());
    }

    static DobotMagicianTimings Timings()
    {
        DobotMagicianTimings timings;
        timings.forceStopPause = 100ms;
        timings.poll = 20ms;
        return timings;
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        Pump();
    }

    DobotMagicianControlPanel* Open()
    {
        panel = new DobotMagicianControlPanel(frame, &host, arm, &parameters);
        return panel;
    }

    // The panel's commands given so far are back, what they report shown.
    bool Settled()
    {
        return PumpUntil([&] { return !panel->IsCommandRunning(); });
    }

    // A control clicked, and its command back.
    void ClickAndWait(wxWindow* control)
    {
        test::Click(control);
        ASSERT_TRUE(Settled());
    }

    // The homing prompt is answered OK; the driver then lets the arm move.
    void Home()
    {
        dialogs.answers = {wxOK};
        ClickAndWait(panel->HomingButton());
    }

    // A direction button pressed the way the mouse does; whether the button
    // took the press.
    bool Press(DobotMagicianDirection direction)
    {
        wxButton* b = panel->MovementGrid()->GetButton(direction);
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(down);
        return down.GetSkipped();
    }

    void Release(DobotMagicianDirection direction)
    {
        wxButton* b = panel->MovementGrid()->GetButton(direction);
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(up);
    }

    // The panel reads the rail from the driver's cache, which its thread
    // keeps current.
    void RailAt(float rail)
    {
        sim.SetRailPosition(rail);
        ASSERT_TRUE(PumpUntil([&] { return arm->GetRailPosition() == rail; }));
    }

    float SentRail()
    {
        const auto moves = sim.FramesWithId(MoveWithRailId);
        return moves.empty() ? -1.0f : moves.back().FloatAt(17);
    }

    test::QelContextScope context;
    test::MagicianSimulator sim;
    test::ScriptedRobotDialogs dialogs;
    test::FakeRobotPanelHost host;
    DobotMagicianParameters parameters;
    std::shared_ptr<DobotMagician> arm;
    wxFrame* frame = nullptr;
    DobotMagicianControlPanel* panel = nullptr;
};

TEST_F(DobotMagicianControlPanelTest, ArmHeldByATaskLeavesEveryControlOff)
{
    std::unique_lock task(arm->GetDeviceLock());
    Open();
    EXPECT_FALSE(panel->OwnsArm());
    for (wxWindow* w : std::initializer_list<wxWindow*>{panel->HomingButton(), panel->ClearErrorsButton(),
                                                        panel->UseRailCheckBox(), panel->RailLeftButton(),
                                                        panel->RailRightButton(), panel->MoveToColumnButton()})
        EXPECT_FALSE(w->IsEnabled());
    EXPECT_FALSE(panel->MovementGrid()->GetButton(DobotMagicianDirection::ZUp)->IsEnabled());
    EXPECT_TRUE(sim.Frames().empty());
}

TEST_F(DobotMagicianControlPanelTest, FailedConnectFreesTheLock)
{
    arm = std::make_shared<DobotMagician>("/dev/null-no-such-port");
    Open();
    EXPECT_FALSE(panel->OwnsArm());
    EXPECT_FALSE(panel->HomingButton()->IsEnabled());
    std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
    EXPECT_TRUE(task.owns_lock());
}

TEST_F(DobotMagicianControlPanelTest, OwnedArmIsLockedUntilThePanelCloses)
{
    Open();
    ASSERT_TRUE(panel->OwnsArm());
    {
        std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
        EXPECT_FALSE(task.owns_lock());
    }
    panel->Destroy();
    panel = nullptr;
    Pump();
    std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
    EXPECT_TRUE(task.owns_lock());
    EXPECT_FALSE(arm->IsConnected());
}

// The panel closes while a direction button is held: once the jog has gone
// out, or while the arm still holds its reply to the jog. Either way the
// jog's end follows the jog before the arm is given back.
TEST_F(DobotMagicianControlPanelTest, ClosingWhileAJogButtonIsHeldStopsTheArmBeforeGivingItBack)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the jog's reply held" : "the jog back");
        // The arm answers the held reply only once the test has let it go.
        auto timings = Timings();
        timings.reply = 20s;
        arm = std::make_shared<DobotMagician>(sim.PortPath(), timings);
        Open();
        Home();
        const std::size_t jogs = sim.FramesWithId(JogId).size();
        if (held)
            sim.HoldAnswer(JogId);
        ASSERT_TRUE(Press(DobotMagicianDirection::XPlus));
        std::future<void> letGo;
        if (held) {
            ASSERT_TRUE(sim.WaitForHeld(20s));
            // Let go once the closing panel waits for the jog.
            letGo = std::async(std::launch::async, [this, window = test::CurrentThreadId()] {
                if (test::WaitUntilBlockedOnALock(window, 20s))
                    sim.ReleaseHeld();
            });
        } else {
            ASSERT_TRUE(Settled());
        }
        ASSERT_EQ(sim.FramesWithId(JogId).size(), jogs + 1);

        panel->Destroy();
        panel = nullptr;
        Pump();
        if (letGo.valid())
            letGo.get();
        EXPECT_EQ(dialogs.shown.size(), 1u) << "only the homing prompt";
        // The press ended while the arm was still the panel's: one more jog
        // frame, the idle one.
        const auto frames = sim.FramesWithId(JogId);
        ASSERT_EQ(frames.size(), jogs + 2);
        EXPECT_EQ(frames.back().parameters, std::string(2, '\0'));
        EXPECT_FALSE(arm->IsConnected());
        EXPECT_TRUE(test::DeviceLockIsFree(arm->GetDeviceLock()));
        dialogs.shown.clear();
    }
}

TEST_F(DobotMagicianControlPanelTest, ClearErrorsWithoutAlarmSendsNoClear)
{
    Open();
    const auto clears = [&] {
        std::size_t n = 0;
        for (const auto& f : sim.FramesWithId(AlarmsId))
            n += f.Write();
        return n;
    };
    // Connecting clears the alarms once of its own.
    const std::size_t atStart = clears();
    ClickAndWait(panel->ClearErrorsButton());
    EXPECT_TRUE(dialogs.Showed("The device is not in an error state."));
    EXPECT_EQ(clears(), atStart);

    sim.SetAlarms({0, 4, 0, 0, 0, 0, 0, 0});
    ClickAndWait(panel->ClearErrorsButton());
    EXPECT_EQ(clears(), atStart + 1);
    EXPECT_TRUE(dialogs.Showed("All errors were successfully cleared."));
}

TEST_F(DobotMagicianControlPanelTest, RailStepsStopAtTheirLimits)
{
    parameters.SetUseRail(true);
    Open();
    Home();
    const struct
    {
        float from;
        wxButton* button;
        float to;
    } cases[] = {{800, panel->RailLeftButton(), 900}, {100, panel->RailRightButton(), 0},
                 {300, panel->RailLeftButton(), 450}, {950, panel->RailRightButton(), 800}};
    for (const auto& c : cases) {
        RailAt(c.from);
        ClickAndWait(c.button);
        EXPECT_EQ(SentRail(), c.to) << "from " << c.from;
    }
}

TEST_F(DobotMagicianControlPanelTest, RailNeedsTheRailSwitchedOn)
{
    Open();
    Home();
    test::Click(panel->RailLeftButton());
    EXPECT_TRUE(dialogs.Showed("The sliding rail must be enabled before it can be used."));
    EXPECT_TRUE(sim.FramesWithId(MoveWithRailId).empty());
}

TEST_F(DobotMagicianControlPanelTest, UseRailUpdatesParametersCanvasAndArm)
{
    Open();
    panel->UseRailCheckBox()->SetValue(true);
    test::Toggle(panel->UseRailCheckBox(), true);
    EXPECT_TRUE(parameters.GetUseRail());
    EXPECT_EQ(parameters.heights.width, DobotMagicianParameters::RailGridWidth);
    EXPECT_EQ(host.railPatterns, std::vector<bool>{true});
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(arm->IsRailEnabled());
}

TEST_F(DobotMagicianControlPanelTest, MoveToColumnProposesTheColumnUnderTheProbe)
{
    parameters.SetUseRail(true);
    Open();
    Home();
    // x = (Y - L + 937.5) / 1000 with the rail: 100 mm gives column 13.
    sim.SetPose(200, 0, 50);
    RailAt(837.5);
    ASSERT_TRUE(PumpUntil([&] { return arm->GetPose()[0] == 200; }));
    dialogs.number = -1;
    const auto movesBefore = sim.FramesWithId(MoveWithRailId).size();
    ClickAndWait(panel->MoveToColumnButton());
    EXPECT_EQ(dialogs.proposed, 13);
    EXPECT_EQ(dialogs.range, std::make_pair(0L, 120L));
    EXPECT_EQ(sim.FramesWithId(MoveWithRailId).size(), movesBefore);

    // Far along the rail the proposal stays within the columns.
    RailAt(-500);
    ClickAndWait(panel->MoveToColumnButton());
    EXPECT_EQ(dialogs.proposed, 120);

    dialogs.number = 10;
    ClickAndWait(panel->MoveToColumnButton());
    // Column 10, row 15 at 50 mm: rail 937.5 - 78.75 - 3.75... the centre of the cell.
    const auto target = DobotMagician::ScanPositionToPose(
        DobotMagician::CellToScanPosition(10, 15, 0, 0, 50, 1)[0], DobotMagician::CellToScanPosition(10, 15, 0, 0, 50, 1)[1],
        0.05f);
    EXPECT_FLOAT_EQ(SentRail(), target[3]);
}

TEST_F(DobotMagicianControlPanelTest, AlarmRefusesTheJogAndShowsItsText)
{
    Open();
    Home();
    sim.SetAlarms({0, 0, 2, 0, 0, 0, 0, 0});
    // The button holds the press while the alarms are read; what they say
    // comes once they are back.
    EXPECT_TRUE(Press(DobotMagicianDirection::XPlus));
    ASSERT_TRUE(Settled());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text.rfind("Hardware Error\n\nThe scanning device encountered an error:", 0), 0u);
    EXPECT_TRUE(sim.FramesWithId(JogId).empty());
}

TEST_F(DobotMagicianControlPanelTest, JogBeforeHomingShowsTheDriversText)
{
    Open();
    EXPECT_FALSE(panel->MovementGrid()->IsBeingDeleted());
    Press(DobotMagicianDirection::YPlus);
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(dialogs.Showed(
        "Error\n\nThe robotic arm must be calibrated before use. Click \"Homing\" to begin."));
    EXPECT_TRUE(sim.FramesWithId(JogId).empty());
}

TEST_F(DobotMagicianControlPanelTest, HomingCutShortByAStopHasToBeDoneAgain)
{
    parameters.SetUseRail(true);
    Open();
    sim.StallMoves(true); // the home never ends
    Home();
    ASSERT_TRUE(arm->IsHomed());
    arm->EmergencyStop();
    ASSERT_TRUE(PumpUntil([&] { return !arm->IsHomed(); }));
    ClickAndWait(panel->MoveToColumnButton());
    EXPECT_TRUE(dialogs.Showed("The device must be homed before moving the rail."));
    EXPECT_TRUE(sim.FramesWithId(MoveWithRailId).empty());
}

TEST_F(DobotMagicianControlPanelTest, HomingReportedAsFailedHasToBeDoneAgain)
{
    auto timings = Timings();
    timings.reply = 1s;
    arm = std::make_shared<DobotMagician>(sim.PortPath(), timings);
    parameters.SetUseRail(true);
    Open();
    Home();
    ASSERT_TRUE(arm->IsHomed());
    const auto jog = [&] {
        Press(DobotMagicianDirection::ZUp);
        Release(DobotMagicianDirection::ZUp);
        return Settled();
    };
    // Jog commands other than the idle one that ends a jog.
    const auto jogs = [&] {
        std::size_t n = 0;
        for (const auto& f : sim.FramesWithId(JogId))
            n += f.parameters != std::string(2, '\0');
        return n;
    };

    // The wait queued behind the home goes unanswered.
    sim.Misanswer(WaitId, test::MagicianSimulator::Misreply::Silence);
    dialogs.shown.clear();
    Home();
    EXPECT_TRUE(dialogs.Showed("A communication error occurred while trying to home the device."));
    EXPECT_FALSE(arm->IsHomed());
    ClickAndWait(panel->MoveToColumnButton());
    EXPECT_EQ(dialogs.shown.back().text, "The device must be homed before moving the rail.");
    ASSERT_TRUE(jog());
    EXPECT_EQ(dialogs.shown.back().text,
              "Error\n\nThe robotic arm must be calibrated before use. Click \"Homing\" to begin.");
    EXPECT_EQ(jogs(), 0u);
    EXPECT_TRUE(sim.FramesWithId(MoveWithRailId).empty());

    dialogs.shown.clear();
    Home();
    EXPECT_EQ(dialogs.shown.size(), 1u); // the safety prompt alone
    EXPECT_TRUE(arm->IsHomed());
    ASSERT_TRUE(jog());
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(jogs(), 1u);
}

TEST_F(DobotMagicianControlPanelTest, HomingWhileAStopIsCarriedOutIsRefusedWithTheStop)
{
    DobotMagicianTimings timings;
    timings.forceStopPause = 1h; // ended by the release of the arm
    timings.poll = 20ms;
    arm = std::make_shared<DobotMagician>(sim.PortPath(), timings);
    Open();
    ASSERT_TRUE(panel->OwnsArm());
    arm->EmergencyStop();
    // The poll under way may still follow the force stop.
    ASSERT_TRUE(sim.WaitUntil(
        [](const auto& f) { return std::any_of(f.begin(), f.end(), [](const auto& x) { return x.id == 242; }); },
        20s));
    Home();
    EXPECT_TRUE(dialogs.Showed("Error\n\nEmergency stop was activated."));
    EXPECT_TRUE(sim.FramesWithId(31).empty());
    EXPECT_FALSE(arm->IsHomed());
}

TEST_F(DobotMagicianControlPanelTest, LostConnectionIsReportedAndThePanelGoesOn)
{
    parameters.SetUseRail(true);
    Open();
    Home();
    arm->Disconnect();
    ClickAndWait(panel->RailLeftButton());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text.rfind("Error\n\n", 0), 0u) << dialogs.shown.back().text;
    ClickAndWait(panel->MoveToColumnButton());
    EXPECT_EQ(dialogs.shown.back().text.rfind("Error\n\n", 0), 0u) << dialogs.shown.back().text;

    // The timer's poll gives the arm up for good.
    panel->RefreshProbePosition();
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsProbePositionPending(); }));
    EXPECT_EQ(host.forgotten, 1);
    EXPECT_FALSE(panel->OwnsArm());
    std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
    EXPECT_TRUE(task.owns_lock());
    test::Click(panel->MoveToColumnButton());
    EXPECT_EQ(dialogs.shown.back().text, "Connection with Dobot was interrupted.");
    EXPECT_EQ(dialogs.shown.back().caption, "Connection Error");
    // The controls stay on and find no arm.
    EXPECT_TRUE(panel->HomingButton()->IsEnabled());
}

TEST_F(DobotMagicianControlPanelTest, ProbeMovesAreDrawn)
{
    Open();
    sim.SetPose(221.25, 10, 40);
    ASSERT_TRUE(PumpUntil([&] { return arm->GetPose()[0] == 221.25f; }));
    const auto poll = [&] {
        panel->RefreshProbePosition();
        return PumpUntil([&] { return !panel->IsProbePositionPending(); });
    };
    ASSERT_TRUE(poll());
    EXPECT_EQ(host.redraws, 1);
    EXPECT_FLOAT_EQ(host.probe[1], 0.1f);
    ASSERT_TRUE(poll());
    EXPECT_EQ(host.redraws, 1);
}

// The arm is slow: it holds its reply to the poll's question about the
// rail. The window goes on meanwhile, asks no second time, and draws the
// position once the reply has come.
TEST_F(DobotMagicianControlPanelTest, ThePollOfASlowArmLeavesTheWindowGoingOn)
{
    // The poll would otherwise give the arm up before the test lets the reply go.
    auto timings = Timings();
    timings.reply = 20s;
    arm = std::make_shared<DobotMagician>(sim.PortPath(), timings);
    Open();
    sim.SetPose(221.25, 10, 40);
    ASSERT_TRUE(PumpUntil([&] { return arm->GetPose()[0] == 221.25f; }));
    sim.HoldAnswer(RailEnabledId);
    panel->RefreshProbePosition();
    ASSERT_TRUE(sim.WaitForHeld(20s));
    const auto asked = sim.Count(RailEnabledId);
    bool handled = false;
    panel->CallAfter([&] { handled = true; });
    EXPECT_TRUE(PumpUntil([&] { return handled; })) << "the window did not go on";
    panel->RefreshProbePosition();
    EXPECT_TRUE(panel->IsProbePositionPending());
    EXPECT_EQ(host.redraws, 0);
    sim.ReleaseHeld();
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsProbePositionPending(); }));
    EXPECT_EQ(sim.Count(RailEnabledId), asked) << "asked again while the first answer was due";
    EXPECT_EQ(host.redraws, 1);
    EXPECT_FLOAT_EQ(host.probe[1], 0.1f);
    EXPECT_EQ(host.forgotten, 0);
    EXPECT_TRUE(panel->OwnsArm());
}

// The arm holds its reply to a jog: the other controls are off meanwhile,
// the direction buttons on, so that the press held goes on; the release
// follows the jog to the arm, and the controls come back.
TEST_F(DobotMagicianControlPanelTest, AJogWithItsReplyHeldTurnsTheOtherControlsOffAndItsEndFollowsIt)
{
    auto timings = Timings();
    timings.reply = 20s;
    arm = std::make_shared<DobotMagician>(sim.PortPath(), timings);
    parameters.SetUseRail(true);
    Open();
    Home();
    const std::size_t jogs = sim.FramesWithId(JogId).size();
    sim.HoldAnswer(JogId);
    ASSERT_TRUE(Press(DobotMagicianDirection::YMinus));
    ASSERT_TRUE(sim.WaitForHeld(20s));
    Pump();
    EXPECT_TRUE(panel->IsCommandRunning());
    for (wxWindow* w : std::initializer_list<wxWindow*>{panel->HomingButton(), panel->ClearErrorsButton(),
                                                        panel->UseRailCheckBox(), panel->RailLeftButton(),
                                                        panel->RailRightButton(), panel->MoveToColumnButton()})
        EXPECT_FALSE(w->IsEnabled()) << w->GetLabel();
    EXPECT_TRUE(panel->MovementGrid()->GetButton(DobotMagicianDirection::YMinus)->IsEnabled());
    Release(DobotMagicianDirection::YMinus);
    sim.ReleaseHeld();
    ASSERT_TRUE(Settled());
    const auto frames = sim.FramesWithId(JogId);
    ASSERT_EQ(frames.size(), jogs + 2);
    EXPECT_EQ(frames[jogs].parameters, std::string({0, 4}));
    EXPECT_EQ(frames.back().parameters, std::string(2, '\0'));
    EXPECT_EQ(dialogs.shown.size(), 1u) << "only the homing prompt";
    EXPECT_TRUE(panel->HomingButton()->IsEnabled());
    EXPECT_TRUE(panel->MoveToColumnButton()->IsEnabled());
}

// A jog pressed while the arm holds the reply to the command before it, and
// a stop pressed while it waits: the jog never goes out after the stop.
TEST_F(DobotMagicianControlPanelTest, AJogWaitingForTheArmWhenTheStopIsPressedStaysUnsent)
{
    auto timings = Timings();
    timings.reply = 20s;
    arm = std::make_shared<DobotMagician>(sim.PortPath(), timings);
    Open();
    Home();
    sim.HoldAnswer(AlarmsId);
    ASSERT_TRUE(Press(DobotMagicianDirection::ZUp));
    ASSERT_TRUE(sim.WaitForHeld(20s));
    const auto start = sim.Frames().size();
    arm->EmergencyStop();
    ASSERT_TRUE(sim.WaitUntil([start](const auto& f) {
        for (std::size_t i = start; i < f.size(); ++i)
            if (f[i].id == 242)
                return true;
        return false;
    }, 20s)) << "the stop waited for the held reply";
    sim.ReleaseHeld();
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(dialogs.Showed("Error\n\nEmergency stop was activated."));
    EXPECT_TRUE(sim.FramesWithId(JogId).empty());
}

TEST_F(DobotMagicianControlPanelTest, Picture)
{
    Open();
    frame->SetClientSize(panel->GetBestSize() + wxSize(20, 20));
    frame->Show();
    Pump();
    PumpUntil([] { return false; }, 300ms);
    test::SaveWindowPictureIfAsked(panel, "dobot_magician_panel");
}

} // namespace
} // namespace qel
