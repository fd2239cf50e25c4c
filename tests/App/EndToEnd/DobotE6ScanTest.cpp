#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Commands.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "ArmStopBench.h"
#include "SchedulerRun.h"
#include "SimulatedBench.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/HeldCommand.h"
#include "support/QelContextScope.h"
#include "support/TempDir.h"
#include "support/UserChoiceScript.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

TEST(DobotE6Scan, SchedulerScanDescendsOnceOnEachPlannedCell)
{
    TempDir folder;
    ScopedEnv data("XDG_DATA_HOME", folder.Path());
    QelContextScope context;
    DobotE6ArmSimulator sim;
    SimulatedBench bench;
    DobotMagicianE6Timings timings;
    timings.presetPause = 0ms;
    timings.settlePoll = 1ms;
    auto arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
    ASSERT_TRUE(arm->Connect());
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!arm->IsFeedbackFresh(5000) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(DeviceRegistry::Register(arm));
    const std::string key = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);

    Project project;
    auto node = AddScanNode<SpatialNode>(project, "E6 scan");
    node->scannerKey = key;
    node->analyzerKey = bench.analyzerKey;
    auto parameters = std::make_unique<DobotMagicianE6Parameters>();
    parameters->resolution = 1;
    parameters->orientation = {0, 1, 0, 0}; // the probe points down
    parameters->heights.Resize(77, 77, DobotMagicianE6Parameters::NoHeight);
    parameters->heights.At(38, 38) = 20;
    parameters->heights.At(39, 38) = 20;
    node->scannerParameters = std::move(parameters);
    node->analyzerParameters = NullAnalyzerSettings();

    std::shared_ptr<ScanDataEntry> entry;
    ASSERT_NO_FATAL_FAILURE(RunOneScan(node, entry, 120s));
    DeviceRegistry::Remove(key);

    // One descent on each cell, in the plan's order, whatever moves frame them.
    std::vector<std::string> descents;
    const std::vector<std::string> cellPoses{DobotE6Command::MovJPose({330, 0, 152, 180, 0, 0}, 0, 0, 70, 70, 0),
                                             DobotE6Command::MovJPose({330, -7.5, 152, 180, 0, 0}, 0, 0, 70, 70, 0)};
    for (const auto& command : sim.dashboard.Commands())
        if (std::ranges::find(cellPoses, command) != cellPoses.end())
            descents.push_back(command);
    EXPECT_EQ(descents, cellPoses);

    auto scan = std::dynamic_pointer_cast<SpatialScanData>(entry->data);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->GetStatus(), ScanDataStatus::Complete);
    std::set<std::pair<float, float>> measured;
    for (const auto& measurement : scan->GetMeasurements(0, -1))
        measured.emplace(measurement.position[0], measurement.position[1]);
    // Cell centres in plane coordinates: half a cell past the plane origin.
    const std::set<std::pair<float, float>> wanted{{0.5f * 0.0075f, 0.5f * 0.0075f},
                                                   {1.5f * 0.0075f, 0.5f * 0.0075f}};
    EXPECT_EQ(measured, wanted);
}

class E6StopTest : public ::testing::Test
{
protected:
    E6StopTest()
    {
        timings.presetPause = 0ms;
        timings.settlePoll = 1ms;
        arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
        bench.emplace(arm);
        auto parameters = std::make_unique<DobotMagicianE6Parameters>();
        parameters->orientation = {0, 1, 0, 0}; // the probe points down
        parameters->heights.Resize(77, 77, DobotMagicianE6Parameters::NoHeight);
        parameters->heights.At(38, 38) = 100;
        parameters->heights.At(39, 38) = 100;
        bench->node->scannerParameters = std::move(parameters);
    }
    ~E6StopTest() override { bench.reset(); }

    // The arm cleared of the stop's alarm at rest on the plane's origin, and
    // the driver has read so: the feedback of its last connection is what a
    // new connection reads first.
    void Recover()
    {
        sim.Rest(5, {330, 0, 150, 180, 0, 0});
        ASSERT_TRUE(arm->Connect());
        const auto end = std::chrono::steady_clock::now() + ArmStopPatience;
        while (arm->GetRobotMode() != 5 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(arm->GetRobotMode(), 5);
        arm->Disconnect();
    }

    std::size_t StopsSent() const
    {
        const auto commands = sim.dashboard.Commands();
        return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), "EmergencyStop(1)"));
    }

    QelContextScope context;
    DobotE6ArmSimulator sim;
    DobotMagicianE6Timings timings;
    std::shared_ptr<DobotMagicianE6> arm;
    std::optional<ArmBench> bench;
};

