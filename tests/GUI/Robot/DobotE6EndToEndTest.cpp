#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Robot/DobotE6SetPlaneDialog.h"
#include "GUI/Robot/DobotMagicianE6ControlPanel.h"
#include "GUI/Robot/RobotDialogs.h"
#include "GUI/Robot/RobotProgressDialog.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Arm.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RobotPanelTestSupport.h"
#include "support/EmergencyStops.h"
#include "support/AnsweredMessageBoxes.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/HeldCommand.h"
#include "support/LogCapture.h"
#include "support/QelContextScope.h"
#include "support/UserChoiceScript.h"
#include "support/ScreenClicks.h"
#include "support/WxTest.h"

// It reads the screen with Xlib, whose macros clash with the names above.
#include "OnScreenPicture.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// What the log says of a map build that the emergency stop ended.
const char* const StoppedBuild = "The emergency stop ended the map build: no map was made, and the map stays as it was.";

// The E6 panel on the real driver, against the simulated controller.
class DobotE6EndToEndTest : public test::WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "E6");
        timings.presetPause = 0ms;
        timings.settlePoll = 1ms;
        timings.ping = [](std::string_view, std::int32_t) { return true; };
        sim.Rest(5, {300, 0, 150, 180, 0, 0});
        arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
    }
    void TearDown() override
    {
        if (!registered.empty())
            DeviceRegistry::Remove(registered);
        if (frame)
            frame->Destroy();
        if (mainWindow)
            mainWindow->Destroy();
        Pump();
        // A closed panel gives the arm back once the last thread that follows
        // one of its moves has ended. The arm must not outlive the test held
        // and connected: its feedback reader would go on past the simulator
        // and the library's context, and log into a process that is tearing
        // its logger down.
        if (arm) {
            EXPECT_TRUE(PumpUntil([&] { return LockIsFree(); }, 120s));
        }
    }

    // The plane wizard records three points of a plane, the arm resting at
    // each in turn; the third starts the build on that plane.
    void RecordThreePlanePoints()
    {
        DobotE6SetPlaneDialog* wizard = panel->PlaneWizard();
        wizard->Reset();
        for (const E6Pose& p : {E6Pose{300, 0, 100, 180, 0, 0}, E6Pose{400, 0, 100, 180, 0, 0},
                                E6Pose{300, 100, 200, 180, 0, 0}}) {
            sim.Rest(5, p);
            ASSERT_TRUE(PumpUntil([&] { return arm->GetToolPose() == p; }));
            wizard->OnRecordPoint();
        }
    }

    DobotMagicianE6ControlPanel* Open()
    {
        DobotMagicianE6ControlPanel::Options options;
        options.watch = {0ms, 1ms, 1ms, 60s};
        panel = new DobotMagicianE6ControlPanel(frame, &host, arm, &parameters, options);
        EXPECT_TRUE(PumpUntil([&] { return arm->IsFeedbackFresh(5000); }));
        return panel;
    }

    // Starts Home Position with its first move (the joint move) held running
    // and closes the panel while the arm runs it. The number of commands
    // the controller had received by then.
    std::size_t CloseAtTheStartOfHome()
    {
        Open();
        EXPECT_TRUE(panel->OwnsArm());
        sim.HangNextMove();
        test::Click(panel->HomeButton());
        EXPECT_TRUE(PumpUntil([&] { return MovesSent() == 1 && arm->GetRobotMode() == 7; }));
        const std::size_t sent = sim.dashboard.Commands().size();
        panel->Destroy();
        panel = nullptr;
        Pump();
        return sent;
    }

    // Opens the panel with the arm registered as the device loader registers
    // it, so that EMERGENCY STOP reaches it. The registry takes the arm's
    // device lock, which the panel holds once it is open. The stop is the
    // main window's, in a window of its own beside the panel's, where no
    // other window covers it.
    void OpenWithEmergencyStop()
    {
        if (!registered.empty())
            DeviceRegistry::Remove(registered);
        if (!stopPanel) {
            mainWindow = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(880, 0), wxSize(300, 120));
            stopPanel = new EmergencyStopPanel(mainWindow, wxID_ANY);
            mainWindow->Show();
            frame->SetPosition(wxPoint(0, 0));
            frame->Show();
            ASSERT_TRUE(PumpUntil([&] { return stopPanel->GetButton().IsShownOnScreen(); }));
        }
        arm->QueryInfo();
        ASSERT_TRUE(DeviceRegistry::Register(arm));
        registered = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
        Open();
    }

    // EMERGENCY STOP clicked by the user's hand, through the X server, once
    // it has taken the click. The stop goes out as soon as the dashboard is
    // free.
    void PressEmergencyStop()
    {
        ASSERT_NE(stopPanel, nullptr);
        ASSERT_NO_FATAL_FAILURE(ClickStop(stopPanel->GetButton()));
    }

    // One click through the X server on that EMERGENCY STOP, which must
    // take it. The window of a progress's stop may go once it is taken.
    static void ClickStop(EmergencyStopButton& stop)
    {
        ASSERT_TRUE(test::ClickStop(stop, [](const std::function<bool()>& done) { return PumpUntil(done); }));
    }

    std::size_t StopsSent() const
    {
        const auto commands = sim.dashboard.Commands();
        return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), "EmergencyStop(1)"));
    }

    // Whether the controller has received `count` emergency stops in all and
    // the arm has reacted to each. The stop is written, not answered, once
    // the click has been taken.
    bool StopsReached(std::size_t count)
    {
        return PumpUntil([&] { return sim.dashboard.WaitForCommand("EmergencyStop(1)", count, 0ms); });
    }

    // The motions the controller received after the last emergency stop.
    std::vector<std::string> MovesAfterTheStop() const
    {
        const auto commands = sim.dashboard.Commands();
        const auto stop = std::find(commands.rbegin(), commands.rend(), "EmergencyStop(1)");
        std::vector<std::string> moves;
        for (auto c = stop.base(); c != commands.end(); ++c)
            if (c->starts_with("MovJ(") || c->starts_with("RelMovJTool(") || c->starts_with("RelJointMovJ("))
                moves.push_back(*c);
        return moves;
    }

    // The arm recovered from the stop, at rest and enabled.
    void Recover(const E6Pose& pose = {300, 0, 150, 180, 0, 0})
    {
        sim.Rest(5, pose);
        ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 5; }));
    }

    std::size_t MovesSent() const
    {
        std::size_t moves = 0;
        for (const std::string& command : sim.dashboard.Commands())
            moves += command.starts_with("MovJ(");
        return moves;
    }

    // Closes the panel while the arm runs a move that does not end by
    // itself: however long the window runs, the arm stays held and
    // connected; once the arm reports the move ended, it is given back, and
    // nothing more was sent to it.
    void CloseWhileTheArmMoves(const test::LogCapture& log)
    {
        const std::size_t sent = sim.dashboard.Commands().size();
        panel->Destroy();
        panel = nullptr;
        Pump();
        EXPECT_TRUE(log.Contains("Dobot E6 is still moving")) << log.Text();
        ASSERT_NO_FATAL_FAILURE(ExpectTheArmKept(sent));
        sim.Rest(5, sim.Pose());
        ASSERT_TRUE(PumpUntil([&] { return LockIsFree(); }));
        EXPECT_FALSE(arm->IsConnected());
        EXPECT_EQ(sim.dashboard.Commands().size(), sent);
    }

    // Whether a task could take the arm now; asked from another thread, as
    // a task would.
    bool LockIsFree() { return test::DeviceLockIsFree(arm->GetDeviceLock()); }

    // Runs the window for a while and checks at every turn that the arm is
    // still held and connected, and that nothing more was sent to it.
    void ExpectTheArmKept(std::size_t sent)
    {
        const auto end = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            ASSERT_FALSE(LockIsFree());
            ASSERT_TRUE(arm->IsConnected());
        }
        EXPECT_EQ(sim.dashboard.Commands().size(), sent);
    }

    test::QelContextScope context;
    test::DobotE6ArmSimulator sim;
    DobotMagicianE6Timings timings;
    test::ScriptedRobotDialogs dialogs;
    test::FakeRobotPanelHost host;
    DobotMagicianE6Parameters parameters;
    std::shared_ptr<DobotMagicianE6> arm;
    wxFrame* frame = nullptr;
    DobotMagicianE6ControlPanel* panel = nullptr;
    wxFrame* mainWindow = nullptr;
    EmergencyStopPanel* stopPanel = nullptr;
    std::string registered;
};

