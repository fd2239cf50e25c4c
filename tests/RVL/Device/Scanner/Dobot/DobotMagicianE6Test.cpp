#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "RVL/Device/Scanner/Dobot/DobotE6Commands.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/HeldCommand.h"
#include "support/LockWait.h"
#include "support/LogCapture.h"
#include "support/LoopbackTcpPeer.h"
#include "support/QelContextScope.h"
#include "support/UserChoiceScript.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const Strings Preparation{"RequestControl()", "PowerOn()", "EnableRobot()", "Tool(0)", "User(0)"};

class DobotMagicianE6Test : public ::testing::Test
{
protected:
    DobotMagicianE6Test()
    {
        timings.presetPause = 0ms;
        timings.settlePoll = 1ms;
        timings.ping = [this](std::string_view host, std::int32_t limit) {
            pinged.emplace_back(host);
            EXPECT_EQ(limit, 500);
            return pingAnswer;
        };
    }

    DobotMagicianE6& Arm()
    {
        if (!arm)
            arm = std::make_unique<DobotMagicianE6>(sim.Settings(), timings);
        return *arm;
    }

    DobotMagicianE6& Connected()
    {
        EXPECT_TRUE(Arm().Connect());
        // The first packet is in before anything moves.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!arm->IsFeedbackFresh(5000) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return *arm;
    }

    struct Motion
    {
        const char* command;
        std::function<bool(const E6MotionStop&)> send; // accepted
    };
    // The motions that take a stop: a move in joint space as the scan and
    // the presets send it, a jog in tool coordinates and a joint jog.
    std::vector<Motion> Motions()
    {
        return {
            {"MovJ", [this](const E6MotionStop& stop) { return arm->MoveUserJoint({300, 0, 150, 180, 0, 0}, 70, 70, false, stop); }},
            {"RelMovJTool",
             [this](const E6MotionStop& stop) { return arm->MoveRelativeTool({1, 0, 0, 0, 0, 0}, 1.0, stop).has_value(); }},
            {"RelJointMovJ",
             [this](const E6MotionStop& stop) { return arm->JogJoints({0, 0, 1, 0, 0, 0}, stop).has_value(); }},
        };
    }

    // What the controller received after the last emergency stop.
    Strings AfterTheStop() const
    {
        const Strings all = sim.dashboard.Commands();
        const auto stop = std::find(all.rbegin(), all.rend(), "EmergencyStop(1)");
        if (stop == all.rend())
            return {"(no emergency stop was sent)"};
        return Strings(stop.base(), all.end());
    }

    std::size_t StopsSent() const
    {
        const Strings all = sim.dashboard.Commands();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), "EmergencyStop(1)"));
    }

    // Waits until the controller has read `count` emergency stops in all: a
    // stop is written, not answered, by the time EmergencyStop returns.
    bool StopsArrived(std::size_t count) const { return sim.dashboard.WaitForCommand("EmergencyStop(1)", count, 20s); }

    // Waits until the arm's feedback shows it in `mode`.
    static bool ShowsMode(DobotMagicianE6& e6, std::int32_t mode)
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (e6.GetRobotMode() != mode && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return e6.GetRobotMode() == mode;
    }

    // Puts the arm at rest in `mode`, at a pose it has not streamed before,
    // and waits until the driver sees that pose: no packet the arm sent
    // earlier (the error an emergency stop brought) can come after it.
    bool Rests(DobotMagicianE6& e6, std::int32_t mode = 5)
    {
        restX += 0.5;
        const E6Pose pose{restX, 0, 150, 180, 0, 0};
        sim.Rest(mode, pose);
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!(e6.GetToolPose() == pose && e6.GetRobotMode() == mode) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return e6.GetToolPose() == pose && e6.GetRobotMode() == mode;
    }

    // Commands sent after the preparation of Connect.
    Strings After(std::size_t skip) const
    {
        const Strings all = sim.dashboard.Commands();
        return Strings(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end());
    }

    test::QelContextScope context;
    test::DobotE6ArmSimulator sim;
    DobotMagicianE6Timings timings;
    std::vector<std::string> pinged;
    bool pingAnswer = true;
    std::unique_ptr<DobotMagicianE6> arm;
    double restX = 300;
};