// EMERGENCY STOP at each stage of a scan, with the runs ended as the main
// window ends them (the entry cancelled) or not: the scan fails with the
// stop, and the arm receives neither a motion nor its preparation after it.
TEST_F(E6StopTest, AStopAtAnyStageOfAScheduledScanFailsItAndNoMotionFollowsTheStop)
{
    // The stop's alarm is answered "Cancel": nothing the user asks for is
    // sent after the stop then.
    UserChoiceScript user({1});
    for (const bool endRuns : {false, true})
        for (const auto& [name, stage] : ArmStopStages)
        {
            SCOPED_TRACE(testing::Message() << name << (endRuns ? ", the runs ended" : ""));
            ASSERT_NO_FATAL_FAILURE(Recover());
            std::optional<HeldCommand> hold;
            switch (stage)
            {
            case ArmStopStage::ConnectingTheArm: hold.emplace(sim, "PowerOn("); break;
            case ArmStopStage::ConnectingTheAnalyzer: bench->analyzer->HoldNext(HeldAnalyzer::Call::Connect); break;
            case ArmStopStage::Initializing: hold.emplace(sim, "GetAngle("); break;
            case ArmStopStage::FirstMove:
                sim.HangNextMove();
                hold.emplace(sim, "MovJ(");
                break;
            case ArmStopStage::Measuring: bench->analyzer->HoldNext(HeldAnalyzer::Call::Measure); break;
            }
            std::size_t pressedAt = 0;
            const auto stopsBefore = StopsSent();
            const auto outcome = bench->Run(
                [&] { return hold ? hold->WaitHeld(ArmStopPatience) : bench->analyzer->WaitHeld(); },
                [&] {
                    pressedAt = sim.dashboard.Commands().size();
                    StopEveryArm();
                },
                [&] { hold ? hold->Release() : bench->analyzer->Release(); }, endRuns);
            hold.reset();
            // The stop is written, not answered, by the time it returns.
            ASSERT_TRUE(sim.dashboard.WaitForCommand("EmergencyStop(1)", stopsBefore + 1, 20s));

            EXPECT_EQ(outcome.state, TaskScheduler::Failed);
            EXPECT_EQ(outcome.error, ArmStopText);
            EXPECT_EQ(outcome.status, ScanDataStatus::Failed);
            const auto all = sim.dashboard.Commands();
            const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(pressedAt), all.end());
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.front(), "EmergencyStop(1)");
            for (const std::string_view motion :
                 {"MovJ(", "MovL(", "Rel", "PowerOn(", "EnableRobot(", "Tool(", "User("})
                EXPECT_TRUE(std::none_of(sent.begin(), sent.end(),
                                         [&](const std::string& c) { return c.starts_with(motion); }))
                    << motion << " after the stop: " << testing::PrintToString(sent);
        }

    // A scan the user starts after the stop scans both cells and goes home.
    ASSERT_NO_FATAL_FAILURE(Recover());
    const auto outcome = bench->Run();
    EXPECT_EQ(outcome.state, TaskScheduler::Complete) << outcome.error;
    EXPECT_EQ(outcome.status, ScanDataStatus::Complete);
    EXPECT_EQ(sim.Pose(), (std::array<double, 6>{330, 0, 150, 180, 0, 0}));
}

// EMERGENCY STOP pressed after the user started a scan and before the scan
// was queued, the runs not ended: the scan knows of the stop only by the
// count of stops it took when it was started, and it still fails with the
// stop without moving the arm. A count taken when the arm connects would
// miss this stop and scan.
TEST_F(E6StopTest, AStopBetweenTheStartOfAScanAndItsQueueingFailsItAndNoMotionFollowsTheStop)
{
    UserChoiceScript user({1});
    ASSERT_NO_FATAL_FAILURE(Recover());
    std::size_t pressedAt = 0;
    const auto outcome = bench->RunStoppedBeforeQueued([&] {
        pressedAt = sim.dashboard.Commands().size();
        StopEveryArm();
    });

    EXPECT_EQ(outcome.state, TaskScheduler::Failed);
    EXPECT_EQ(outcome.error, ArmStopText);
    EXPECT_EQ(outcome.status, ScanDataStatus::Failed);
    const auto all = sim.dashboard.Commands();
    const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(pressedAt), all.end());
    for (const std::string_view motion : {"MovJ(", "MovL(", "Rel", "PowerOn(", "EnableRobot(", "Tool(", "User("})
        EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [&](const std::string& c) { return c.starts_with(motion); }))
            << motion << " after the stop: " << testing::PrintToString(sent);
}

} // namespace
} // namespace qel::test