TEST_F(DobotE6EndToEndTest, JogMapAndJointsOnTheSimulatedController)
{
    test::LogCapture log;
    Open();
    ASSERT_TRUE(panel->OwnsArm());

    EXPECT_TRUE(panel->JogCartesian(4));
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsMoveInProgress(); }));
    EXPECT_EQ(sim.dashboard.Commands().back(), "RelMovJTool(7.5000,0.0000,0.0000,0.0000,0.0000,0.0000)");
    EXPECT_TRUE(log.Contains("[Dobot E6] Move completed | Cartesian:")) << log.Text();

    test::Click(panel->CreateMapButton());
    ASSERT_TRUE(PumpUntil([&] { return panel->FreezeMapCheckBox()->GetValue(); }, 120s));
    EXPECT_EQ(parameters.cellStates.width, 77);
    EXPECT_TRUE(parameters.originFromRobot);
    EXPECT_EQ(arm->GetPlaneOrigin(), parameters.originPose);

    test::Click(panel->JointButton(3, false));
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsCommandRunning(); }));
    EXPECT_EQ(sim.dashboard.Commands().back(), "RelJointMovJ(0.0000,0.0000,-1.0000,0.0000,0.0000,0.0000)");

    // Closed, the panel gives the arm back once the joint jog has ended.
    panel->Destroy();
    panel = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return LockIsFree(); }));
    EXPECT_FALSE(arm->IsConnected());
}

// Counts the ticks of a GUI timer and the longest pause between two.
class TickCounter : public wxTimer
{
public:
    TickCounter() { Start(20); }
    void Notify() override
    {
        const auto now = std::chrono::steady_clock::now();
        if (ticks > 0)
            longest = std::max(longest, now - last);
        last = now;
        ++ticks;
    }
    int ticks = 0;
    std::chrono::steady_clock::duration longest{};
    std::chrono::steady_clock::time_point last;
};

