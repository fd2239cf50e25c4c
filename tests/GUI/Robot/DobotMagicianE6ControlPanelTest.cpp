/*
 * Drives the E6 arm's control panel against a fake arm, a fake host and scripted dialogs, and
 * checks what reaches the arm, what the parameters keep and which controls stay on. A test
 * prepares arm and parameters first and then calls Open, because the panel takes the arm and reads
 * its starting state while it is built. Presses are made on the window's thread but jogs run on
 * threads of the panel, so the tests pump events until a command or a move is over. The arm's
 * device lock shows who holds the arm, and teardown waits for it to come free.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "GUI/Robot/DobotE6SetPlaneDialog.h"
#include "GUI/Robot/DobotMagicianE6ControlPanel.h"
#include "GUI/Robot/RobotMovementGrid.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RobotPanelTestSupport.h"
#include "support/FakeDobotE6Arm.h"
#include "support/LogCapture.h"
#include "support/WxTest.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// Goes with the poses whose Rx is 180: the tool faces the base, and a map built in this
// orientation gets a reference normal with a z of -1.
const E6Quaternion Down{0, 1, 0, 0};

// Holds what outlives a single panel: the parameters, the arm and the host stay while a test
// destroys one panel and opens the next, which is how carried-over state is checked.
class DobotMagicianE6ControlPanelTest : public test::WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "E6");
        // The first argument is the robot mode, which SetMode changes alone. An optional fourth
        // one is the command id the arm reports, which decides when a jog counts as finished.
        arm->SetFeedback(5, {300, 0, 150, 180, 0, 0}, Down);
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        // Destroy on a top-level window only queues its deletion. The frame and the panel in it go
        // away while events are pumped, so this must come before the wait for the lock.
        Pump();
        // A closed panel gives the arm back once the last thread that follows
        // one of its moves has ended. None may outlive the test: it would
        // log into a process that is tearing its logger down.
        EXPECT_TRUE(PumpUntil([&] { return test::DeviceLockIsFree(arm->GetDeviceLock()); }, 120s));
    }

    // The short delays keep polling and map building fast. The panel is a child of the frame,
    // which deletes it unless a test destroys it earlier. Calling Open again overwrites the
    // pointer, so the old panel has to be destroyed first.
    DobotMagicianE6ControlPanel* Open()
    {
        DobotMagicianE6ControlPanel::Options options;
        options.watch = {0ms, 1ms, 1ms, 60s};
        options.builder = {0ms, 5ms};
        // Read once, here: a test that wants a shorter limit has to set monitorLimit before it
        // calls Open.
        options.watch.monitorLimit = monitorLimit;
        panel = new DobotMagicianE6ControlPanel(frame, &host, arm, &parameters, options);
        return panel;
    }
    // Fills the cells directly, without the builder, so that a map exists. An empty cellStates is
    // what the tests take as "no map".
    void WithMap() { parameters.cellStates.Resize(77, 77, ScannerCellState::Unselected); }
    // The reference point is the pose SetUp gives the arm, so the height over the plane is the
    // arm's z less 150. Call it before Open: the panel ticks its freeze box from these values as
    // it is built.
    void Frozen()
    {
        parameters.originFromRobot = true;
        parameters.referenceSet = true;
        parameters.referencePoint = {300, 0, 150};
        parameters.referenceNormal = {0, 0, -1};
    }
    // The press of a jog button as the grid delivers it. The jog goes to the
    // arm on a thread of the panel: this waits until it is there.
    bool Jog(int direction)
    {
        // True means that the press was accepted, not that the arm moved: a driver that throws on
        // the jog's thread still gives true here.
        const bool started = panel->JogCartesian(direction);
        EXPECT_TRUE(CommandOver());
        return started;
    }
    // A click on a button, and the wait for the command it sends to the arm.
    void ClickAndWait(wxButton* button)
    {
        test::Click(button);
        EXPECT_TRUE(CommandOver());
    }
    // Over means that the command has been handed to the arm or has failed. The motion may still
    // be under way, which IsMoveInProgress tells.
    bool CommandOver() { return PumpUntil([&] { return !panel->IsCommandRunning(); }); }
    void SetStep(double step)
    {
        panel->StepControl()->SetValue(step);
        // SetValue on a spin control sends no event, so the change is sent by hand. Without it the
        // panel's handler would not run and parameters.jogStep would keep its old value.
        wxSpinDoubleEvent e(wxEVT_SPINCTRLDOUBLE, panel->StepControl()->GetId(), step);
        e.SetEventObject(panel->StepControl());
        panel->StepControl()->GetEventHandler()->ProcessEvent(e);
    }

    // With no answers scripted the safety prompts count as accepted: Home and Pack then run their
    // presets. A test that wants a refusal sets wxCANCEL.
    test::ScriptedRobotDialogs dialogs;
    test::FakeRobotPanelHost host;
    DobotMagicianE6Parameters parameters;
    // Shared with the panel and its threads, so the use count tells whether one of them still
    // holds the arm.
    std::shared_ptr<test::FakeDobotE6Arm> arm = std::make_shared<test::FakeDobotE6Arm>();
    std::chrono::milliseconds monitorLimit = 60s;
    wxFrame* frame = nullptr;
    // Not owned here. It dangles after panel->Destroy() until the next Open or an assignment.
    DobotMagicianE6ControlPanel* panel = nullptr;
};

// Construction and state.

TEST_F(DobotMagicianE6ControlPanelTest, FreezeMapNeedsAMap)
{
    Open();
    ASSERT_TRUE(panel->OwnsArm());
    EXPECT_FALSE(panel->FreezeMapCheckBox()->IsEnabled());
    EXPECT_TRUE(panel->CreateMapButton()->IsEnabled());
    // Destroy deletes a child window at once, so the old panel is gone before the map is added and
    // the next one reads the parameters.
    panel->Destroy();
    WithMap();
    Open();
    EXPECT_TRUE(panel->FreezeMapCheckBox()->IsEnabled());
    // The arm works in the node's plane from the start.
    EXPECT_EQ(arm->planeOrigin, parameters.originPose);
}

TEST_F(DobotMagicianE6ControlPanelTest, ArmHeldElsewhereOrNotConnectingLeavesTheArmControlsOff)
{
    {
        // Plays another holder of the arm. The inner scope lets go of it before the loop below,
        // where only the connection fails.
        std::unique_lock task(arm->GetDeviceLock());
        Open();
        EXPECT_FALSE(panel->OwnsArm());
        for (wxWindow* w : std::initializer_list<wxWindow*>{panel->CreateMapButton(), panel->HomeButton(),
                                                            panel->PackButton(), panel->SetPlaneButton(),
                                                            panel->JointButton(3, true)})
            EXPECT_FALSE(w->IsEnabled());
        // Choosing a step needs no arm, so these controls stay on.
        EXPECT_TRUE(panel->StepControl()->IsEnabled());
        EXPECT_TRUE(panel->JointStepButton(0)->IsEnabled());
        panel->Destroy();
    }
    // Connecting can fail by returning false or by throwing, and both must end the same way.
    for (const bool throws : {false, true}) {
        arm->connectResult = false;
        arm->connectThrows = throws;
        Open();
        EXPECT_FALSE(panel->OwnsArm());
        // Taken while the panel is still open: a panel that could not connect must not sit on the
        // lock.
        std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
        EXPECT_TRUE(task.owns_lock());
        panel->Destroy();
    }
}

TEST_F(DobotMagicianE6ControlPanelTest, FrozenPlaneTracksHeightInTenthsWithDeadBand)
{
    Frozen();
    WithMap();
    // A stale value that opening the panel has to replace: 152.34 less the reference z of 150 is
    // 2.34, shown as 2.3.
    host.height = 5.0;
    arm->SetFeedback(5, {300, 0, 152.34, 180, 0, 0}, Down);
    Open();
    EXPECT_TRUE(panel->FreezeMapCheckBox()->GetValue());
    EXPECT_DOUBLE_EQ(host.height, 2.3);
    arm->SetFeedback(6, {300, 0, 152.37, 180, 0, 0}, Down);
    const std::size_t sets = host.heights.size();
    panel->RefreshStatus(); // first poll: tracks again
    panel->RefreshStatus(); // 2.4 computed vs 2.3 shown: more than the dead band
    EXPECT_DOUBLE_EQ(host.height, 2.4);
    // 2.41 rounds to the 2.4 already shown, so the next poll must not set the height again.
    arm->SetFeedback(6, {300, 0, 152.41, 180, 0, 0}, Down);
    const std::size_t after = host.heights.size();
    panel->RefreshStatus();
    EXPECT_EQ(host.heights.size(), after);
    EXPECT_GT(after, sets);
    // Frozen, dragging keeps the map.
    EXPECT_FALSE(parameters.cellStates.IsEmpty());
}

TEST_F(DobotMagicianE6ControlPanelTest, DraggingAnUnfrozenArmDiscardsTheMap)
{
    WithMap();
    Open();
    // Mode 6 is the arm being dragged by hand. With the plane not frozen, the map no longer fits
    // the arm's pose, and one poll is enough to drop it.
    arm->SetMode(6);
    panel->RefreshStatus();
    EXPECT_TRUE(parameters.cellStates.IsEmpty());
    EXPECT_FALSE(panel->IsMapAvailable());
    EXPECT_FALSE(panel->FreezeMapCheckBox()->IsEnabled());
    EXPECT_EQ(host.resets, 1);
}

TEST_F(DobotMagicianE6ControlPanelTest, StepCarriesOverToTheNextPanel)
{
    Open();
    SetStep(3.2);
    EXPECT_DOUBLE_EQ(parameters.jogStep, 3.2);
    panel->Destroy();
    DobotMagicianE6Parameters fresh;
    // Zero stands for a node with no step of its own, so the panel falls back on the last step
    // used, 3.2. A step that is set, such as the 12.5 below, wins over it.
    fresh.jogStep = 0;
    panel = new DobotMagicianE6ControlPanel(frame, &host, arm, &fresh);
    EXPECT_DOUBLE_EQ(panel->GetStep(), 3.2);
    // The panel was given the address of a local, so it has to go before fresh leaves scope.
    panel->Destroy();
    parameters.jogStep = 12.5;
    Open();
    EXPECT_DOUBLE_EQ(panel->GetStep(), 12.5);
}

TEST_F(DobotMagicianE6ControlPanelTest, OnlyMovesOverATenthOfAMillimetreRedraw)
{
    Open();
    // The first poll may redraw on its own account, so the count is taken after it. From there
    // 0.09 mm adds nothing and 0.25 mm adds exactly one redraw.
    panel->RefreshStatus();
    const int redraws = host.redraws;
    arm->SetFeedback(5, {300.09, 0, 150, 180, 0, 0}, Down);
    panel->RefreshStatus();
    EXPECT_EQ(host.redraws, redraws);
    arm->SetFeedback(5, {300.25, 0, 150, 180, 0, 0}, Down);
    panel->RefreshStatus();
    EXPECT_EQ(host.redraws, redraws + 1);
    arm->feedback.joints = {1, 2, 3, 4, 5, 6.789};
    panel->RefreshStatus();
    EXPECT_EQ(panel->JointLabel(6)->GetLabel(), "6.79");
}

// Each joint's label is as wide as the widest angle the arm reports in the
// label's font as the desktop scales it: with large text a fixed 50 pixels
// showed J3's -90.00 as "90.0".
TEST_F(DobotMagicianE6ControlPanelTest, EachJointLabelHoldsTheWidestAngle)
{
    // Set before Open, so the panel meets these angles from its first reading on. The width is
    // then checked against both the widest text and the text really shown.
    arm->feedback.joints = {-360, -135, -90, -360, -360, -360};
    Open();
    frame->SetClientSize(panel->GetBestSize());
    frame->Show();
    Pump();
    panel->RefreshStatus();
    for (int n = 1; n <= 6; ++n) {
        const wxStaticText* label = panel->JointLabel(n);
        EXPECT_GE(label->GetSize().x, label->GetTextExtent("-360.00").x) << "J" << n;
        EXPECT_GE(label->GetSize().x, label->GetTextExtent(label->GetLabel()).x)
            << "J" << n << " shows " << label->GetLabel();
    }
    EXPECT_EQ(panel->JointLabel(3)->GetLabel(), "-90.00");
}

TEST_F(DobotMagicianE6ControlPanelTest, FailedPollGivesTheArmUp)
{
    Open();
    arm->feedbackThrows = true;
    // The exception must not leave the poll. The panel gives up the arm and its lock, and tells
    // the host once.
    panel->RefreshStatus();
    EXPECT_FALSE(panel->OwnsArm());
    EXPECT_EQ(host.forgotten, 1);
    std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
    EXPECT_TRUE(task.owns_lock());
}

TEST_F(DobotMagicianE6ControlPanelTest, BuiltMapEndsFrozenAtTheArmsPose)
{
    host.height = 4.0;
    Open();
    arm->connected = true;
    // The build goes on after the click returns: Home is off at once, and the ticked freeze box
    // marks the end.
    test::Click(panel->CreateMapButton());
    EXPECT_FALSE(panel->HomeButton()->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return panel->FreezeMapCheckBox()->GetValue(); }));
    EXPECT_TRUE(panel->IsMapAvailable());
    EXPECT_TRUE(panel->HomeButton()->IsEnabled());
    EXPECT_TRUE(panel->FreezeMapCheckBox()->IsEnabled());
    EXPECT_TRUE(parameters.originFromRobot);
    EXPECT_TRUE(parameters.referenceSet);
    EXPECT_EQ(parameters.referencePoint, (std::array<double, 3>{300, 0, 150}));
    EXPECT_NEAR(parameters.referenceNormal[2], -1, 1e-12);
    EXPECT_EQ(parameters.cellStates.width, 77);
    // The reference point is the arm's own pose, so the height over the new plane is zero,
    // whatever it was before.
    EXPECT_DOUBLE_EQ(host.height, 0.0);
}

// Motions.

TEST_F(DobotMagicianE6ControlPanelTest, OneCartesianJogAtATime)
{
    arm->SetFeedback(5, {300, 0, 150, 180, 0, 0}, Down, 3);
    Open();
    EXPECT_TRUE(Jog(4));
    EXPECT_TRUE(panel->IsMoveInProgress());
    // The id is still 3, so the first jog is not done and a second press is refused without
    // reaching the arm.
    EXPECT_FALSE(Jog(4));
    ASSERT_EQ(arm->relativeMoves.size(), 1u);
    EXPECT_EQ(arm->relativeMoves[0].first, (std::array<double, 6>{-1, 0, 0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(arm->relativeMoves[0].second, 7.5);
    // An id this far on tells the monitor that the jog has been carried out.
    arm->SetCommandId(8);
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsMoveInProgress(); }));
    EXPECT_TRUE(Jog(5));
}

// The controller is slow to take a jog: the window goes on meanwhile, with
// the controls that start motions off and any further press refused, and
// they come back once the jog is with the arm.
TEST_F(DobotMagicianE6ControlPanelTest, AJogSlowToReachTheArmLeavesTheWindowGoingAndStartsNothingElse)
{
    // The arm reports every jog done at once.
    arm->SetCommandId(100);
    Open();
    const auto motionControls = [&] {
        return std::vector<wxWindow*>{panel->HomeButton(),        panel->NinetyButton(),
                                      panel->PackButton(),        panel->AttachProbeButton(),
                                      panel->ClearErrorsButton(), panel->CreateMapButton(),
                                      panel->SetPlaneButton(),    panel->JointButton(1, true),
                                      panel->JointButton(6, false), panel->MovementGrid()->GetButton(DobotMagicianDirection::XPlus)};
    };
    const struct
    {
        const char* name;
        std::function<void()> press;
    } jogs[] = {
        {"tool jog", [&] { EXPECT_TRUE(panel->JogCartesian(4)); }},
        {"joint jog", [&] { test::Click(panel->JointButton(2, true)); }},
    };
    for (const auto& jog : jogs) {
        SCOPED_TRACE(jog.name);
        std::promise<void> reached;
        std::promise<void> answer;
        // Shared because std::function needs a copyable callable, and a plain future can only be
        // moved.
        const std::shared_future<void> answered = answer.get_future().share();
        // Bounded, so that a jog sent from the window's own thread fails the
        // test instead of hanging it.
        arm->beforeJog = [&reached, answered] {
            // Runs on the jog's thread and marks that the arm was reached. A promise takes one
            // value only, so a second jog in the same round would throw here.
            reached.set_value();
            answered.wait_for(60s);
        };
        const std::future<void> atTheArm = reached.get_future();
        jog.press();
        ASSERT_TRUE(PumpUntil([&] { return atTheArm.wait_for(0s) == std::future_status::ready; }))
            << "the jog never reached the arm";
        // The window runs its events meanwhile.
        EXPECT_TRUE(panel->IsCommandRunning());
        for (wxWindow* control : motionControls())
            EXPECT_FALSE(control->IsEnabled()) << control->GetLabel();
        EXPECT_FALSE(panel->JogCartesian(5));
        test::Click(panel->JointButton(1, false));
        // If Home did get through, its prompt would be accepted and the preset counted, so the
        // check for zero presets below would notice.
        dialogs.answers = {wxOK};
        test::Click(panel->HomeButton());
        answer.set_value();
        ASSERT_TRUE(CommandOver());
        // The hook refers to promises of this round, so it is removed once the command is over and
        // before they go out of scope.
        arm->beforeJog = nullptr;
        for (wxWindow* control : motionControls())
            EXPECT_TRUE(control->IsEnabled()) << control->GetLabel();
    }
    // Totals over both rounds: one jog of each kind, so none of the presses made meanwhile was
    // sent or kept for later.
    EXPECT_EQ(arm->Count("MoveRelativeTool"), 1u);
    EXPECT_EQ(arm->Count("JogJoints"), 1u);
    EXPECT_EQ(arm->Count("Preset0"), 0u);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text;
}

TEST_F(DobotMagicianE6ControlPanelTest, MonitorGivesUpAndTheNextJogIsAccepted)
{
    // The reported id stays at 3, so only this limit can end the wait.
    monitorLimit = 30ms;
    arm->SetFeedback(7, {300, 0, 150, 180, 0, 0}, Down, 3);
    Open();
    EXPECT_TRUE(Jog(1));
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsMoveInProgress(); }));
    EXPECT_TRUE(Jog(1));
    EXPECT_EQ(arm->relativeMoves.size(), 2u);
}

TEST_F(DobotMagicianE6ControlPanelTest, ErrorModeAsksForTheErrorInsteadOfMoving)
{
    Open();
    // Set after Open and with no poll in between: the jog has to look at the mode itself.
    arm->SetMode(9);
    EXPECT_FALSE(Jog(0));
    EXPECT_EQ(arm->Count("GetErrorID()"), 1u);
    EXPECT_EQ(arm->handledErrors.load(), 1);
    EXPECT_TRUE(arm->relativeMoves.empty());
}

TEST_F(DobotMagicianE6ControlPanelTest, HeightJogsFollowAFrozenPlaneAndDiscardAnUnfrozenMap)
{
    Frozen();
    WithMap();
    Open();
    SetStep(2.5);
    host.height = 1.0;
    // Direction 0 raises the tool and 2 lowers it. With a step of 2.5 the height goes from 1.0 to
    // 3.5 and back to 1.0.
    EXPECT_TRUE(Jog(0));
    EXPECT_DOUBLE_EQ(host.height, 3.5);
    arm->SetCommandId(100);
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsMoveInProgress(); }));
    EXPECT_TRUE(Jog(2));
    EXPECT_DOUBLE_EQ(host.height, 1.0);
    EXPECT_FALSE(parameters.cellStates.IsEmpty());
    arm->SetCommandId(200);
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsMoveInProgress(); }));

    test::Toggle(panel->FreezeMapCheckBox(), false);
    EXPECT_FALSE(parameters.originFromRobot);
    // The box is no longer ticked, so the same height jog now costs the map.
    EXPECT_TRUE(Jog(2));
    EXPECT_TRUE(parameters.cellStates.IsEmpty());
}

TEST_F(DobotMagicianE6ControlPanelTest, GuardLetsRecoveriesThroughAndBlocksMovesIntoTheHazard)
{
    // 5 mm above the base plate facing down is below the safe height.
    arm->SetFeedback(5, {300, 0, 5, 180, 0, 0}, Down, 3);
    // The arm, not enabled, never reports the end of the jog: its monitor
    // gives up soon, so the closed panel gives the arm back within the test.
    monitorLimit = 1s;
    Open();
    SetStep(2.0);
    // The sideways jog would end at X 298 with Z still 5, under the minimum of 10, and is refused.
    // The upward one ends at Z 7, also under 10, but is let through because it leads away from the
    // hazard.
    test::LogCapture log;
    EXPECT_FALSE(Jog(5)); // towards the base, same height
    EXPECT_TRUE(arm->relativeMoves.empty());
    EXPECT_TRUE(log.Contains("[Dobot E6] Target Pose is BLOCKED (Collision risk): X:298.0 Y:0.0 Z:5.0 Rx:180.00 "
                             "Ry:0.00 Rz:0.00 | Reason: Height Z=5.0 is below minimum safe height 10.0 mm"))
        << log.Text();
    EXPECT_TRUE(Jog(0)); // up
    EXPECT_EQ(arm->relativeMoves.size(), 1u);
    EXPECT_TRUE(log.Contains("[Dobot E6] Recovery motion permitted (moving away/up from hazard): X:300.0 Y:0.0 Z:7.0"));
}

TEST_F(DobotMagicianE6ControlPanelTest, FailedJogIsShownAndFreesTheNextOne)
{
    Open();
    arm->moveThrows = true;
    // The press is taken: the driver fails on the jog's thread.
    EXPECT_TRUE(Jog(1));
    EXPECT_TRUE(dialogs.Showed("Could not move Dobot: connection reset"));
    EXPECT_FALSE(panel->IsMoveInProgress());
    // A missing connection is noticed before the press is accepted, so this time the jog returns
    // false.
    arm->connected = false;
    EXPECT_FALSE(Jog(1));
    EXPECT_TRUE(dialogs.Showed("Could not move Dobot: Dobot E6 is not connected."));
}

TEST_F(DobotMagicianE6ControlPanelTest, ClosingThePanelMidMoveLeavesTheMonitorHarmless)
{
    arm->SetFeedback(7, {300, 0, 150, 180, 0, 0}, Down, 3);
    Open();
    EXPECT_TRUE(Jog(3));
    panel->Destroy();
    panel = nullptr;
    Pump();
    // Lets the monitor see the move as done after its panel is gone. A use count of one then means
    // that only the fixture still holds the arm.
    arm->SetCommandId(9);
    // The monitor ends on its own, holding only its own references.
    ASSERT_TRUE(PumpUntil([&] { return arm.use_count() == 1; }));
}

TEST_F(DobotMagicianE6ControlPanelTest, HomeKeepsAMapOnlyOnItsOwnPlane)
{
    const struct
    {
        double z;
        bool kept;
    } cases[] = {{150.4, true}, {152.0, false}};
    for (const auto& c : cases) {
        WithMap();
        arm->SetFeedback(5, {300, 0, c.z, 180, 0, 0}, Down);
        Open();
        test::Click(panel->HomeButton());
        // Checked straight after the click, while the preset may still be running: the map's fate
        // is settled before the motion ends.
        EXPECT_EQ(!parameters.cellStates.IsEmpty(), c.kept) << c.z;
        ASSERT_TRUE(PumpUntil([&] { return !panel->IsPresetMoving(); }));
        EXPECT_EQ(arm->Count("Preset0"), 1u);
        EXPECT_TRUE(dialogs.shown.back().text.find("The SNX E6 is about to begin the homing process.") !=
                    std::string::npos);
        panel->Destroy();
        // A new fake starts its counts at zero, so each case can expect exactly one Preset0.
        arm = std::make_shared<test::FakeDobotE6Arm>();
    }
}

TEST_F(DobotMagicianE6ControlPanelTest, PackAndAttachAlwaysDiscardTheMap)
{
    WithMap();
    Open();
    test::Click(panel->PackButton());
    EXPECT_TRUE(parameters.cellStates.IsEmpty());
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsPresetMoving(); }));
    EXPECT_EQ(arm->Count("Preset2"), 1u);

    WithMap();
    test::Click(panel->AttachProbeButton());
    EXPECT_TRUE(parameters.cellStates.IsEmpty());
    // Disabled, the box, then enabled, each command on a thread of the panel.
    ASSERT_TRUE(PumpUntil([&] { return arm->Count("EnableRobot") == 1 && !panel->IsCommandRunning(); }));
    EXPECT_EQ(arm->Count("DisableRobot"), 1u);
    EXPECT_EQ(arm->Count("EnableRobot"), 1u);
    EXPECT_TRUE(dialogs.Showed("Please attach the probe and press ok when done. The robot will re-enable itself and "
                               "move to the zero point."));

    // Cancel at the safety prompt: nothing at all.
    WithMap();
    // The map must survive a refusal, so it may only be discarded after the prompt is accepted.
    // The Preset2 count stays at the one from the first press.
    dialogs.answers = {wxCANCEL};
    test::Click(panel->PackButton());
    EXPECT_FALSE(parameters.cellStates.IsEmpty());
    EXPECT_EQ(arm->Count("Preset2"), 1u);
}

TEST_F(DobotMagicianE6ControlPanelTest, ClearErrorsSaysSoOnlyWhenTheyAreGone)
{
    Open();
    // Plays a clear that the controller accepts while the error stays: mode 9 afterwards means no
    // success message. The second hook leaves mode 5, and the message appears.
    arm->clearAlarms = [this] { arm->SetMode(9); };
    ClickAndWait(panel->ClearErrorsButton());
    EXPECT_EQ(arm->Count("ClearAlarms"), 1u);
    EXPECT_TRUE(dialogs.shown.empty());

    arm->clearAlarms = [this] { arm->SetMode(5); };
    ClickAndWait(panel->ClearErrorsButton());
    EXPECT_TRUE(dialogs.Showed("All errors were successfully cleared."));

    arm->connected = false;
    test::Click(panel->ClearErrorsButton());
    EXPECT_EQ(dialogs.shown.back().text, "Dobot E6 is not connected.");
}

TEST_F(DobotMagicianE6ControlPanelTest, JointJogSendsTheChosenStepOnOneJoint)
{
    // The arm reports every jog done at once.
    arm->SetCommandId(100);
    Open();
    // Setting a radio button from code sends no event, so the panel has to read the chosen step at
    // the press. Button 2 stands for 0.5 and button 0 for 0.01; joints count from 1, and false
    // jogs in the negative direction.
    panel->JointStepButton(2)->SetValue(true);
    ClickAndWait(panel->JointButton(3, false));
    ASSERT_EQ(arm->jointJogs.size(), 1u);
    EXPECT_EQ(arm->jointJogs[0], (std::array<double, 6>{0, 0, -0.5, 0, 0, 0}));
    panel->JointStepButton(0)->SetValue(true);
    ClickAndWait(panel->JointButton(6, true));
    EXPECT_EQ(arm->jointJogs[1], (std::array<double, 6>{0, 0, 0, 0, 0, 0.01}));
}

TEST_F(DobotMagicianE6ControlPanelTest, FailedJointJogIsReportedAndThePanelGoesOn)
{
    arm->SetCommandId(100);
    Open();
    arm->moveThrows = true;
    ClickAndWait(panel->JointButton(1, true));
    EXPECT_TRUE(dialogs.Showed("Could not move Dobot: connection reset"));
    arm->moveThrows = false;
    ClickAndWait(panel->JointButton(1, true));
    // The jog that threw is not recorded, so the one entry is the retry.
    EXPECT_EQ(arm->jointJogs.size(), 1u);
}

TEST_F(DobotMagicianE6ControlPanelTest, Picture)
{
    Open();
    frame->SetClientSize(panel->GetBestSize() + wxSize(20, 20));
    frame->Show();
    Pump();
    // The condition never holds, so this simply runs events for 300 ms to let the window finish
    // drawing.
    PumpUntil([] { return false; }, 300ms);
    test::SaveWindowPictureIfAsked(panel, "dobot_e6_panel");
}

} // namespace
} // namespace qel
