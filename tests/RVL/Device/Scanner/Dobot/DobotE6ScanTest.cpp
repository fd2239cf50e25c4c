#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "RVL/Device/ScanCancelledException.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Commands.h"
#include "RVL/Device/Scanner/Dobot/DobotE6ScanPlan.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "support/BegunScan.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/HeldCommand.h"
#include "support/LockWait.h"
#include "support/LogCapture.h"
#include "support/QelContextScope.h"
#include "support/UserChoiceScript.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using Cell = std::pair<int, int>;
using Cells = std::vector<Cell>;

constexpr E6Quaternion ProbeFacingDown{0, 1, 0, 0};

DobotMagicianE6Parameters WithHeights(const std::vector<std::pair<Cell, std::int16_t>>& heights, int level = 1)
{
    DobotMagicianE6Parameters parameters;
    parameters.resolution = level;
    parameters.orientation = ProbeFacingDown;
    parameters.heights.Resize(77, 77, DobotMagicianE6Parameters::NoHeight);
    for (const auto& [cell, h] : heights)
        parameters.heights.At(cell.first, cell.second) = h;
    return parameters;
}

DobotMagicianE6Parameters Block(int c0, int r0, int columns, int rows)
{
    std::vector<std::pair<Cell, std::int16_t>> heights;
    for (int r = r0; r < r0 + rows; ++r)
        for (int c = c0; c < c0 + columns; ++c)
            heights.push_back({{c, r}, 0});
    return WithHeights(heights);
}

Cells Order(const DobotMagicianE6Parameters& parameters)
{
    const int size = parameters.GetGridSize();
    Cells order;
    for (const std::int32_t k : PlanDobotE6Scan(parameters, parameters.originPose, parameters.orientation).cells)
        order.emplace_back(k % size, k / size);
    return order;
}

TEST(DobotE6ScanPlanTest, WalkRunsOnSpiralsInwardAndTurnsAtHeightSteps)
{
    struct Case
    {
        std::string name;
        DobotMagicianE6Parameters parameters;
        Cells expected;
    };
    auto step = Block(0, 0, 3, 2);
    step.heights.At(1, 0) = 50; // 5 mm up straight ahead
    const std::vector<Case> cases{
        {"3x3 spiral", Block(1, 1, 3, 3), {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}, {2, 2}}},
        {"3x2 serpentine", Block(0, 0, 3, 2), {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}},
        {"height step", step, {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 0}, {1, 0}}},
        {"separate islands", WithHeights({{{5, 5}, 0}, {{1, 9}, 0}, {{2, 9}, 0}}), {{5, 5}, {1, 9}, {2, 9}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Order(c.parameters), c.expected) << c.name;
}

TEST(DobotE6ScanPlanTest, CellStatesRestrictOnlyTheCellsTheyCover)
{
    auto parameters = WithHeights({{{1, 1}, 0}, {{2, 1}, 0}, {{20, 20}, 0}});
    parameters.cellStates.Resize(10, 10, ScannerCellState::Unselected);
    parameters.cellStates.At(1, 1) = ScannerCellState::Selected;
    EXPECT_EQ(Order(parameters), (Cells{{1, 1}, {20, 20}}));
}

TEST(DobotE6ScanPlanTest, FinerLevelsSplitBaseCellsAndSpanTheirHeights)
{
    auto parameters = WithHeights({{{38, 38}, 0}, {{39, 38}, 50}}, 2);
    const auto plan = PlanDobotE6Scan(parameters, parameters.originPose, parameters.orientation);
    EXPECT_EQ(plan.cells.size(), 8u);
    // The probe points down, so a height lifts it: Z 150 on the plane, 155 at 5 mm.
    ASSERT_TRUE(plan.minTargetZ && plan.maxTargetZ);
    EXPECT_NEAR(*plan.minTargetZ, 150.0, 1e-9);
    EXPECT_NEAR(*plan.maxTargetZ, 155.0, 1e-9);
    EXPECT_TRUE(PlanDobotE6Scan(WithHeights({}), {}, ProbeFacingDown).cells.empty());
}

