#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>

#include "GUI/Robot/DobotMagicianControlPanel.h"
#include "GUI/Robot/RobotMovementGrid.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RobotPanelTestSupport.h"
#include "support/MagicianSimulator.h"
#include "support/QelContextScope.h"
#include "support/WxTest.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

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
        DobotMagicianTimings timings;
        timings.forceStopPause = 100ms;
        timings.poll = 20ms;
        arm = std::make_shared<DobotMagician>(sim.PortPath(), timings);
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

    // The homing prompt is answered OK; the driver then lets the arm move.
    void Home()
    {
        dialogs.answers = {wxOK};
        test::Click(panel->HomingButton());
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

TEST_F(DobotMagicianControlPanelTest, ClosingWhileAJogButtonIsHeldStopsTheArmBeforeGivingItBack)
{
    Open();
    Home();
    wxButton* b = panel->MovementGrid()->GetButton(DobotMagicianDirection::XPlus);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(down);
    ASSERT_TRUE(down.GetSkipped());
    const std::size_t jogs = sim.FramesWithId(JogId).size();
    ASSERT_GT(jogs, 0u);

    panel->Destroy();
    panel = nullptr;
    Pump();
    // The press ended while the arm was still the panel's: one more jog
    // frame, the idle one.
    const auto frames = sim.FramesWithId(JogId);
    ASSERT_EQ(frames.size(), jogs + 1);
    EXPECT_EQ(frames.back().parameters, std::string(2, '\0'));
    EXPECT_FALSE(arm->IsConnected());
    std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
    EXPECT_TRUE(task.owns_lock());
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
    test::Click(panel->ClearErrorsButton());
    EXPECT_TRUE(dialogs.Showed("The device is not in an error state."));
    EXPECT_EQ(clears(), atStart);

    sim.SetAlarms({0, 4, 0, 0, 0, 0, 0, 0});
    test::Click(panel->ClearErrorsButton());
    EXPECT_EQ(clears(), atStart + 1);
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
        test::Click(c.button);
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
    test::Click(panel->MoveToColumnButton());
    EXPECT_EQ(dialogs.proposed, 13);
    EXPECT_EQ(dialogs.range, std::make_pair(0L, 120L));
    EXPECT_EQ(sim.FramesWithId(MoveWithRailId).size(), movesBefore);

    // Far along the rail the proposal stays within the columns.
    RailAt(-500);
    test::Click(panel->MoveToColumnButton());
    EXPECT_EQ(dialogs.proposed, 120);

    dialogs.number = 10;
    test::Click(panel->MoveToColumnButton());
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
    EXPECT_FALSE(wxMouseEvent().GetSkipped());
    wxButton* up = panel->MovementGrid()->GetButton(DobotMagicianDirection::XPlus);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(up);
    up->GetEventHandler()->ProcessEvent(down);
    EXPECT_FALSE(down.GetSkipped());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text.rfind("Hardware Error\n\nThe scanning device encountered an error:", 0), 0u);
    EXPECT_TRUE(sim.FramesWithId(JogId).empty());
}

TEST_F(DobotMagicianControlPanelTest, JogBeforeHomingShowsTheDriversText)
{
    Open();
    EXPECT_FALSE(panel->MovementGrid()->IsBeingDeleted());
    wxButton* b = panel->MovementGrid()->GetButton(DobotMagicianDirection::YPlus);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(down);
    EXPECT_FALSE(down.GetSkipped());
    EXPECT_TRUE(dialogs.Showed(
        "Error\n\nThe robotic arm must be calibrated before use. Click \"Homing\" to begin."));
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
    test::Click(panel->MoveToColumnButton());
    EXPECT_TRUE(dialogs.Showed("The device must be homed before moving the rail."));
    EXPECT_TRUE(sim.FramesWithId(MoveWithRailId).empty());
}

TEST_F(DobotMagicianControlPanelTest, HomingReportedAsFailedHasToBeDoneAgain)
{
    DobotMagicianTimings timings;
    timings.forceStopPause = 100ms;
    timings.poll = 20ms;
    timings.reply = 1s;
    arm = std::make_shared<DobotMagician>(sim.PortPath(), timings);
    parameters.SetUseRail(true);
    Open();
    Home();
    ASSERT_TRUE(arm->IsHomed());
    const auto pressJog = [&] {
        wxButton* b = panel->MovementGrid()->GetButton(DobotMagicianDirection::ZUp);
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(down);
        return down.GetSkipped();
    };

    // The wait queued behind the home goes unanswered.
    sim.Misanswer(WaitId, test::MagicianSimulator::Misreply::Silence);
    dialogs.shown.clear();
    Home();
    EXPECT_TRUE(dialogs.Showed("A communication error occurred while trying to home the device."));
    EXPECT_FALSE(arm->IsHomed());
    test::Click(panel->MoveToColumnButton());
    EXPECT_EQ(dialogs.shown.back().text, "The device must be homed before moving the rail.");
    EXPECT_FALSE(pressJog());
    EXPECT_EQ(dialogs.shown.back().text,
              "Error\n\nThe robotic arm must be calibrated before use. Click \"Homing\" to begin.");
    EXPECT_TRUE(sim.FramesWithId(JogId).empty());
    EXPECT_TRUE(sim.FramesWithId(MoveWithRailId).empty());

    dialogs.shown.clear();
    Home();
    EXPECT_EQ(dialogs.shown.size(), 1u); // the safety prompt alone
    EXPECT_TRUE(arm->IsHomed());
    EXPECT_TRUE(pressJog());
    EXPECT_EQ(sim.FramesWithId(JogId).size(), 1u);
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
    ASSERT_TRUE(sim.WaitUntil([](const auto& f) { return !f.empty() && f.back().id == 242; }, 20s));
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
    test::Click(panel->RailLeftButton());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text.rfind("Error\n\n", 0), 0u) << dialogs.shown.back().text;
    test::Click(panel->MoveToColumnButton());
    EXPECT_EQ(dialogs.shown.back().text.rfind("Error\n\n", 0), 0u) << dialogs.shown.back().text;

    // The timer's poll gives the arm up for good.
    panel->RefreshProbePosition();
    EXPECT_EQ(host.forgotten, 1);
    EXPECT_FALSE(panel->OwnsArm());
    std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
    EXPECT_TRUE(task.owns_lock());
    test::Click(panel->MoveToColumnButton());
    EXPECT_EQ(dialogs.shown.back().text, "Connection with Dobot was interrupted.");
    EXPECT_EQ(dialogs.shown.back().caption, "Connection Error");
}

TEST_F(DobotMagicianControlPanelTest, ProbeMovesAreDrawn)
{
    Open();
    sim.SetPose(221.25, 10, 40);
    ASSERT_TRUE(PumpUntil([&] { return arm->GetPose()[0] == 221.25f; }));
    panel->RefreshProbePosition();
    EXPECT_EQ(host.redraws, 1);
    EXPECT_FLOAT_EQ(host.probe[1], 0.1f);
    panel->RefreshProbePosition();
    EXPECT_EQ(host.redraws, 1);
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
