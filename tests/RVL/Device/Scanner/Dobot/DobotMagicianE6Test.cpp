#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
        std::function<bool(const std::atomic<bool>&)> send; // accepted
    };
    // The motions that take a stop: a move in joint space as the scan and
    // the presets send it, a jog in tool coordinates and a joint jog.
    std::vector<Motion> Motions()
    {
        return {
            {"MovJ", [this](const std::atomic<bool>& stop) { return arm->MoveUserJoint({300, 0, 150, 180, 0, 0}, 70, 70, false, stop); }},
            {"RelMovJTool",
             [this](const std::atomic<bool>& stop) { return arm->MoveRelativeTool({1, 0, 0, 0, 0, 0}, 1.0, stop).has_value(); }},
            {"RelJointMovJ",
             [this](const std::atomic<bool>& stop) { return arm->JogJoints({0, 0, 1, 0, 0, 0}, stop).has_value(); }},
        };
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
    ASSERT_TRUE(arm->MoveUserJoint(target, 35, 30, true));
    const auto packet = arm->GetFeedback();
    EXPECT_GE(packet.CurrentCommandId(), 40u);
    EXPECT_EQ(packet.RobotMode(), 5);
    EXPECT_EQ(packet.ToolPose(), target);
    EXPECT_TRUE(log.Contains("[Dobot E6] Move completed | Cartesian: X=300.00, Y=20.00, Z=160.00 mm"));
    EXPECT_EQ(After(Preparation.size()), (Strings{DobotE6Command::MovJPose(target, 0, 0, 30, 35, 0)}));

    ASSERT_TRUE(arm->MoveJoint({1, 2, -3, 4, 5, 6}));
    EXPECT_GE(arm->GetFeedback().CurrentCommandId(), 41u);
}

TEST_F(DobotMagicianE6Test, MoveThatNeverEndsTimesOutWithTheCommandIdentifiers)
{
    timings.moveTimeout = 300ms;
    Connected();
    sim.dashboard.SetNextCommandId(7);
    sim.HangNextMove();
    test::LogCapture log;
    EXPECT_FALSE(arm->MoveUserJoint({300, 0, 150, 180, 0, 0}, 70, 70, false));
    EXPECT_TRUE(log.Contains(
        "[Dobot E6] MoveUserJoint timed out waiting for cmd 7 (currentCmdId=7, mode=7, rtf_fresh=true)."))
        << log.Text();
    sim.HangNextMove();
    EXPECT_FALSE(arm->MoveJoint({0, 0, -90, 0, 0, 0}));
    EXPECT_TRUE(log.Contains("[Dobot E6] MoveJoint timed out waiting for cmd 8 (currentCmdId=8, mode=7, rtf_fresh=true)."))
        << log.Text();
}

TEST_F(DobotMagicianE6Test, ArmErrorDuringAMoveAsksAboutTheAlarmsAndFails)
{
    Connected();
    for (const std::int32_t answer : {0, 1}) {
        test::UserChoiceScript user({answer});
        sim.FailNextMove(answer == 0 ? 9 : 11);
        EXPECT_FALSE(arm->MoveUserJoint({300, 0, 150, 180, 0, 0}, 70, 70, false)) << answer;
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
        std::size_t sent;
        int asked;
    } cases[] = {
        {"cleared", false, 0, false, 2, 1},
        {"not cleared", false, 1, false, 1, 1},
        {"cleared after it was stopped", false, 0, true, 1, 1},
        {"stopped before it began", true, 0, false, 0, 0},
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
                return c.answer;
            });
            const std::size_t before = sim.dashboard.Commands().size();
            if (!c.stoppedBefore)
                sim.dashboard.On(m.command, test::DashboardReply::Error(-30001), 1);
            EXPECT_EQ(m.send(stop), c.sent == 2);
            SetUserChoiceCallback({});
            std::size_t sent = 0;
            for (const auto& command : After(before))
                sent += command.starts_with(std::string(m.command) + "(");
            EXPECT_EQ(sent, c.sent);
            EXPECT_EQ(asked, c.asked);
            EXPECT_EQ(log.Contains("Dobot E6: the refused move is not sent again: it was stopped."), c.stopWhileAsked)
                << log.Text();
        }
}

// Whoever moves the arm gives a motion up while it waits for the dashboard,
// which another exchange holds: the motion looked at its stop before it
// waited and found it unset. It is not sent all the same, so that a jog of
// the control panel, like a scan's move, never follows its stop.
TEST_F(DobotMagicianE6Test, AMotionStoppedWhileItWaitsForTheDashboardIsNotSent)
{
    Connected();
    for (const auto& m : Motions()) {
        SCOPED_TRACE(m.command);
        const std::size_t before = sim.dashboard.Commands().size();
        test::HeldCommand hold(sim, "GetAngle(");
        auto reading = std::async(std::launch::async, [&] { return arm->SendCommand("GetAngle()"); });
        ASSERT_TRUE(hold.WaitHeld(20s));
        std::atomic<bool> stop{false};
        std::promise<int> moverThread;
        auto moved = std::async(std::launch::async, [&] {
            moverThread.set_value(test::CurrentThreadId());
            return m.send(stop);
        });
        ASSERT_TRUE(test::WaitUntilBlockedOnALock(moverThread.get_future().get(), 20s))
            << "the motion never waited for the dashboard";
        stop = true;
        hold.Release();
        reading.get();
        EXPECT_FALSE(moved.get());
        const Strings sent = After(before);
        EXPECT_EQ(sent, Strings{"GetAngle()"});
    }
}