TEST_F(DobotE6EndToEndTest, PresetPosesMoveWhileTheWindowGoesOnAndARefusalIsLogged)
{
    test::LogCapture log;
    Open();
    ASSERT_TRUE(panel->OwnsArm());
    // Each of the two moves of a preset streams as running for about 1.5 s,
    // so a window that waited for them would stall for 3 s: the limits below
    // leave a loaded machine room while still telling the two apart.
    sim.SetRunPackets(750);
    const struct
    {
        wxButton* button;
        E6Pose pose;
    } cases[] = {{panel->HomeButton(), {330, 0, 150, 180, 0, 0}}, {panel->NinetyButton(), {330, 0, 350, 180, -90, 0}}};
    for (const auto& c : cases) {
        TickCounter timer;
        const auto start = std::chrono::steady_clock::now();
        test::Click(c.button);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_TRUE(panel->IsPresetMoving());
        EXPECT_FALSE(panel->PackButton()->IsEnabled());
        ASSERT_TRUE(PumpUntil([&] { return !panel->IsPresetMoving(); }));
        timer.Stop();
        EXPECT_EQ(sim.Pose(), c.pose);
        EXPECT_GE(timer.ticks, 10);
        EXPECT_LT(timer.longest, 1s);
        EXPECT_TRUE(panel->PackButton()->IsEnabled());
    }
    EXPECT_TRUE(log.Contains("[Dobot E6] Move completed | Cartesian: X=330.00, Y=0.00, Z=350.00 mm")) << log.Text();
    EXPECT_FALSE(log.Contains("An error occurred")) << log.Text();

    // The controller refuses the joint move; the user does not clear the alarm.
    test::UserChoiceScript user({1});
    sim.dashboard.On("MovJ", test::DashboardReply::Error(-1), 1);
    test::Click(panel->HomeButton());
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsPresetMoving(); }));
    EXPECT_TRUE(log.Contains("An error occurred while homing the device: Dobot E6 did not complete the move."))
        << log.Text();

    // The window hears of a preset's end once its thread is done with the
    // arm: a panel closed then gives the arm back at once.
    panel->Destroy();
    panel = nullptr;
    EXPECT_TRUE(LockIsFree());
    EXPECT_FALSE(arm->IsConnected());
    EXPECT_FALSE(log.Contains("Dobot E6 is still moving")) << log.Text();
}

TEST_F(DobotE6EndToEndTest, ClosingDuringAPlaneMoveKeepsTheArmUntilTheMoveHasEnded)
{
    test::LogCapture log;
    Open();
    ASSERT_TRUE(panel->OwnsArm());
    // Three points recorded with the wizard start the move onto their plane,
    // which does not end until the test says so.
    ASSERT_NE(panel->PlaneWizard(), nullptr);
    sim.HangNextMove();
    ASSERT_NO_FATAL_FAILURE(RecordThreePlanePoints());
    ASSERT_TRUE(PumpUntil([&] {
        const auto commands = sim.dashboard.Commands();
        return !commands.empty() && commands.back().starts_with("MovJ(pose={");
    }));
    ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 7; }));
    ASSERT_NO_FATAL_FAILURE(CloseWhileTheArmMoves(log));
}

TEST_F(DobotE6EndToEndTest, ClosingAtTheStartOfHomeKeepsTheArmUntilItsMoveThreadHasEndedAndSendsNoSecondMove)
{
    test::LogCapture log;
    // The driver would wait a minute for the move: longer than the test
    // waits for anything, so only the move's end can give the arm back.
    timings.moveTimeout = 60s;
    arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
    const std::size_t sent = CloseAtTheStartOfHome();
    EXPECT_TRUE(log.Contains("Dobot E6 is still moving")) << log.Text();
    // However long the window runs, nothing gives the arm away or moves it
    // while the first move runs.
    ASSERT_NO_FATAL_FAILURE(ExpectTheArmKept(sent));

    // The arm reports the joint move ended: the thread does not begin the
    // Cartesian move, and only once it has ended is the arm given back.
    sim.Rest(5, sim.Pose());
    ASSERT_TRUE(PumpUntil([&] { return LockIsFree(); }));
    EXPECT_TRUE(log.Contains("Dobot E6: the move to the 0 degree probe position was stopped before its Cartesian move."))
        << log.Text();
    EXPECT_TRUE(log.Contains("An error occurred while homing the device: its control panel was closed")) << log.Text();
    EXPECT_FALSE(arm->IsConnected());
    EXPECT_EQ(sim.dashboard.Commands().size(), sent);
    EXPECT_EQ(MovesSent(), 1u);
}

TEST_F(DobotE6EndToEndTest, ClosingRightAfterAJointJogKeepsTheArmUntilTheJogsMonitorHasEnded)
{
    test::LogCapture log;
    Open();
    ASSERT_TRUE(panel->OwnsArm());
    sim.HangNextMove();
    test::Click(panel->JointButton(1, true));
    ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 7; }));
    EXPECT_EQ(sim.dashboard.Commands().back(), "RelJointMovJ(1.0000,0.0000,0.0000,0.0000,0.0000,0.0000)");
    // The joint that turns keeps the arm; the jog's monitor sees it end
    // before the arm is given back.
    ASSERT_NO_FATAL_FAILURE(CloseWhileTheArmMoves(log));
    EXPECT_TRUE(log.Contains("[Dobot E6] Move completed | Cartesian:")) << log.Text();
}

TEST_F(DobotE6EndToEndTest, AMoveRefusedAndClearedAfterThePanelClosedIsNotSentAgain)
{
    // Clearing the alarms, which the user asked for before the panel was
    // closed, is held at the controller until the panel is gone. The hook
    // runs on the controller's thread, which may outlive this test's locals.
    struct Gate
    {
        std::promise<void> reached, closed;
        std::shared_future<void> open = closed.get_future().share();
        std::atomic<bool> first{true};
    };
    auto gate = std::make_shared<Gate>();
    sim.dashboard.SetCommandHook([gate](const std::string& command) {
        if (command.starts_with("ClearError(") && gate->first.exchange(false)) {
            gate->reached.set_value();
            gate->open.wait_for(60s);
        }
    });
    std::future<void> reached = gate->reached.get_future();
    test::UserChoiceScript user({0});
    test::LogCapture log;
    Open();
    ASSERT_TRUE(panel->OwnsArm());
    sim.dashboard.On("MovJ", test::DashboardReply::Error(-1), 1);
    test::Click(panel->HomeButton());
    ASSERT_TRUE(PumpUntil([&] { return reached.wait_for(0s) == std::future_status::ready; }));

    panel->Destroy();
    panel = nullptr;
    Pump();
    gate->closed.set_value();
    ASSERT_TRUE(PumpUntil([&] { return LockIsFree(); }));
    EXPECT_TRUE(log.Contains("Dobot E6: the refused move is not sent again: it was stopped.")) << log.Text();
    EXPECT_TRUE(log.Contains("An error occurred while homing the device: its control panel was closed")) << log.Text();
    EXPECT_EQ(MovesSent(), 1u);
    EXPECT_EQ(user.Asked().size(), 1u);
    EXPECT_FALSE(arm->IsConnected());
}