TEST_F(DobotMagicianE6Test, ConnectPreparesTheArmOnceAndIdentifiesIt)
{
    Connected();
    EXPECT_EQ(sim.dashboard.Commands(), Preparation);
    EXPECT_TRUE(arm->Connect());
    EXPECT_EQ(sim.dashboard.Commands(), Preparation); // already connected: nothing sent
    arm->QueryInfo();
    EXPECT_EQ(arm->model, "Sondel-DBM-E6");
    EXPECT_EQ(arm->manufacturer, "DOBOT");
    EXPECT_EQ(arm->serial, "DOBOT");
    EXPECT_EQ(DobotMagicianE6::DiscoverDevices().size(), 1u);

    pingAnswer = false;
    EXPECT_FALSE(arm->CheckConnection());
    EXPECT_EQ(pinged, (Strings{"127.0.0.1"}));
    EXPECT_EQ(sim.dashboard.Commands(), Preparation); // the check does not use the dashboard
}

TEST_F(DobotMagicianE6Test, RefusedPreparationDisconnectsWithItsMessage)
{
    struct Case
    {
        std::string command;
        std::int32_t errorId;
        std::string message;
    };
    const std::vector<Case> cases{
        {"RequestControl", -10000, "RequestControl() command does not exist. Dobot may be running out of date firmware."},
        {"RequestControl", -1, "Could not switch Dobot to TCP Mode."},
        {"PowerOn", -1, "Could not power on Dobot."},
        {"EnableRobot", -1, "Could not enable Dobot."},
    };
    for (const auto& c : cases) {
        sim.dashboard.On(c.command, test::DashboardReply::Error(c.errorId), 1);
        DobotMagicianE6 e6(sim.Settings(), timings);
        try {
            e6.Connect();
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_FALSE(e6.IsConnected()) << c.message;
    }
    // Other error identifiers are accepted.
    sim.dashboard.On("PowerOn", test::DashboardReply::Error(-2), 1);
    EXPECT_TRUE(Arm().Connect());
}

TEST_F(DobotMagicianE6Test, ConnectToAControllerThatIsNotThereThrows)
{
    auto settings = sim.Settings();
    sim.dashboard.Stop();
    DobotMagicianE6 e6(settings, timings);
    EXPECT_THROW(e6.Connect(), std::runtime_error);
    EXPECT_FALSE(e6.IsConnected());
}

TEST_F(DobotMagicianE6Test, DisconnectDoesNotWaitForASilentFeedbackPort)
{
    // Read and connect limits far above what a disconnect may take, so that
    // waiting either out shows.
    enum class Port { AcceptsAndNeverSends, AcceptsNothing };
    for (const Port kind : {Port::AcceptsAndNeverSends, Port::AcceptsNothing}) {
        test::LoopbackTcpPeer silent;
        test::BlackHoleTcpPeer blackHole;
        auto settings = sim.Settings();
        settings.feedbackReadTimeoutSeconds = 30.0f;
        settings.feedbackPort = kind == Port::AcceptsNothing ? blackHole.PortText() : silent.PortText();
        DobotMagicianE6 e6(settings, timings);
        ASSERT_TRUE(e6.Connect());
        test::TcpPeerConnection reader;
        if (kind == Port::AcceptsAndNeverSends) {
            reader = silent.Accept(10s);
            ASSERT_TRUE(reader.IsValid());
        } else {
            // No event tells that the reader is inside its connect; a
            // disconnect before it only makes this case easier.
            std::this_thread::sleep_for(100ms);
        }
        const auto start = std::chrono::steady_clock::now();
        e6.Disconnect();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << static_cast<int>(kind);
        EXPECT_FALSE(e6.IsConnected());
    }
}

TEST_F(DobotMagicianE6Test, MoveCompletesOnlyWhenTheArmIsIdleAfterThatVeryCommand)
{
    Connected();
    sim.dashboard.SetNextCommandId(40);
    sim.SetRunPackets(40); // the old packet keeps showing mode 5 meanwhile
    const E6Pose target{300, 20, 160, 180, 0, 0};
    test::LogCapture log;
    ASSERT_TRUE(arm->MoveUserJoint(target, 35, 30, true, arm->BeginMotion()));
    const auto packet = arm->GetFeedback();
    EXPECT_GE(packet.CurrentCommandId(), 40u);
    EXPECT_EQ(packet.RobotMode(), 5);
    EXPECT_EQ(packet.ToolPose(), target);
    EXPECT_TRUE(log.Contains("[Dobot E6] Move completed | Cartesian: X=300.00, Y=20.00, Z=160.00 mm"));
    EXPECT_EQ(After(Preparation.size()), (Strings{DobotE6Command::MovJPose(target, 0, 0, 30, 35, 0)}));

    ASSERT_TRUE(arm->MoveJoint({1, 2, -3, 4, 5, 6}, arm->BeginMotion()));
    EXPECT_GE(arm->GetFeedback().CurrentCommandId(), 41u);
}

TEST_F(DobotMagicianE6Test, MoveThatNeverEndsTimesOutWithTheCommandIdentifiers)
{
    timings.moveTimeout = 300ms;
    Connected();
    sim.dashboard.SetNextCommandId(7);
    sim.HangNextMove();
    test::LogCapture log;
    EXPECT_FALSE(arm->MoveUserJoint({300, 0, 150, 180, 0, 0}, 70, 70, false, arm->BeginMotion()));
    EXPECT_TRUE(log.Contains(
        "[Dobot E6] MoveUserJoint timed out waiting for cmd 7 (currentCmdId=7, mode=7, rtf_fresh=true)."))
        << log.Text();
    sim.HangNextMove();
    EXPECT_FALSE(arm->MoveJoint({0, 0, -90, 0, 0, 0}, arm->BeginMotion()));
    EXPECT_TRUE(log.Contains("[Dobot E6] MoveJoint timed out waiting for cmd 8 (currentCmdId=8, mode=7, rtf_fresh=true)."))
        << log.Text();
}

TEST_F(DobotMagicianE6Test, ArmErrorDuringAMoveAsksAboutTheAlarmsAndFails)
{
    Connected();
    for (const std::int32_t answer : {0, 1}) {
        test::UserChoiceScript user({answer});
        sim.FailNextMove(answer == 0 ? 9 : 11);
        EXPECT_FALSE(arm->MoveUserJoint({300, 0, 150, 180, 0, 0}, 70, 70, false, arm->BeginMotion())) << answer;
        ASSERT_EQ(user.Asked().size(), 1u);
        EXPECT_EQ(user.Asked()[0].title, "Dobot Magician E6 Error");
        sim.Rest(5, {330, 0, 150, 180, 0, 0});
    }
}

// A refused motion is sent once more only when the user cleared its alarms,
// and not even then when whoever moves the arm gave it up while the question
// was open; a motion stopped before it began is not sent at all.
TEST_F(DobotMagicianE6Test, RefusedMotionIsSentOnceMoreOnlyAfterTheAlarmsWereClearedAndNeverOnceStopped)
{
    Connected();
    const struct
    {
        const char* name;
        bool stoppedBefore;
        std::int32_t answer; // 0 clears the alarms
        bool stopWhileAsked;
        bool emergencyStopWhileAsked;
        std::size_t sent;
        int asked;
    } cases[] = {
        {"cleared", false, 0, false, false, 2, 1},
        {"not cleared", false, 1, false, false, 1, 1},
        {"cleared after it was stopped", false, 0, true, false, 1, 1},
        {"cleared after an emergency stop", false, 0, false, true, 1, 1},
        {"stopped before it began", true, 0, false, false, 0, 0},
    };
    for (const auto& m : Motions())
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(m.command) + ", " + c.name);
            test::LogCapture log;
            std::atomic<bool> stop{c.stoppedBefore};
            int asked = 0;
            SetUserChoiceCallback([&](const UserChoiceRequest&) {
                ++asked;
                if (c.stopWhileAsked)
                    stop = true;
                if (c.emergencyStopWhileAsked)
                    arm->EmergencyStop();
                return c.answer;
            });
            const std::size_t before = sim.dashboard.Commands().size();
            if (!c.stoppedBefore)
                sim.dashboard.On(m.command, test::DashboardReply::Error(-30001), 1);
            EXPECT_EQ(m.send(arm->BeginMotion(stop)), c.sent == 2);
            SetUserChoiceCallback({});
            std::size_t sent = 0;
            for (const auto& command : After(before))
                sent += command.starts_with(std::string(m.command) + "(");
            EXPECT_EQ(sent, c.sent);
            EXPECT_EQ(asked, c.asked);
            EXPECT_EQ(log.Contains("Dobot E6: the refused move is not sent again: it was stopped."),
                      c.stopWhileAsked || c.emergencyStopWhileAsked)
                << log.Text();
            ASSERT_TRUE(Rests(*arm));
        }
}