// The pack pose's move, sent from the control panel, likewise: the stop is
// pressed while the move waits for the dashboard after the arm's preparation.
TEST_F(DobotMagicianE6Test, APackPoseStoppedWhileItWaitsForTheDashboardIsNotSent)
{
    // The move waits this long after its preparation: the test holds the
    // dashboard meanwhile.
    timings.presetPause = 5s;
    Connected();
    const std::size_t before = sim.dashboard.Commands().size();
    std::atomic<bool> stop{false};
    std::promise<int> moverThread;
    auto moved = std::async(std::launch::async, [&] {
        moverThread.set_value(test::CurrentThreadId());
        return arm->MoveToPresetPose(2, stop);
    });
    const auto prepared = [&] { return After(before).size() >= Preparation.size(); };
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!prepared() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(prepared());
    Strings expected = Preparation;
    expected.push_back("GetAngle()");
    test::HeldCommand hold(sim, "GetAngle(");
    auto reading = std::async(std::launch::async, [&] { return arm->SendCommand("GetAngle()"); });
    ASSERT_TRUE(hold.WaitHeld(20s));
    const bool heldFirst = After(before) == expected;
    const bool waited = heldFirst && test::WaitUntilBlockedOnALock(moverThread.get_future().get(), 20s);
    stop = true;
    hold.Release();
    reading.get();
    ASSERT_TRUE(heldFirst) << "the move went out before the dashboard was held";
    ASSERT_TRUE(waited) << "the move never waited for the dashboard";
    EXPECT_FALSE(moved.get());
    EXPECT_EQ(After(before), expected);
}

TEST_F(DobotMagicianE6Test, PresetPosesMoveInJointsThenCartesian)
{
    Connected();
    EXPECT_FALSE(arm->MoveToPresetPose(3));
    EXPECT_EQ(After(Preparation.size()), Preparation); // prepared again, nothing moved

    const std::size_t before = sim.dashboard.Commands().size();
    ASSERT_TRUE(arm->MoveHome());
    EXPECT_EQ(After(before),
              (Strings{"RequestControl()", "PowerOn()", "EnableRobot()", "Tool(0)", "User(0)",
                       DobotE6Command::MovJJoints({14.2653, -31.7205, -100.0, 41.7309, 90.0, -90.0}),
                       DobotE6Command::MovJPose({330, 0, 150, 180, 0, 0}, 0, 0, 25, 25, 0)}));
    EXPECT_EQ(sim.Pose(), (std::array<double, 6>{330, 0, 150, 180, 0, 0}));

    test::LogCapture log;
    sim.dashboard.On("MovJ", test::DashboardReply::Error(-1), 1);
    EXPECT_FALSE(arm->MoveToPackPose());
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
        auto moved = std::async(std::launch::async, [&] { return arm->MoveToPresetPose(c.preset, stop); });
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
    EXPECT_FALSE(arm->MoveHome());
    EXPECT_TRUE(log.Contains("Dobot E6: MoveToPresetPose failed. Expected ENABLE (5) or RUNNING (7), but got mode 9"));
    EXPECT_EQ(user.Asked().size(), 1u);
    for (const auto& command : sim.dashboard.Commands())
        EXPECT_FALSE(command.starts_with("MovJ(")) << command;
}

TEST_F(DobotMagicianE6Test, RelativeToolMoveMirrorsThePlaneAxesAndReturnsItsIdentifier)
{
    Connected();
    sim.dashboard.SetNextCommandId(12);
    const auto id = arm->MoveRelativeTool({1, 0, 0, 0, 0, 0}, 7.5);
    EXPECT_EQ(id, 12u);
    EXPECT_EQ(sim.dashboard.Commands().back(), "RelMovJTool(-7.5000,0.0000,0.0000,0.0000,0.0000,0.0000)");
    arm->MoveRelativeTool({0, 2, 3, 4, 5, 6}, 0.5);
    EXPECT_EQ(sim.dashboard.Commands().back(), "RelMovJTool(0.0000,-1.0000,1.5000,2.0000,2.5000,3.0000)");

    test::UserChoiceScript user({1});
    sim.dashboard.On("RelMovJTool", test::DashboardReply::Error(-2), 1);
    EXPECT_FALSE(arm->MoveRelativeTool({1, 0, 0, 0, 0, 0}, 1.0));
}

TEST_F(DobotMagicianE6Test, EmergencyStopIsSentOnlyOverAnOpenDashboard)
{
    Arm().EmergencyStop();
    EXPECT_TRUE(sim.dashboard.Commands().empty());
    Connected();
    arm->EmergencyStop();
    EXPECT_EQ(sim.dashboard.Commands().back(), "EmergencyStop(1)");
}

// The stop is pressed while the task's exchange holds the dashboard, and the
// task lets the arm go as soon as that exchange is over.
TEST_F(DobotMagicianE6Test, StopDuringAnotherExchangeNeitherWaitsForItNorIsLostToTheDisconnectAfterIt)
{
    Connected();
    test::HeldCommand hold(sim.dashboard, "InverseKin(");
    auto task = std::async(std::launch::async, [&] {
        arm->InverseKinematics({330, 0, 150, 180, 0, 0});
        arm->Disconnect();
    });
    ASSERT_TRUE(hold.WaitHeld(20s));
    arm->EmergencyStop();
    EXPECT_TRUE(hold.Held()) << "the stop waited for the exchange before it";
    hold.Release();
    task.get();
    const Strings sent = After(Preparation.size());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].starts_with("InverseKin(")) << sent[0];
    EXPECT_EQ(sent[1], "EmergencyStop(1)");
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