TEST_F(DobotE6EndToEndTest, AClosedPanelsMoveThatNeverEndsGivesTheArmBackAfterTheMoveTimeout)
{
    test::LogCapture log;
    timings.moveTimeout = 1s;
    arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
    const std::size_t sent = CloseAtTheStartOfHome();
    ASSERT_TRUE(PumpUntil([&] { return LockIsFree(); }));
    // The driver gave up the move before its thread ended, and that thread
    // before the arm was given back.
    EXPECT_TRUE(log.Contains("[Dobot E6] MoveJoint timed out waiting for cmd")) << log.Text();
    EXPECT_TRUE(log.Contains("An error occurred while homing the device: ")) << log.Text();
    EXPECT_FALSE(arm->IsConnected());
    EXPECT_EQ(sim.dashboard.Commands().size(), sent);
    EXPECT_EQ(MovesSent(), 1u);
}

TEST_F(DobotE6EndToEndTest, AClosedPanelWithdrawsTheQuestionOfItsMoveAndKeepsTheArmUntilTheMoveHasEnded)
{
    // The question of the failed move stays unanswered (the callback captures
    // nothing: its thread may outlive the test).
    static std::promise<void> answer;
    static const std::shared_future<void> answered = answer.get_future().share();
    static std::atomic<int> asked{0};
    SetUserChoiceCallback([](const UserChoiceRequest&) {
        ++asked;
        answered.wait();
        return 0;
    });
    test::LogCapture log;
    Open();
    ASSERT_TRUE(panel->OwnsArm());
    sim.FailNextMove(9);
    test::Click(panel->HomeButton());
    ASSERT_TRUE(PumpUntil([&] { return asked.load() == 1; }));
    const std::size_t sent = sim.dashboard.Commands().size();

    panel->Destroy();
    panel = nullptr;
    // The question goes with the panel, so the move ends without an answer,
    // and only then is the arm given back: nothing is sent again.
    ASSERT_TRUE(PumpUntil([&] { return LockIsFree(); }));
    EXPECT_TRUE(log.Contains("An error occurred while homing the device: ")) << log.Text();
    EXPECT_FALSE(arm->IsConnected());
    EXPECT_EQ(sim.dashboard.Commands().size(), sent);
    EXPECT_EQ(MovesSent(), 1u);
    EXPECT_EQ(asked.load(), 1);
    answer.set_value();
    SetUserChoiceCallback({});
}

// The operator presses EMERGENCY STOP while a preset of the panel is under
// way, and answers the alarm question either way: nothing the preset would
// still send moves the arm after the stop, the log says the stop ended it,
// and the next press moves the arm again.
TEST_F(DobotE6EndToEndTest, AnEmergencyStopEndsThePanelsPresetWhateverTheAlarmAnswerAndTheNextPressMoves)
{
    const struct
    {
        const char* name;
        bool inThePause; // else while its joint move runs
        int preset;
        std::int32_t answer;
        const char* logged;
    } cases[] = {
        {"home, in its pause", true, 0, 0, "An error occurred while homing the device: the emergency stop ended the move."},
        {"pack, in its pause", true, 2, 0,
         "An error occurred while moving the device to the pack pose: the emergency stop ended the move."},
        {"home, in its joint move, alarms cleared", false, 0, 0,
         "An error occurred while homing the device: the emergency stop ended the move."},
        {"home, in its joint move, cancelled", false, 0, 1,
         "An error occurred while homing the device: the emergency stop ended the move."},
        {"90 degrees, in its joint move, alarms cleared", false, 1, 0,
         "An error occurred while aligning the tool: the emergency stop ended the move."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A pause that only the stop ends.
        timings.presetPause = c.inThePause ? 1h : 0ms;
        if (panel)
            panel->Destroy();
        panel = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return LockIsFree(); }));
        arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
        sim.Rest(5, {300, 0, 150, 180, 0, 0});
        ASSERT_NO_FATAL_FAILURE(OpenWithEmergencyStop());
        ASSERT_TRUE(panel->OwnsArm());
        test::UserChoiceScript user({c.answer});
        test::LogCapture log;
        wxButton* const buttons[] = {panel->HomeButton(), panel->NinetyButton(), panel->PackButton()};
        const std::size_t before = sim.dashboard.Commands().size();
        if (!c.inThePause)
            sim.HangNextMove();
        test::Click(buttons[c.preset]);
        if (c.inThePause)
            ASSERT_TRUE(PumpUntil([&] { return sim.dashboard.Commands().size() >= before + 5; }));
        else
            ASSERT_TRUE(PumpUntil([&] { return MovesSent() >= 1 && arm->GetRobotMode() == 7; }));
        const std::size_t stops = StopsSent();
        ASSERT_NO_FATAL_FAILURE(PressEmergencyStop());
        ASSERT_TRUE(PumpUntil([&] { return !panel->IsPresetMoving(); }));
        EXPECT_TRUE(StopsReached(stops + 1));
        EXPECT_EQ(MovesAfterTheStop(), std::vector<std::string>{});
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        EXPECT_FALSE(log.Contains("Move completed")) << log.Text();

        // The operator's next press moves: a joint jog at once.
        ASSERT_NO_FATAL_FAILURE(Recover());
        test::Click(panel->JointButton(1, true));
        ASSERT_TRUE(PumpUntil([&] { return !panel->IsCommandRunning(); }));
        EXPECT_EQ(MovesAfterTheStop(), std::vector<std::string>{"RelJointMovJ(1.0000,0.0000,0.0000,0.0000,0.0000,0.0000)"});
    }
    // With a pause that ends, the press after a stop runs the whole preset.
    panel->Destroy();
    panel = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return LockIsFree(); }));
    timings.presetPause = 0ms;
    arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
    ASSERT_NO_FATAL_FAILURE(OpenWithEmergencyStop());
    sim.HangNextMove();
    test::UserChoiceScript user({0});
    test::Click(panel->HomeButton());
    ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 7; }));
    ASSERT_NO_FATAL_FAILURE(PressEmergencyStop());
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsPresetMoving(); }));
    ASSERT_NO_FATAL_FAILURE(Recover({250, 0, 200, 180, 0, 0}));
    test::Click(panel->HomeButton());
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsPresetMoving(); }));
    EXPECT_EQ(sim.Pose(), (E6Pose{330, 0, 150, 180, 0, 0}));
    EXPECT_EQ(MovesAfterTheStop().size(), 2u);
}