// Whoever moves the arm gives a motion up, or the operator presses the
// emergency stop, while the motion waits for the dashboard, which another
// exchange holds: the motion looked at its stop before it waited and found
// it unset. It is not sent all the same, so that a jog of the control panel,
// like a scan's move, never follows its stop.
TEST_F(DobotMagicianE6Test, AMotionStoppedWhileItWaitsForTheDashboardIsNotSent)
{
    Connected();
    for (const bool emergency : {false, true})
        for (const auto& m : Motions()) {
            SCOPED_TRACE(std::string(m.command) + (emergency ? ", emergency stop" : ", given up"));
            const std::size_t before = sim.dashboard.Commands().size();
            const std::size_t stops = StopsSent();
            test::HeldCommand hold(sim, "GetAngle(");
            auto reading = std::async(std::launch::async, [&] { return arm->SendCommand("GetAngle()"); });
            ASSERT_TRUE(hold.WaitHeld(20s));
            std::atomic<bool> stop{false};
            std::promise<int> moverThread;
            auto moved = std::async(std::launch::async, [&] {
                moverThread.set_value(test::CurrentThreadId());
                return m.send(arm->BeginMotion(stop));
            });
            ASSERT_TRUE(test::WaitUntilBlockedOnALock(moverThread.get_future().get(), 20s))
                << "the motion never waited for the dashboard";
            if (emergency)
                arm->EmergencyStop();
            else
                stop = true;
            hold.Release();
            reading.get();
            EXPECT_FALSE(moved.get());
            if (emergency) {
                ASSERT_TRUE(StopsArrived(stops + 1));
            }
            EXPECT_EQ(After(before), emergency ? (Strings{"GetAngle()", "EmergencyStop(1)"}) : Strings{"GetAngle()"});
            ASSERT_TRUE(Rests(*arm));
        }
    // The next press after the stop moves.
    const std::size_t before = sim.dashboard.Commands().size();
    for (const auto& m : Motions())
        EXPECT_TRUE(m.send(arm->BeginMotion(E6NeverStopped))) << m.command;
    EXPECT_EQ(After(before).size(), Motions().size());
}