class DobotE6ScanTest : public ::testing::Test
{
protected:
    DobotE6ScanTest()
    {
        timings.presetPause = 0ms;
        timings.settlePoll = 1ms;
        arm = std::make_unique<DobotMagicianE6>(sim.Settings(), timings);
        EXPECT_TRUE(arm->Connect());
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!arm->IsFeedbackFresh(5000) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
    }

    void Start(const DobotMagicianE6Parameters& parameters)
    {
        const auto state = parameters.CreateState();
        arm->RestoreState(state.get());
        arm->InitScan();
    }

    // Connected, enabled and at rest where the plane's origin is.
    void ReadyAtThePlaneOrigin()
    {
        const E6Pose origin{330, 0, 150, 180, 0, 0};
        sim.Rest(5, origin);
        ASSERT_TRUE(arm->Connect());
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!(arm->IsFeedbackFresh(5000) && arm->GetRobotMode() == 5 && arm->GetToolPose() == origin) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(arm->GetToolPose(), origin);
    }

    std::vector<std::string> Moves() const
    {
        std::vector<std::string> moves;
        for (const auto& command : sim.dashboard.Commands())
            if (command.starts_with("MovJ("))
                moves.push_back(command);
        return moves;
    }

    std::size_t StopsSent() const
    {
        const auto commands = sim.dashboard.Commands();
        return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), "EmergencyStop(1)"));
    }

    // Waits until the controller has read `count` emergency stops in all: a
    // stop is written, not answered, by the time EmergencyStop returns.
    bool StopsArrived(std::size_t count) const { return sim.dashboard.WaitForCommand("EmergencyStop(1)", count, 20s); }

    test::QelContextScope context;
    test::DobotE6ArmSimulator sim;
    DobotMagicianE6Timings timings;
    std::unique_ptr<DobotMagicianE6> arm;
};

TEST_F(DobotE6ScanTest, ScanWithoutCellsFinishesAfterTheStartChecks)
{
    EXPECT_EQ(arm->GetCurrentPosition(), (std::array<float, 3>{0, 0, 0}));
    Start(WithHeights({}));
    EXPECT_EQ(sim.dashboard.Commands().back(), "GetAngle()");
    EXPECT_TRUE(arm->IsScanActive());
    EXPECT_EQ(arm->NextScanPosition(), ScanStatus::Finished);
    EXPECT_FALSE(arm->IsScanActive());
    EXPECT_TRUE(Moves().empty());
}