// A jog refused by the controller asks about its alarms; EMERGENCY STOP is
// clicked while the question is up, and the answer clears them: the jog is
// not sent again. The next press jogs.
TEST_F(DobotE6EndToEndTest, AJogRefusedAndClearedAfterAnEmergencyStopIsNotSentAgain)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithEmergencyStop());
    ASSERT_TRUE(panel->OwnsArm());
    const struct
    {
        const char* command;
        std::function<void()> press;
    } jogs[] = {
        {"RelMovJTool", [&] { EXPECT_TRUE(panel->JogCartesian(4)); }},
        {"RelJointMovJ", [&] { test::Click(panel->JointButton(2, false)); }},
    };
    for (const auto& jog : jogs) {
        SCOPED_TRACE(jog.command);
        test::LogCapture log;
        // The script stands in for the question box: it asks on the jog's
        // thread and waits for the answer the test gives once it has
        // clicked the stop.
        std::atomic<int> asked{0};
        std::promise<std::int32_t> answer;
        const std::shared_future<std::int32_t> answered = answer.get_future().share();
        SetUserChoiceCallback([&asked, answered](const UserChoiceRequest&) {
            ++asked;
            return answered.wait_for(60s) == std::future_status::ready ? answered.get() : 1;
        });
        sim.dashboard.On(jog.command, test::DashboardReply::Error(-30001), 1);
        jog.press();
        ASSERT_TRUE(PumpUntil([&] { return asked.load() == 1; })) << "the refused jog asked nothing";
        ASSERT_NO_FATAL_FAILURE(PressEmergencyStop());
        answer.set_value(0);
        ASSERT_TRUE(PumpUntil([&] { return !panel->IsCommandRunning(); }));
        SetUserChoiceCallback({});
        EXPECT_EQ(asked.load(), 1);
        EXPECT_EQ(MovesAfterTheStop(), std::vector<std::string>{});
        EXPECT_TRUE(log.Contains("Dobot E6: the refused move is not sent again: it was stopped.")) << log.Text();
        ASSERT_TRUE(PumpUntil([&] { return !panel->IsMoveInProgress(); }));

        ASSERT_NO_FATAL_FAILURE(Recover());
        jog.press();
        ASSERT_TRUE(PumpUntil([&] { return !panel->IsCommandRunning(); }));
        const auto moves = MovesAfterTheStop();
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_TRUE(moves[0].starts_with(std::string(jog.command) + "(")) << moves[0];
        ASSERT_TRUE(PumpUntil([&] { return !panel->IsMoveInProgress(); }));
    }
}

// Clear Errors, Attach Probe and a jog refused by an arm in error each send
// their commands from a thread of the panel. The controller holds its reply
// to the first of them: the window goes on meanwhile, the main window's
// EMERGENCY STOP takes the user's click, and the stop reaches the
// controller while that reply is still held.
TEST_F(DobotE6EndToEndTest, CommandsOfThePanelLeaveTheWindowGoingAndTheStopGoesOutWhileTheirReplyIsHeld)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithEmergencyStop());
    ASSERT_TRUE(panel->OwnsArm());
    test::UserChoiceScript user({1});
    const struct
    {
        const char* name;
        std::int32_t mode; // of the arm when pressed
        const char* held;
        std::function<void()> press;
    } commands[] = {
        {"Clear Errors", 9, "GetAngle", [&] { test::Click(panel->ClearErrorsButton()); }},
        {"Attach Probe", 5, "DisableRobot",
         [&] {
             dialogs.answers = {wxOK, wxOK};
             test::Click(panel->AttachProbeButton());
         }},
        {"a jog refused by an arm in error", 9, "GetErrorID", [&] { EXPECT_FALSE(panel->JogCartesian(4)); }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        sim.Rest(command.mode, {300, 0, 150, 180, 0, 0});
        ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == command.mode; }));
        const std::size_t stops = StopsSent();
        test::HeldReply hold(sim.dashboard, command.held);
        TickCounter timer;
        command.press();
        ASSERT_TRUE(hold.WaitHeld(20s)) << "the command did not reach the controller";
        ASSERT_TRUE(PumpUntil([&] { return timer.ticks >= 3; })) << "the window's timer stood still";
        ASSERT_NO_FATAL_FAILURE(PressEmergencyStop());
        EXPECT_TRUE(StopsReached(stops + 1)) << "the stop did not reach the controller";
        EXPECT_TRUE(hold.Held()) << "the stop went out only after the held reply";
        EXPECT_TRUE(panel->IsCommandRunning()) << "the command ended before the stop went out";
        hold.Release();
        ASSERT_TRUE(PumpUntil([&] { return !panel->IsCommandRunning(); }));
    }
    EXPECT_TRUE(dialogs.Showed(
        "Please attach the probe and press ok when done. The robot will re-enable itself and move to the zero point."));
    EXPECT_EQ(MovesAfterTheStop(), std::vector<std::string>{});
}