// A preset begun before an emergency stop sends no move after it, at any
// moment the stop may come and whatever the user answers about the alarm:
// the alarms may still be cleared, but the preset neither prepares the arm
// again nor moves it. The next press moves the arm again.
TEST_F(DobotMagicianE6Test, APresetBegunBeforeAnEmergencyStopMovesNoMoreAfterIt)
{
    enum class Stage
    {
        Preparation,          // while an exchange of its preparation runs
        PreparationWaits,     // its preparation waits for the dashboard
        Pause,                // in the pause after its preparation
        AlarmQuestion,        // pressed while the user is asked about an arm in error
        JointMove,            // its joint move runs, cut by the stop
        CartesianMoveWaits,   // between its moves, the Cartesian one waiting for the dashboard
    };
    const struct
    {
        const char* name;
        Stage stage;
    } stages[] = {
        {"preparation", Stage::Preparation},
        {"preparation waiting for the dashboard", Stage::PreparationWaits},
        {"pause", Stage::Pause},
        {"alarm question", Stage::AlarmQuestion},
        {"joint move", Stage::JointMove},
        {"Cartesian move waiting for the dashboard", Stage::CartesianMoveWaits},
    };
    const char* const names[] = {"0 degree probe position", "90 degree probe position", "pack pose"};
    // What "Clear Errors" sends. A controller that reports the arm powered
    // off or disabled once its alarms are cleared is powered on and enabled
    // by the clear itself, which is right: enabled, the arm still does not
    // move. This simulator reports it enabled at once, so neither is sent here.
    const Strings clearing{"GetErrorID()", "ClearError()", "Stop()", "PowerOn()", "EnableRobot()", "GetAngle()"};
    for (const int preset : {0, 1, 2})
        for (const auto& stage : stages)
            for (const std::int32_t answer : {0, 1}) {
                const bool twoMoves = preset != 2;
                if (!twoMoves && (stage.stage == Stage::JointMove || stage.stage == Stage::CartesianMoveWaits))
                    continue;
                SCOPED_TRACE(fmt::format("preset {}, stopped in the {}, the alarm answered {}", preset, stage.name,
                                         answer == 0 ? "Clear Errors" : "Cancel"));
                DobotMagicianE6Timings t = timings;
                if (stage.stage == Stage::Pause)
                    t.presetPause = 1h; // ends only by the stop
                DobotMagicianE6 e6(sim.Settings(), t);
                ASSERT_TRUE(e6.Connect());
                ASSERT_TRUE(Rests(e6, stage.stage == Stage::AlarmQuestion ? 9 : 5));
                const std::size_t before = sim.dashboard.Commands().size();
                const std::size_t stops = StopsSent();

                int asked = 0;
                SetUserChoiceCallback([&](const UserChoiceRequest&) {
                    if (stage.stage == Stage::AlarmQuestion && asked == 0)
                        e6.EmergencyStop();
                    ++asked;
                    return answer;
                });
                std::optional<test::HeldCommand> hold;
                std::future<DobotReturn> reading;
                const auto holdTheDashboard = [&] {
                    hold.emplace(sim, "GetAngle(");
                    reading = std::async(std::launch::async, [&] { return e6.SendCommand("GetAngle()"); });
                    return hold->WaitHeld(20s);
                };
                if (stage.stage == Stage::Preparation)
                    hold.emplace(sim, "PowerOn(");
                if (stage.stage == Stage::PreparationWaits) {
                    ASSERT_TRUE(holdTheDashboard());
                }
                if (stage.stage == Stage::JointMove || stage.stage == Stage::CartesianMoveWaits)
                    sim.HangNextMove();

                test::LogCapture log;
                std::promise<int> moverThread;
                auto moved = std::async(std::launch::async, [&] {
                    moverThread.set_value(test::CurrentThreadId());
                    return e6.MoveToPresetPose(preset, e6.BeginMotion(E6NeverStopped));
                });
                const int mover = moverThread.get_future().get();
                switch (stage.stage) {
                case Stage::Preparation:
                    ASSERT_TRUE(hold->WaitHeld(20s));
                    e6.EmergencyStop();
                    hold->Release();
                    break;
                case Stage::PreparationWaits:
                    ASSERT_TRUE(test::WaitUntilBlockedOnALock(mover, 20s));
                    e6.EmergencyStop();
                    hold->Release();
                    break;
                case Stage::Pause:
                    ASSERT_TRUE(sim.dashboard.WaitForCommands(before + Preparation.size(), 20s));
                    e6.EmergencyStop();
                    break;
                case Stage::AlarmQuestion:
                    break;
                case Stage::JointMove:
                    ASSERT_TRUE(sim.dashboard.WaitForCommands(before + Preparation.size() + 1, 20s));
                    ASSERT_TRUE(ShowsMode(e6, 7));
                    e6.EmergencyStop();
                    break;
                case Stage::CartesianMoveWaits:
                    ASSERT_TRUE(sim.dashboard.WaitForCommands(before + Preparation.size() + 1, 20s));
                    ASSERT_TRUE(ShowsMode(e6, 7));
                    ASSERT_TRUE(holdTheDashboard());
                    sim.EndHungMove();
                    ASSERT_TRUE(test::WaitUntilBlockedOnALock(mover, 20s)) << "the move never waited for the dashboard";
                    e6.EmergencyStop();
                    hold->Release();
                    break;
                }
                ASSERT_EQ(moved.wait_for(30s), std::future_status::ready) << "the preset went on after the stop";
                EXPECT_FALSE(moved.get());
                if (reading.valid())
                    reading.get();
                SetUserChoiceCallback({});
                hold.reset();
                ASSERT_TRUE(StopsArrived(stops + 1));
                for (const std::string& command : AfterTheStop())
                    EXPECT_NE(std::find(clearing.begin(), clearing.end(), command), clearing.end())
                        << "sent after the emergency stop: " << command;
                EXPECT_TRUE(log.Contains(fmt::format("Dobot E6: the emergency stop ended the move to the {}",
                                                     names[preset])))
                    << log.Text();

                // The operator's next press moves the arm: the preset again,
                // or a jog where the preset would wait out its endless pause.
                ASSERT_TRUE(Rests(e6));
                const std::size_t again = sim.dashboard.Commands().size();
                std::size_t expected = 1;
                if (stage.stage == Stage::Pause) {
                    EXPECT_TRUE(e6.JogJoints({1, 0, 0, 0, 0, 0}, e6.BeginMotion(E6NeverStopped)));
                } else {
                    EXPECT_TRUE(e6.MoveToPresetPose(preset, e6.BeginMotion(E6NeverStopped)));
                    expected = twoMoves ? 2 : 1;
                }
                Strings moves;
                for (const std::string& command : After(again))
                    if (command.starts_with("MovJ(") || command.starts_with("RelJointMovJ("))
                        moves.push_back(command);
                EXPECT_EQ(moves.size(), expected);
            }
}