TEST_F(DobotE6ScanTest, ScanRefusesToStartFromCollisionOrOverrunJoints)
{
    sim.Rest(11, {330, 0, 150, 180, 0, 0});
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (arm->GetRobotMode() != 11 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    try {
        Start(Block(38, 38, 1, 1));
        ADD_FAILURE() << "started in collision mode";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot start scan. The Dobot is in collision mode.");
    }
    sim.Rest(5, {330, 0, 150, 180, 0, 0});
    while (arm->GetRobotMode() != 5 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    sim.dashboard.SetAngles({0, 0, 10, 0, 0, 0}); // J3 must be negative
    try {
        Start(Block(38, 38, 1, 1));
        ADD_FAILURE() << "started with J3 positive";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot start scan. Robot is positioned incorrectly, or sensors have overrun.");
    }
    EXPECT_TRUE(Moves().empty());
}

TEST_F(DobotE6ScanTest, InterleavedScanVisitsEveryCellTwiceThenTurnsTheProbeBack)
{
    auto parameters = WithHeights({{{38, 38}, 20}, {{39, 38}, 20}});
    parameters.SetOrthogonal(true);
    Start(parameters);

    std::vector<std::pair<int, std::array<float, 3>>> visits;
    test::LogCapture log;
    ScanStatus status;
    while ((status = arm->NextScanPosition()) != ScanStatus::Finished) {
        ASSERT_EQ(status, ScanStatus::Moved);
        visits.emplace_back(arm->GetPhase(), arm->GetCurrentPosition());
        ASSERT_LE(visits.size(), 4u);
    }
    ASSERT_EQ(visits.size(), 4u);
    // Cell centres in plane coordinates: half a cell past the plane origin.
    const std::array<float, 3> first{0.5f * 0.0075f, 0.5f * 0.0075f, 2.0f * 0.001f};
    const std::array<float, 3> second{1.5f * 0.0075f, 0.5f * 0.0075f, 2.0f * 0.001f};
    EXPECT_EQ(visits[0], (std::pair{1, first}));
    EXPECT_EQ(visits[1], (std::pair{1, second}));
    EXPECT_EQ(visits[2], (std::pair{2, first}));
    EXPECT_EQ(visits[3], (std::pair{2, second}));
    EXPECT_EQ(arm->GetPhase(), 1);
    EXPECT_FALSE(arm->IsScanActive());

    // Two plain descents, two turned ones, and the turn back where the probe stands.
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 5u);
    EXPECT_EQ(moves[0], DobotE6Command::MovJPose({330, 0, 152, 180, 0, 0}, 0, 0, 70, 70, 0));
    EXPECT_EQ(moves[1], DobotE6Command::MovJPose({330, -7.5, 152, 180, 0, 0}, 0, 0, 70, 70, 0));
    EXPECT_TRUE(moves[2].find(",-90.000}") != std::string::npos) << moves[2];
    EXPECT_EQ(moves[4], DobotE6Command::MovJPose({330, -7.5, 152, 180, 0, 0}, 0, 0, 70, 70, 0));
    EXPECT_TRUE(log.Contains("[Dobot E6] Move completed: Cell [0,0] | Cartesian: X=330.00, Y=0.00, Z=152.00 mm"));
}

TEST_F(DobotE6ScanTest, UnreachableCellsAreAskedAboutOncePerScan)
{
    // Columns beyond 38 lie at negative Y with the probe pointing down.
    sim.dashboard.SetReachability([](const std::array<double, 6>& pose) { return pose[1] > -1; });
    const auto parameters = WithHeights({{{38, 38}, 0}, {{39, 38}, 0}, {{40, 38}, 0}, {{40, 39}, 0}});
    for (int scan = 0; scan < 2; ++scan) {
        test::UserChoiceScript user({0});
        Start(parameters);
        std::vector<ScanStatus> statuses;
        for (ScanStatus s; (s = arm->NextScanPosition()) != ScanStatus::Finished;)
            statuses.push_back(s);
        EXPECT_EQ(statuses, (std::vector{ScanStatus::Moved, ScanStatus::Skipped, ScanStatus::Skipped,
                                         ScanStatus::Skipped}));
        ASSERT_EQ(user.Asked().size(), 1u) << "scan " << scan;
        EXPECT_EQ(user.Asked()[0].title, "Unreachable scan point");
        EXPECT_EQ(user.Asked()[0].choices, (std::vector<std::string>{"Skip inaccessible points", "Cancel scanning"}));
    }
}

TEST_F(DobotE6ScanTest, UnreachableQuestionEndsTheScanUnlessSkippingWasChosen)
{
    // The first planned cell, column 37, lies at Y = 7.5 mm.
    sim.dashboard.SetReachability([](const std::array<double, 6>& pose) { return pose[1] < 1; });
    // 1 is "Cancel scanning"; 5101 is a box closed, -1 a question ended from elsewhere.
    for (const std::int32_t answer : {1, 5101, -1}) {
        test::UserChoiceScript user({answer});
        Start(WithHeights({{{37, 38}, 0}, {{38, 38}, 0}}));
        const auto before = Moves().size();
        EXPECT_THROW(arm->NextScanPosition(), ScanCancelledException) << answer;
        EXPECT_FALSE(arm->IsScanActive()) << answer;
        EXPECT_EQ(Moves().size(), before) << answer;
    }
}

TEST_F(DobotE6ScanTest, CellBelowThePlannedHeightsIsSkippedWithOneWarning)
{
    auto parameters = WithHeights({{{38, 38}, 0}, {{39, 38}, 0}, {{40, 38}, 0}});
    Start(parameters);
    // The plan kept 150 mm as the lowest target; a plane lowered afterwards
    // would put the probe into the board.
    arm->SetPlane({330, 0, 100, 180, 0, 0}, ProbeFacingDown);
    test::LogCapture log;
    EXPECT_EQ(arm->NextScanPosition(), ScanStatus::Skipped);
    EXPECT_EQ(arm->NextScanPosition(), ScanStatus::Skipped);
    EXPECT_EQ(log.Count("[Scan] Safety guard:"), 1u);
    EXPECT_TRUE(Moves().empty());
}

} // namespace
} // namespace qel