// The plane wizard's move onto the recorded plane comes due only after an
// emergency stop pressed while the build asked the arm about the plane: it
// is not sent, and the build says that the stop ended it, not that the move
// failed. Recording the points again moves the arm.
TEST_F(DobotE6EndToEndTest, APlaneMoveThatComesDueAfterAnEmergencyStopIsNotSent)
{
    test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(OpenWithEmergencyStop());
    ASSERT_TRUE(panel->OwnsArm());
    ASSERT_NE(panel->PlaneWizard(), nullptr);
    {
        test::HeldCommand hold(sim, "InverseKin(");
        ASSERT_NO_FATAL_FAILURE(RecordThreePlanePoints());
        ASSERT_TRUE(hold.WaitHeld(20s));
        ASSERT_NO_FATAL_FAILURE(PressEmergencyStop());
        hold.Release();
        ASSERT_TRUE(PumpUntil([&] { return log.Contains(StoppedBuild); })) << log.Text();
    }
    EXPECT_FALSE(dialogs.Showed("Failed to move the robot to the target plane position."));
    EXPECT_EQ(StopsSent(), 1u);
    EXPECT_EQ(MovesAfterTheStop(), std::vector<std::string>{});
    EXPECT_TRUE(log.Contains("[MapBuilder] The emergency stop ended the move to")) << log.Text();
    ASSERT_TRUE(PumpUntil([&] { return panel->CreateMapButton()->IsEnabled(); }));

    ASSERT_NO_FATAL_FAILURE(RecordThreePlanePoints());
    ASSERT_TRUE(PumpUntil([&] { return MovesAfterTheStop().size() == 1; }));
    EXPECT_TRUE(MovesAfterTheStop()[0].starts_with("MovJ(pose={")) << MovesAfterTheStop()[0];
    ASSERT_TRUE(PumpUntil([&] { return panel->FreezeMapCheckBox()->GetValue(); }, 120s));
}

// Create Map's move that squares the tool to the base comes due only after
// an emergency stop pressed while the build asked the arm about that pose:
// it is not sent, though the alarm the stop leaves is cleared when asked,
// and the stop ends the build: no map is made at the pose where the arm
// stopped, and the log says the stop ended it.
TEST_F(DobotE6EndToEndTest, AnAlignMoveOfCreateMapThatComesDueAfterAnEmergencyStopIsNotSent)
{
    test::UserChoiceScript user({0});
    test::LogCapture log;
    sim.Rest(5, {300, 0, 150, 175, -80, 5});
    ASSERT_NO_FATAL_FAILURE(OpenWithEmergencyStop());
    ASSERT_TRUE(panel->OwnsArm());
    {
        test::HeldCommand hold(sim, "InverseKin(");
        test::Click(panel->CreateMapButton());
        ASSERT_TRUE(hold.WaitHeld(20s));
        ASSERT_NO_FATAL_FAILURE(PressEmergencyStop());
        hold.Release();
        ASSERT_TRUE(PumpUntil([&] { return panel->CreateMapButton()->IsEnabled(); }, 120s));
    }
    EXPECT_EQ(StopsSent(), 1u);
    EXPECT_EQ(MovesAfterTheStop(), std::vector<std::string>{});
    EXPECT_TRUE(log.Contains("[MapBuilder] The emergency stop ended the move to")) << log.Text();
    EXPECT_TRUE(log.Contains(StoppedBuild)) << log.Text();
    EXPECT_FALSE(log.Contains("Failed to align orientation")) << log.Text();
    EXPECT_FALSE(panel->FreezeMapCheckBox()->GetValue());
    EXPECT_TRUE(parameters.cellStates.IsEmpty());
    EXPECT_EQ(host.mapsShown, 0);
}

// The progress of a map build holds every click of the program while the
// arm moves: its own EMERGENCY STOP takes the user's click, the stop reaches
// the controller, and the move under way ends there. The squaring move of
// Create Map and the wizard's move onto its plane, each held running.
TEST_F(DobotE6EndToEndTest, TheProgressOfAMapBuildTakesTheEmergencyStopAndTheMoveUnderWayEnds)
{
    const auto progressDialog = []() -> RobotProgressDialog* {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* progress = dynamic_cast<RobotProgressDialog*>(window); progress && progress->IsShown())
                return progress;
        return nullptr;
    };
    const struct
    {
        const char* name;
        std::function<void()> start;
        const char* title;
    } builds[] = {
        {"Create Map", [&] { test::Click(panel->CreateMapButton()); }, "Creating Map"},
        {"the plane wizard",
         [&] { RecordThreePlanePoints(); },
         "Moving & Creating Map"},
    };
    ASSERT_NO_FATAL_FAILURE(OpenWithEmergencyStop());
    // The toolkit's dialogs, as the user sees them.
    RobotDialogs::Install(nullptr);
    EmergencyStop::SetOffered(true);
    test::UserChoiceScript user({0});
    for (const auto& build : builds) {
        SCOPED_TRACE(build.name);
        test::AnsweredMessageBoxes boxes;
        test::LogCapture log;
        ASSERT_NO_FATAL_FAILURE(Recover());
        const std::size_t stops = StopsSent();
        sim.HangNextMove();
        ASSERT_NO_FATAL_FAILURE(build.start());
        ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 7; })) << "the build did not move the arm";
        RobotProgressDialog* progress = progressDialog();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->GetTitle(), build.title);
        ASSERT_NO_FATAL_FAILURE(ClickStop(progress->GetEmergencyStop()->GetButton()));
        EXPECT_TRUE(StopsReached(stops + 1));
        EXPECT_TRUE(PumpUntil([&] { return log.Contains("[MapBuilder] The emergency stop ended the move to"); }))
            << log.Text();
        EXPECT_EQ(MovesAfterTheStop(), std::vector<std::string>{});
        ASSERT_TRUE(PumpUntil([&] { return progressDialog() == nullptr; }, 120s)) << "the build did not end";
    }
    EmergencyStop::SetOffered(false);
}