TEST_F(DobotMagicianE6Test, PresetPosesMoveInJointsThenCartesian)
{
    Connected();
    EXPECT_FALSE(arm->MoveToPresetPose(3, arm->BeginMotion()));
    EXPECT_EQ(After(Preparation.size()), Preparation); // prepared again, nothing moved

    const std::size_t before = sim.dashboard.Commands().size();
    ASSERT_TRUE(arm->MoveToPresetPose(0, arm->BeginMotion()));
    EXPECT_EQ(After(before),
              (Strings{"RequestControl()", "PowerOn()", "EnableRobot()", "Tool(0)", "User(0)",
                       DobotE6Command::MovJJoints({14.2653, -31.7205, -100.0, 41.7309, 90.0, -90.0}),
                       DobotE6Command::MovJPose({330, 0, 150, 180, 0, 0}, 0, 0, 25, 25, 0)}));
    EXPECT_EQ(sim.Pose(), (std::array<double, 6>{330, 0, 150, 180, 0, 0}));

    test::LogCapture log;
    sim.dashboard.On("MovJ", test::DashboardReply::Error(-1), 1);
    EXPECT_FALSE(arm->MoveToPresetPose(2, arm->BeginMotion()));
    EXPECT_TRUE(log.Contains("Dobot E6: Robot rejected the joint targets for Pack Pose position."));
}