namespace qel {
namespace {

TEST_F(DobotE6ScanTest, DistantCellIsReachedOverTheHighestTargetAndOnlyThroughReachablePoses)
{
    struct Case
    {
        std::string name;
        bool liftReachable;
    };
    for (const auto& c : std::vector<Case>{{"lift reachable", true}, {"lift refused", false}}) {
        sim.Rest(5, {330, 0, 150, 180, 0, 0});
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (arm->GetToolPose() != E6Pose{330, 0, 150, 180, 0, 0} && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        const E6Pose lift{330, 0, 160, 180, 0, 0};
        sim.dashboard.SetReachability([&](const std::array<double, 6>& pose) { return c.liftReachable || pose != lift; });
        // 10 mm up and 52.5 mm aside: the probe rises to the highest target first.
        Start(WithHeights({{{38, 38}, 0}, {{45, 38}, 100}}));
        const auto before = Moves().size();
        EXPECT_EQ(arm->NextScanPosition(), ScanStatus::Moved);
        EXPECT_EQ(arm->NextScanPosition(), ScanStatus::Moved);
        EXPECT_EQ(arm->NextScanPosition(), ScanStatus::Finished);
        const auto all = Moves();
        std::vector<std::string> moves(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        std::vector<std::string> expected{DobotE6Command::MovJPose({330, 0, 150, 180, 0, 0}, 0, 0, 70, 70, 0)};
        if (c.liftReachable)
            expected.push_back(DobotE6Command::MovJPose(lift, 0, 0, 40, 40, 0));
        expected.push_back(DobotE6Command::MovJPose({330, -52.5, 160, 180, 0, 0}, 0, 0, 35, 35, 0));
        expected.push_back(DobotE6Command::MovJPose({330, -52.5, 160, 180, 0, 0}, 0, 0, 70, 70, 0));
        EXPECT_EQ(moves, expected) << c.name;
    }
}

TEST_F(DobotE6ScanTest, PlanePositionRunsWithTheGridColumnsAndRows)
{
    sim.Rest(5, {345, -15, 160, 180, 0, 0});
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (arm->GetToolPose()[0] != 345 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    struct Case
    {
        E6Quaternion q;
        std::array<float, 3> expected;
    };
    // 15 mm towards row -2, 15 mm aside and 10 mm up from the plane origin.
    const std::vector<Case> cases{
        {{1, 0, 0, 0}, {-2.0f * 0.0075f, -2.0f * 0.0075f, 0.01f}},
        {ProbeFacingDown, {2.0f * 0.0075f, -2.0f * 0.0075f, 0.01f}},
    };
    for (const auto& c : cases) {
        arm->SetPlane({330, 0, 150, 180, 0, 0}, c.q);
        const auto p = arm->GetPlanePosition();
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(p[i], c.expected[i]) << i;
    }
}

} // namespace
} // namespace qel

namespace qel {
namespace {

// How a scan task ends: its failure text, empty when it finished.
std::string RunToTheEnd(DobotMagicianE6& arm)
{
    std::string failure;
    try {
        for (int step = 0; step < 20 && arm.NextScanPosition() != ScanStatus::Finished; ++step) {
        }
    } catch (const ScanCancelledException&) {
        failure = "cancelled";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    arm.FinishScan();
    arm.Disconnect();
    return failure;
}

// The user starts a scan and EMERGENCY STOP is pressed at one stage of it:
// while the scan waits for the arm (not connected), in Connect's preparation,
// once connected before InitScan, in InitScan, at the first move, or in the
// homing at its end. Neither a motion nor the rest of the arm's preparation
// follows the press, and the scan fails with the stop, whatever its alarm
// brings. A scan the user starts after the stop moves.
TEST_F(DobotE6ScanTest, AStopAtAnyStageOfAScanBegunBeforeItEndsItWithNoMotionAfterIt)
{
    struct Stage
    {
        const char* name;
        const char* held;      // pressed while this command is held
        std::string_view at;   // pressed there when nothing is held
    };
    const Stage stages[] = {
        {"waiting for the arm", nullptr, "begun"},
        {"in Connect's preparation, at PowerOn", "PowerOn(", {}},
        {"connected, before InitScan", nullptr, "connected"},
        {"in InitScan, at its joint check", "GetAngle(", {}},
        {"at the first move", "MovJ(pose=", {}},
        {"in the homing at its end", "MovJ(joint=", {}},
    };
    constexpr std::string_view Forbidden[] = {"MovJ(",    "MovL(", "Rel",   "RequestControl(",
                                              "PowerOn(", "EnableRobot(", "Tool(", "User("};
    const E6Pose origin{330, 0, 150, 180, 0, 0};
    const auto parameters = WithHeights({{{38, 38}, 100}});
    test::UserChoiceScript user({1}); // "Cancel" at the stop's alarm
    arm->Disconnect();
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.name);
        sim.Rest(5, origin);
        // The move that the stop finds under way runs until it is cut.
        if (std::string_view(stage.held ? stage.held : "") == "MovJ(pose=")
            sim.HangNextMove();
        std::optional<test::HeldCommand> hold;
        if (stage.held)
            hold.emplace(sim, stage.held);
        const std::uint64_t mark = arm->StopMark();
        const std::size_t stops = StopsSent();
        std::size_t pressedAt = 0;
        const auto press = [&] {
            pressedAt = sim.dashboard.Commands().size();
            arm->EmergencyStop();
        };
        auto scan = std::async(std::launch::async, [&] {
            return test::RunBegunScan(*arm, mark, parameters, [&](std::string_view at) {
                if (at == stage.at)
                    press();
            });
        });
        if (hold) {
            ASSERT_TRUE(hold->WaitHeld(20s));
            press();
            hold->Release();
        }
        EXPECT_EQ(scan.get(), "Emergency stop was activated.");
        hold.reset();
        if (stage.at != "begun") {
            ASSERT_TRUE(StopsArrived(stops + 1));
        }

        const auto all = sim.dashboard.Commands();
        const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(pressedAt), all.end());
        for (const auto forbidden : Forbidden)
            EXPECT_TRUE(std::none_of(sent.begin(), sent.end(),
                                     [&](const std::string& c) { return c.starts_with(forbidden); }))
                << forbidden << " after the stop: " << testing::PrintToString(sent);
        if (stage.at == "begun")
            EXPECT_TRUE(sent.empty()) << "the scan sent " << testing::PrintToString(sent);
        else
            EXPECT_NE(std::ranges::find(sent, "EmergencyStop(1)"), sent.end());

        // The arm is cleared, and the driver has read so before the scan moves.
        sim.Rest(5, origin);
        const auto recovered = [&](std::string_view at) {
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (at == "connected" && arm->GetRobotMode() != 5 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
        };
        const auto before = Moves().size();
        EXPECT_EQ(test::RunBegunScan(*arm, arm->StopMark(), parameters, recovered), "");
        // The descent, then home: a joint move and a Cartesian one.
        EXPECT_EQ(Moves().size() - before, 3u) << "the scan started after the stop";
    }
}

// The emergency stop is pressed while the task waits for the descent to the
// first of three cells. The stop puts the arm in error and the user is asked
// about its alarms; whatever the answer, the stop ends the scan: nothing moves
// after it, not even home, and the scan fails with the stop. A stop pressed
// while the arm is let go is not sent, and the next scan runs afresh.
TEST_F(DobotE6ScanTest, EmergencyStopEndsTheScanItStopsWhateverTheAlarmAnswerAndTheNextScanRunsAfresh)
{
    // 10 mm above where the arm is: the descent alone, to each cell.
    const auto parameters = WithHeights({{{38, 38}, 100}, {{39, 38}, 100}, {{40, 38}, 100}});
    for (int round = 0; round < 40; ++round) {
        const std::int32_t answer = round % 2; // "Clear Errors", then "Cancel"
        SCOPED_TRACE(testing::Message() << "round " << round << ", answer " << answer);
        test::UserChoiceScript user({answer});
        ASSERT_NO_FATAL_FAILURE(ReadyAtThePlaneOrigin());
        Start(parameters);
        sim.HangNextMove();
        const auto before = sim.dashboard.Commands().size();
        auto task = std::async(std::launch::async, [&] { return RunToTheEnd(*arm); });
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (arm->GetRobotMode() != 7 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(arm->GetRobotMode(), 7) << "the descent is under way";
        const std::size_t stops = StopsSent();
        arm->EmergencyStop();
        EXPECT_EQ(task.get(), "Emergency stop was activated.");
        EXPECT_FALSE(arm->IsScanActive());
        ASSERT_TRUE(StopsArrived(stops + 1));

        const auto all = sim.dashboard.Commands();
        const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        const auto stop = std::ranges::find(sent, "EmergencyStop(1)");
        ASSERT_NE(stop, sent.end());
        EXPECT_TRUE(std::none_of(stop, sent.end(), [](const std::string& c) { return c.starts_with("MovJ("); }))
            << testing::PrintToString(sent);
        EXPECT_EQ(sim.CutMotions().size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(sim.Pose(), (std::array<double, 6>{330, 0, 150, 180, 0, 0})) << "where the descent began";

        arm->EmergencyStop();
        EXPECT_EQ(sim.dashboard.Commands().size(), all.size()) << "a stop sent over a closed dashboard";
        ASSERT_NO_FATAL_FAILURE(ReadyAtThePlaneOrigin());
        Start(parameters);
        std::vector<ScanStatus> statuses;
        for (ScanStatus s; statuses.size() < 5 && (s = arm->NextScanPosition()) != ScanStatus::Finished;)
            statuses.push_back(s);
        EXPECT_EQ(statuses, std::vector<ScanStatus>(3, ScanStatus::Moved));
        EXPECT_FALSE(arm->IsScanActive());
        EXPECT_EQ(user.Asked().size(), 1u) << "asked about the stop's alarm alone";
    }
}

// A stop pressed while no scan runs, on a connected arm, is over once the
// arm is cleared: the next scan moves to each cell and home again.
TEST_F(DobotE6ScanTest, StopBetweenScansIsNotCarriedIntoTheNextScan)
{
    arm->EmergencyStop();
    ASSERT_TRUE(StopsArrived(1));
    ASSERT_EQ(sim.dashboard.Commands().back(), "EmergencyStop(1)");
    // The arm reads its state from a stream a frame every 2 ms; behind on a
    // loaded machine, it still reads the enabled frames sent before the
    // stop. The stop's error mode is read first, so the enabled mode read
    // after it is the arm's cleared one.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (arm->GetRobotMode() != 9 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(arm->GetRobotMode(), 9) << "the arm never read the stop's error mode";
    sim.Rest(5, {330, 0, 150, 180, 0, 0});
    while (arm->GetRobotMode() != 5 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(arm->GetRobotMode(), 5);
    Start(WithHeights({{{38, 38}, 100}, {{39, 38}, 100}}));
    const auto before = Moves().size();
    EXPECT_EQ(RunToTheEnd(*arm), "");
    // Two descents, then home: a joint move and a Cartesian one.
    EXPECT_EQ(Moves().size() - before, 4u);
}

// The stop is pressed while the controller still holds its reply to the
// descent's command, and the arm already moves: the stop reaches the
// controller while that reply is held, whether the controller answers it
// before or after that reply, and cuts the move short. The scan sends
// nothing more.
TEST_F(DobotE6ScanTest, StopDuringTheExchangeOfAMoveReachesTheControllerWhileItsReplyIsHeld)
{
    using AfterHeld = test::DobotDashboardSimulator::AfterHeld;
    test::UserChoiceScript user({0}); // "Clear Errors"
    for (const AfterHeld others : {AfterHeld::AnsweredAtOnce, AfterHeld::Queued}) {
        SCOPED_TRACE(others == AfterHeld::AnsweredAtOnce ? "the stop answered first" : "the stop answered after");
        ASSERT_NO_FATAL_FAILURE(ReadyAtThePlaneOrigin());
        Start(WithHeights({{{38, 38}, 100}}));
        sim.HangNextMove();
        const std::size_t cut = sim.CutMotions().size();
        const std::size_t stops = StopsSent();
        test::HeldReply hold(sim.dashboard, "MovJ", others);
        auto task = std::async(std::launch::async, [&] { return RunToTheEnd(*arm); });
        ASSERT_TRUE(hold.WaitHeld(20s));
        const auto move = sim.dashboard.Commands().size();
        arm->EmergencyStop();
        ASSERT_TRUE(StopsArrived(stops + 1)) << "the stop waited for the reply before it";
        EXPECT_TRUE(hold.Held());
        EXPECT_EQ(task.wait_for(0s), std::future_status::timeout) << "the move's exchange ended before the stop";
        hold.Release();
        EXPECT_EQ(task.get(), "Emergency stop was activated.");
        const auto sent = sim.dashboard.Commands();
        EXPECT_TRUE(sent[move - 1].starts_with("MovJ(")) << sent[move - 1];
        EXPECT_EQ(sent[move], "EmergencyStop(1)");
        EXPECT_TRUE(std::none_of(sent.begin() + static_cast<std::ptrdiff_t>(move), sent.end(),
                                 [](const std::string& c) { return c.starts_with("MovJ("); }))
            << testing::PrintToString(sent);
        EXPECT_EQ(sim.CutMotions().size(), cut + 1) << "the stop reached the arm while it moved";
    }
}

// The stop is pressed while the scan's next move waits for the dashboard,
// which another exchange holds (the control panel reading the joints): the
// scan looked for a stop before it waited and found none. The move does not
// follow the stop all the same.
TEST_F(DobotE6ScanTest, StopWhileAMoveWaitsForTheDashboardIsNotFollowedByTheMove)
{
    test::UserChoiceScript user({0}); // "Clear Errors"
    ASSERT_NO_FATAL_FAILURE(ReadyAtThePlaneOrigin());
    // 10 mm up and 52.5 mm aside, the lift refused: the probe moves over the
    // cell and then down to it, with no exchange between the two moves.
    const E6Pose lift{330, 0, 160, 180, 0, 0};
    sim.dashboard.SetReachability([&](const std::array<double, 6>& pose) { return pose != lift; });
    Start(WithHeights({{{45, 38}, 100}}));
    sim.HangNextMove();
    std::promise<int> scanThread;
    auto task = std::async(std::launch::async, [&] {
        scanThread.set_value(test::CurrentThreadId());
        return RunToTheEnd(*arm);
    });
    const int scanner = scanThread.get_future().get();
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (arm->GetRobotMode() != 7 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(arm->GetRobotMode(), 7) << "the move over the cell is under way";

    test::HeldCommand hold(sim, "GetAngle(");
    auto reading = std::async(std::launch::async, [&] { return arm->SendCommand("GetAngle()"); });
    ASSERT_TRUE(hold.WaitHeld(20s));
    sim.EndHungMove();
    ASSERT_TRUE(test::WaitUntilBlockedOnALock(scanner, 20s)) << "the descent never waited for the dashboard";
    const auto before = sim.dashboard.Commands().size();
    arm->EmergencyStop();
    hold.Release();
    reading.get();
    EXPECT_EQ(task.get(), "Emergency stop was activated.");
    ASSERT_TRUE(StopsArrived(1));

    const auto all = sim.dashboard.Commands();
    const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "EmergencyStop(1)") << "the scan sent something after the stop";
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& c) { return c.starts_with("MovJ("); }))
        << testing::PrintToString(sent);
    EXPECT_EQ(Moves().size(), 1u) << "the move over the cell alone";
}

TEST_F(DobotE6ScanTest, ArmErrorDuringTheDescentSkipsTheCellOrEndsTheScanAsTheUserChooses)
{
    for (const std::int32_t answer : {0, 1}) {
        test::UserChoiceScript user({answer});
        test::LogCapture log;
        Start(WithHeights({{{38, 38}, 0}}));
        sim.FailNextMove(9);
        if (answer == 0) {
            EXPECT_EQ(arm->NextScanPosition(), ScanStatus::Skipped);
            EXPECT_TRUE(log.Contains("[Dobot E6] Descent to cell [0,0] failed. Robot stopped at actual Z=150.00 mm "
                                     "instead of target Z=150.00 mm. Skipping cell."))
                << log.Text();
            EXPECT_TRUE(arm->IsScanActive());
        } else {
            EXPECT_THROW(arm->NextScanPosition(), ScanCancelledException);
            EXPECT_FALSE(arm->IsScanActive());
        }
        EXPECT_EQ(user.Asked().size(), 1u);
        sim.Rest(5, {330, 0, 150, 180, 0, 0});
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (arm->GetRobotMode() != 5 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
    }
}

} // namespace
} // namespace qel