// Whether two maps, or two grids of heights, hold the same cells.
template <class Cell>
bool SameGrid(const GridData<Cell>& a, const GridData<Cell>& b)
{
    return a.width == b.width && a.height == b.height && a.CellCount() == b.CellCount() &&
           std::equal(a.Data(), a.Data() + a.CellCount(), b.Data());
}

// EMERGENCY STOP, clicked while a map build moves the arm, ends the build:
// no map is made at the pose where the arm stopped, and the map the node
// had stays as it was, in the parameters and on the canvas, frozen if it
// was; the arm's plane is the map's again. The log says the stop ended the
// build; no box says that a move failed. Create Map while it squares the
// tool, and the plane wizard's build while it moves onto its plane.
TEST_F(DobotE6EndToEndTest, AnEmergencyStopThatEndsAMapBuildKeepsTheMapAsItWas)
{
    const struct
    {
        const char* name;
        E6Pose rest; // where the arm waits before the build
        std::function<void()> start;
        bool frozen; // the map is still frozen when the build starts, and so after the stop
    } builds[] = {
        {"Create Map", {300, 0, 150, 175, -80, 5}, [&] { test::Click(panel->CreateMapButton()); }, true},
        // Recording a point unfreezes the plane.
        {"the plane wizard", {300, 0, 150, 180, 0, 0}, [&] { RecordThreePlanePoints(); }, false},
    };
    ASSERT_NO_FATAL_FAILURE(OpenWithEmergencyStop());
    ASSERT_TRUE(panel->OwnsArm());
    // The alarm the stop leaves is cleared when the move asks.
    test::UserChoiceScript user({0, 0});
    for (const auto& build : builds) {
        SCOPED_TRACE(build.name);
        // The node's map, frozen, with a height chosen on one of its cells.
        ASSERT_NO_FATAL_FAILURE(Recover({250, 20, 180, 180, 0, 0}));
        test::Click(panel->CreateMapButton());
        ASSERT_TRUE(PumpUntil([&] { return panel->FreezeMapCheckBox()->GetValue(); }, 120s));
        ASSERT_TRUE(PumpUntil([&] { return panel->CreateMapButton()->IsEnabled(); }));
        parameters.heights.Resize(77, 77, DobotMagicianE6Parameters::NoHeight);
        parameters.heights.At(40, 40) = 120;
        ASSERT_TRUE(parameters.originFromRobot);
        const DobotMagicianE6Parameters before = parameters;
        const int shown = host.mapsShown;
        const int resets = host.resets;
        dialogs.shown.clear();

        test::LogCapture log;
        ASSERT_NO_FATAL_FAILURE(Recover(build.rest));
        sim.HangNextMove();
        build.start();
        ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 7; })) << "the build did not move the arm";
        ASSERT_NO_FATAL_FAILURE(PressEmergencyStop());
        ASSERT_TRUE(PumpUntil([&] { return log.Contains(StoppedBuild); }, 120s)) << log.Text();
        ASSERT_TRUE(PumpUntil([&] { return panel->CreateMapButton()->IsEnabled(); }));

        EXPECT_EQ(MovesAfterTheStop(), std::vector<std::string>{});
        EXPECT_TRUE(SameGrid(parameters.cellStates, before.cellStates));
        EXPECT_TRUE(SameGrid(parameters.heights, before.heights));
        EXPECT_EQ(parameters.originPose, before.originPose);
        EXPECT_EQ(parameters.orientation, before.orientation);
        EXPECT_EQ(arm->GetPlaneOrigin(), before.originPose);
        EXPECT_EQ(host.mapsShown, shown) << "another map was shown";
        EXPECT_EQ(host.resets, resets) << "the canvas lost its map";
        EXPECT_TRUE(panel->IsMapAvailable());
        EXPECT_TRUE(panel->FreezeMapCheckBox()->IsEnabled());
        EXPECT_EQ(panel->FreezeMapCheckBox()->GetValue(), build.frozen);
        EXPECT_EQ(parameters.originFromRobot, build.frozen);
        EXPECT_FALSE(log.Contains("Failed to align orientation")) << log.Text();
        EXPECT_FALSE(dialogs.Showed("Failed to move the robot to the target plane position."));
    }
}