TEST_F(DobotMagicianE6Test, AStoppedPresetBeginsNoFurtherMove)
{
    Connected();
    const struct
    {
        const char* name;
        int preset;
        bool stopDuringFirstMove;
        Strings sent;
        const char* logged;
    } cases[] = {
        {"home, stopped before it began", 0, false, {}, "the 0 degree probe position was stopped before its joint move."},
        {"home, stopped during its joint move", 0, true,
         Strings(1, DobotE6Command::MovJJoints({14.2653, -31.7205, -100.0, 41.7309, 90.0, -90.0})),
         "the 0 degree probe position was stopped before its Cartesian move."},
        {"pack, stopped before it began", 2, false, {}, "the pack pose was stopped before its joint move."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        const std::size_t before = sim.dashboard.Commands().size();
        std::atomic<bool> stop{!c.stopDuringFirstMove};
        if (c.stopDuringFirstMove)
            sim.HangNextMove();
        auto moved = std::async(std::launch::async, [&] { return arm->MoveToPresetPose(c.preset, arm->BeginMotion(stop)); });
        if (c.stopDuringFirstMove) {
            ASSERT_TRUE(sim.dashboard.WaitForCommands(before + Preparation.size() + 1, 30s));
            // The arm runs the joint move before it is told to end it.
            const auto end = std::chrono::steady_clock::now() + 30s;
            while (arm->GetRobotMode() != 7 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
            stop = true;
            sim.Rest(5, sim.Pose());
        }
        EXPECT_FALSE(moved.get());
        Strings moves;
        for (const auto& command : After(before))
            if (command.starts_with("MovJ("))
                moves.push_back(command);
        EXPECT_EQ(moves, c.sent);
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
}

TEST_F(DobotMagicianE6Test, PresetPoseFromAnErrorModeAsksAndGivesUpWhenDeclined)
{
    Connected();
    sim.Rest(9, {330, 0, 150, 180, 0, 0});
    test::UserChoiceScript user({1});
    test::LogCapture log;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (arm->GetRobotMode() != 9 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(arm->MoveToPresetPose(0, arm->BeginMotion()));
    EXPECT_TRUE(log.Contains("Dobot E6: MoveToPresetPose failed. Expected ENABLE (5) or RUNNING (7), but got mode 9"));
    EXPECT_EQ(user.Asked().size(), 1u);
    for (const auto& command : sim.dashboard.Commands())
        EXPECT_FALSE(command.starts_with("MovJ(")) << command;
}

TEST_F(DobotMagicianE6Test, RelativeToolMoveMirrorsThePlaneAxesAndReturnsItsIdentifier)
{
    Connected();
    sim.dashboard.SetNextCommandId(12);
    const auto id = arm->MoveRelativeTool({1, 0, 0, 0, 0, 0}, 7.5, arm->BeginMotion());
    EXPECT_EQ(id, 12u);
    EXPECT_EQ(sim.dashboard.Commands().back(), "RelMovJTool(-7.5000,0.0000,0.0000,0.0000,0.0000,0.0000)");
    arm->MoveRelativeTool({0, 2, 3, 4, 5, 6}, 0.5, arm->BeginMotion());
    EXPECT_EQ(sim.dashboard.Commands().back(), "RelMovJTool(0.0000,-1.0000,1.5000,2.0000,2.5000,3.0000)");

    test::UserChoiceScript user({1});
    sim.dashboard.On("RelMovJTool", test::DashboardReply::Error(-2), 1);
    EXPECT_FALSE(arm->MoveRelativeTool({1, 0, 0, 0, 0, 0}, 1.0, arm->BeginMotion()));
}

TEST_F(DobotMagicianE6Test, EmergencyStopIsSentOnlyOverAnOpenDashboard)
{
    Arm().EmergencyStop();
    EXPECT_TRUE(sim.dashboard.Commands().empty());
    Connected();
    arm->EmergencyStop();
    ASSERT_TRUE(StopsArrived(1));
    EXPECT_EQ(sim.dashboard.Commands().back(), "EmergencyStop(1)");
    // Its reply is read by no one until the next exchange, which passes over it.
    EXPECT_EQ(arm->SendCommand("GetAngle()").command, "GetAngle");
}

// The stop is pressed while the controller holds the reply to the task's
// exchange: it reaches the controller while that reply is still held,
// whether the controller then answers the stop before or after it. The task
// reads its own reply, not the stop's, and lets the arm go once its exchange
// is over.
TEST_F(DobotMagicianE6Test, StopDuringAnotherExchangeReachesTheControllerWhileItsReplyIsHeld)
{
    using AfterHeld = test::DobotDashboardSimulator::AfterHeld;
    // Refused, where the stop's reply would read as reachable.
    const E6Pose unreachable{450, 0, 150, 180, 0, 0};
    sim.dashboard.SetReachability([&](const std::array<double, 6>& pose) { return pose != unreachable; });
    for (const AfterHeld others : {AfterHeld::AnsweredAtOnce, AfterHeld::Queued}) {
        SCOPED_TRACE(others == AfterHeld::AnsweredAtOnce ? "the stop answered first" : "the stop answered after");
        Connected();
        const std::size_t before = sim.dashboard.Commands().size();
        const std::size_t stops = StopsSent();
        test::HeldReply hold(sim.dashboard, "InverseKin", others);
        auto task = std::async(std::launch::async, [&] {
            const bool reachable = arm->InverseKinematics(unreachable);
            arm->Disconnect();
            return reachable;
        });
        ASSERT_TRUE(hold.WaitHeld(20s));
        arm->EmergencyStop();
        ASSERT_TRUE(StopsArrived(stops + 1)) << "the stop waited for the reply before it";
        EXPECT_TRUE(hold.Held());
        EXPECT_EQ(task.wait_for(0s), std::future_status::timeout) << "the exchange ended before the stop";
        hold.Release();
        EXPECT_FALSE(task.get()) << "the stop's reply was taken for the exchange's";
        EXPECT_FALSE(arm->IsConnected());
        EXPECT_EQ(After(before), (Strings{DobotE6Command::InverseKin(unreachable), "EmergencyStop(1)"}));
    }
}

// Stops pressed while the controller holds the reply to a motion (in either
// order of its replies) and while the dashboard is free are each passed over
// by the exchange that reads their reply: every later exchange gets its own.
TEST_F(DobotMagicianE6Test, EveryExchangeAfterAStopReadsItsOwnReply)
{
    using AfterHeld = test::DobotDashboardSimulator::AfterHeld;
    Connected();
    for (const AfterHeld others : {AfterHeld::AnsweredAtOnce, AfterHeld::Queued}) {
        SCOPED_TRACE(others == AfterHeld::AnsweredAtOnce ? "the stops answered first" : "the stops answered after");
        ASSERT_TRUE(Rests(*arm));
        sim.dashboard.SetNextCommandId(60);
        const std::size_t stops = StopsSent();
        std::optional<std::uint64_t> id;
        {
            test::HeldReply hold(sim.dashboard, "RelJointMovJ", others);
            auto jog = std::async(std::launch::async,
                                  [&] { return arm->JogJoints({0, 0, 1, 0, 0, 0}, arm->BeginMotion(E6NeverStopped)); });
            ASSERT_TRUE(hold.WaitHeld(20s));
            arm->EmergencyStop();
            arm->EmergencyStop();
            ASSERT_TRUE(StopsArrived(stops + 2));
            hold.Release();
            id = jog.get();
        }
        // The motion's own identifier: the stops' replies carry none.
        EXPECT_EQ(id, 60u);
        arm->EmergencyStop();
        ASSERT_TRUE(StopsArrived(stops + 3));
        for (const std::string_view command : {"GetAngle()", "Tool(0)", "GetErrorID()"})
            EXPECT_EQ(arm->SendCommand(command).command, command.substr(0, command.find('(')));
    }
}

TEST_F(DobotMagicianE6Test, InverseKinematicsFollowsTheReachabilityAndReadsTheJoints)
{
    Connected();
    sim.dashboard.SetReachability([](const std::array<double, 6>& pose) { return pose[0] < 400; });
    EXPECT_TRUE(arm->InverseKinematics({330, 0, 150, 180, 0, 0}));
    EXPECT_FALSE(arm->InverseKinematics({450, 0, 150, 180, 0, 0}));

    std::array<double, 6> joints{};
    sim.dashboard.On("InverseKin", test::DashboardReply::Ok("10.25,-20,-90,0,90,0"), 1);
    EXPECT_TRUE(arm->InverseKinematicsNear({330, 0, 150, 180, 0, 0}, joints));
    EXPECT_EQ(joints, (std::array<double, 6>{10.25, -20, -90, 0, 90, 0}));
    EXPECT_TRUE(sim.dashboard.Commands().back().starts_with("InverseKin(330.000,0.000,150.000,180.000,0.000,0.000,1,{"));

    sim.dashboard.On("InverseKin", test::DashboardReply::Ok("1,2,x,4,5,6"), 1);
    EXPECT_FALSE(arm->InverseKinematicsNear({330, 0, 150, 180, 0, 0}, joints));

    sim.dashboard.On("InverseKin", test::DashboardReply::Error(-1), 2);
    EXPECT_FALSE(arm->InverseKinematicsNear({450, 0, 150, 180, 0, 0}, joints));
    EXPECT_EQ(joints[0], 10.25); // left as it was
}

} // namespace
} // namespace qel