// Whatever starts a map build while another one's move runs on the arm,
// nothing of the new build goes out before that move has ended: the move
// is stopped at the controller first, and the new build waits for the arm
// to end it. Held here while the arm brakes; once it has ended, the new
// build moves the arm and makes its map. Create Map after the wizard's
// build, and the wizard's build after Create Map.
TEST_F(DobotE6EndToEndTest, ABuildStartedWhileAnotherMovesTheArmSendsNothingBeforeThatMoveHasEnded)
{
    const std::vector<E6Pose> points{{300, 0, 100, 180, 0, 0}, {400, 0, 100, 180, 0, 0}, {300, 100, 200, 180, 0, 0}};
    ASSERT_TRUE(arm->Connect());
    ASSERT_TRUE(PumpUntil([&] { return arm->IsFeedbackFresh(5000); }));
    // The ends of each build.
    std::vector<bool> busy[2];
    std::vector<bool> done[2];
    const auto start = [&](DobotE6MapBuilder& builder, bool onPlane, int which) {
        const auto b = [&busy, which](bool on) { busy[which].push_back(on); };
        const auto d = [&done, which](bool ok) { done[which].push_back(ok); };
        if (onPlane)
            builder.BuildPointBasedMap(points, frame, &host, arm, DobotE6ArmOf(arm), true, &parameters, b, d);
        else
            builder.BuildE6Map(frame, &host, arm, DobotE6ArmOf(arm), true, &parameters, b, d);
    };
    for (const bool planeFirst : {true, false}) {
        SCOPED_TRACE(planeFirst ? "Create Map after the wizard's build" : "the wizard's build after Create Map");
        for (auto& b : busy)
            b.clear();
        for (auto& d : done)
            d.clear();
        ASSERT_NO_FATAL_FAILURE(Recover({300, 0, 150, 175, -80, 5}));
        DobotE6MapBuilder builder(DobotE6MapBuilder::Timings{0ms, 5ms});
        const std::size_t moves = MovesSent();
        sim.HangNextMove();
        sim.BrakeSlowly(true);
        start(builder, planeFirst, 0);
        ASSERT_TRUE(PumpUntil([&] { return MovesSent() == moves + 1 && arm->GetRobotMode() == 7; }));

        const std::size_t before = sim.dashboard.Commands().size();
        start(builder, !planeFirst, 1);
        ASSERT_TRUE(PumpUntil([&] { return sim.dashboard.Commands().size() > before; }));
        // However long the arm brakes, the stop is all that went out.
        const auto end = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            const auto commands = sim.dashboard.Commands();
            ASSERT_EQ(std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end()),
                      std::vector<std::string>{"Stop()"});
            ASSERT_EQ(arm->GetRobotMode(), 7);
        }
        sim.BrakeSlowly(false);
        sim.EndHungMove();
        ASSERT_TRUE(PumpUntil([&] { return !busy[1].empty() && !busy[1].back(); }, 120s));
        EXPECT_EQ(done[1], std::vector<bool>{true});
        EXPECT_EQ(MovesSent(), moves + 2);
        EXPECT_EQ(busy[0], std::vector<bool>{true}) << "the first build ended with callbacks";
        EXPECT_TRUE(done[0].empty());
    }
    arm->Disconnect();
}

// While a map build moves the arm, the plane wizard, which takes clicks
// beside the build's progress, records no point: its Record is off, and
// the user's click on it starts no build of its own. Once the build has
// ended, Record is on again. RVL_SAVE_PICTURES=<folder> keeps a picture of
// the wizard during the build.
TEST_F(DobotE6EndToEndTest, ThePlaneWizardRecordsNoPointWhileAMapBuildMovesTheArm)
{
    test::LogCapture log;
    frame->SetPosition(wxPoint(0, 0));
    frame->Show();
    Open();
    ASSERT_TRUE(panel->OwnsArm());
    // The toolkit's dialogs, as the user sees them.
    RobotDialogs::Install(nullptr);
    test::Click(panel->SetPlaneButton());
    DobotE6SetPlaneDialog* wizard = panel->PlaneWizard();
    // Beside the progress, which opens over the panel.
    wizard->Move(700, 300);
    ASSERT_TRUE(PumpUntil([&] { return wizard->IsShownOnScreen(); }));
    for (const E6Pose& p : {E6Pose{300, 0, 100, 180, 0, 0}, E6Pose{400, 0, 100, 180, 0, 0}}) {
        sim.Rest(5, p);
        ASSERT_TRUE(PumpUntil([&] { return arm->GetToolPose() == p; }));
        test::Click(wizard->RecordButton());
    }
    ASSERT_EQ(wizard->RecordedPoses().size(), 2u);
    ASSERT_TRUE(wizard->IsRecordingEnabled());

    sim.Rest(5, {300, 100, 200, 175, -80, 5});
    sim.HangNextMove();
    test::Click(panel->CreateMapButton());
    ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 7; })) << "Create Map did not move the arm";
    EXPECT_FALSE(wizard->RecordButton()->IsEnabled());
    EXPECT_FALSE(wizard->IsRecordingEnabled());
    test::SaveScreenshotIfAsked(*wizard, "set_a_plane_while_a_map_is_built");
    const auto pumpUntil = [](const std::function<bool()>& done) { return PumpUntil(done); };
    ASSERT_TRUE(test::ClickOnScreen(*wizard->RecordButton(), pumpUntil));
    // Cancel takes the next click: the one on Record was handled before it.
    ASSERT_TRUE(test::ClickOnScreen(*wizard->CancelButton(), pumpUntil));
    ASSERT_TRUE(PumpUntil([&] { return !wizard->IsShown(); })) << "the wizard took no click beside the progress";
    EXPECT_FALSE(log.Contains("[Manual] Point 3 saved")) << log.Text();
    EXPECT_EQ(MovesSent(), 1u);
    // Not one's wish alone: a record the panel refuses records nothing.
    wizard->OnRecordPoint();
    EXPECT_TRUE(wizard->RecordedPoses().empty());
    EXPECT_FALSE(log.Contains("[Manual] Point 1 saved. Head coordinates: X:300.0, Y:100.0")) << log.Text();

    sim.EndHungMove();
    ASSERT_TRUE(PumpUntil([&] { return panel->FreezeMapCheckBox()->GetValue(); }, 120s));
    ASSERT_TRUE(PumpUntil([&] { return panel->CreateMapButton()->IsEnabled(); }));
    EXPECT_TRUE(wizard->IsRecordingEnabled());
    EXPECT_TRUE(wizard->RecordButton()->IsEnabled());
    EXPECT_EQ(MovesSent(), 1u);
}

} // namespace
} // namespace qel
