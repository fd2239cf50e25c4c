#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Task/Scheduler/TaskScheduler.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/IEmergencyStop.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "ArmStopBench.h"
#include "SchedulerRun.h"
#include "SimulatedBench.h"
#include "support/MagicianSimulator.h"
#include "support/QelContextScope.h"
#include "support/TempDir.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;
using Frames = std::vector<MagicianSimulator::Frame>;

// Index of the first request with the id at or after `from`; npos when none.
std::size_t Find(const Frames& frames, std::uint8_t id, std::size_t from = 0)
{
    for (std::size_t i = from; i < frames.size(); ++i)
        if (frames[i].id == id)
            return i;
    return std::string::npos;
}

TEST(DobotMagicianScan, EmergencyStopDuringAMoveCutsTheMoveShortAndFailsTheScan)
{
    TempDir folder;
    ScopedEnv data("XDG_DATA_HOME", folder.Path());
    QelContextScope context;
    MagicianSimulator sim;
    SimulatedBench bench;
    auto arm = std::make_shared<DobotMagician>(sim.PortPath());
    ASSERT_TRUE(DeviceRegistry::Register(arm));
    const std::string key = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
    ASSERT_TRUE(arm->Connect());
    arm->Home();
    arm->Disconnect();
    sim.SetMoveDuration(3s);

    Project project;
    auto node = AddScanNode<SpatialNode>(project, "Magician scan");
    node->scannerKey = key;
    node->analyzerKey = bench.analyzerKey;
    auto parameters = std::make_unique<DobotMagicianParameters>();
    parameters->heights.At(45, 25) = 10;
    parameters->heights.At(46, 25) = 10;
    node->scannerParameters = std::move(parameters);
    node->analyzerParameters = NullAnalyzerSettings();
    std::uint64_t id = 0;
    auto task = node->MakeTask(&id);
    task->SetContinuous(false);
    auto entry = node->GetEntry(id);
    ASSERT_TRUE(entry);

    const auto scanStart = sim.Frames().size();
    WarningsHost host;
    std::int32_t state = TaskScheduler::Run;
    std::string error;
    {
        TaskScheduler scheduler(host);
        auto queued = scheduler.AddTask(std::move(task), node, entry->viewOptions, node->GetName(),
                                        TaskScheduler::Priority::Default);
        ASSERT_TRUE(queued);
        // The first move of the scan, the lift before it crosses to the cell, is under way.
        const auto end = std::chrono::steady_clock::now() + 60s;
        const auto moving = [scanStart](const Frames& f) { return Find(f, 84, scanStart) != std::string::npos; };
        while (!sim.WaitUntil(moving, 10ms) && std::chrono::steady_clock::now() < end)
            scheduler.ProcessGuiWork();
        ASSERT_TRUE(sim.WaitUntil(moving, 0ms));
        StopEveryArm();
        RunUntilEmpty(scheduler, 60s);
        state = queued->GetState();
        error = queued->GetErrorText();
        queued.reset();
        scheduler.ProcessGuiWork();
    }
    DeviceRegistry::Remove(key);

    EXPECT_EQ(state, TaskScheduler::Failed);
    EXPECT_EQ(error, "Emergency stop was activated.");
    EXPECT_FALSE(arm->IsConnected());
    const auto frames = sim.Frames();
    const auto firstMove = Find(frames, 84, scanStart);
    const auto forceStop = Find(frames, 242, firstMove);
    ASSERT_NE(forceStop, std::string::npos) << "the arm was never force-stopped";
    EXPECT_LT(forceStop, Find(frames, 241, firstMove));
    const auto cut = sim.CutMoves();
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut.front().raw, frames[firstMove].raw);
    // Where Home left it: the lift never ended, and nothing after it began.
    const auto pose = sim.Pose();
    EXPECT_FLOAT_EQ(pose[0], 200);
    EXPECT_FLOAT_EQ(pose[1], 0);
    EXPECT_FLOAT_EQ(pose[2], 75);
}

class MagicianStopTest : public ::testing::Test
{
protected:
    MagicianStopTest()
    {
        arm = std::make_shared<DobotMagician>(sim.PortPath(), timings);
        bench.emplace(arm);
        EXPECT_TRUE(arm->Connect());
        arm->Home();
        arm->Disconnect();
        auto parameters = std::make_unique<DobotMagicianParameters>();
        parameters->heights.At(45, 25) = 10;
        parameters->heights.At(46, 25) = 10;
        bench->node->scannerParameters = std::move(parameters);
    }
    ~MagicianStopTest() override { bench.reset(); }

    static DobotMagicianTimings Quick()
    {
        DobotMagicianTimings quick;
        quick.forceStopPause = 100ms;
        quick.poll = 20ms;
        return quick;
    }

    QelContextScope context;
    MagicianSimulator sim;
    DobotMagicianTimings timings = Quick();
    std::shared_ptr<DobotMagician> arm;
    std::optional<ArmBench> bench;
};

// EMERGENCY STOP at each stage of a scan, with the runs ended as the main
// window ends them (the entry cancelled) or not: the scan fails with the
// stop, the arm is force-stopped, and no move is queued after the press.
TEST_F(MagicianStopTest, AStopAtAnyStageOfAScheduledScanFailsItAndNoMoveIsQueuedAfterTheStop)
{
    for (const bool endRuns : {false, true})
        for (const auto& [name, stage] : ArmStopStages)
        {
            SCOPED_TRACE(testing::Message() << name << (endRuns ? ", the runs ended" : ""));
            // Moves long enough for the stop to find the first one under
            // way; quick ones where the probe is to reach its first cell.
            sim.SetMoveDuration(stage == ArmStopStage::Measuring ? 0s : 3s);
            std::size_t pressedAt = 0;
            std::function<bool()> held = [&] { return sim.WaitForHeld(ArmStopPatience); };
            std::function<void()> release = [&] { sim.ReleaseHeld(); };
            const auto holdTheAnalyzer = [&](HeldAnalyzer::Call call) {
                bench->analyzer->HoldNext(call);
                held = [&] { return bench->analyzer->WaitHeld(); };
                release = [&] { bench->analyzer->Release(); };
            };
            switch (stage)
            {
            // Connect's start of the queue, and the first move of the approach.
            case ArmStopStage::ConnectingTheArm: sim.HoldAnswer(240); break;
            case ArmStopStage::FirstMove: sim.HoldAnswer(84); break;
            case ArmStopStage::ConnectingTheAnalyzer: holdTheAnalyzer(HeldAnalyzer::Call::Connect); break;
            case ArmStopStage::Measuring: holdTheAnalyzer(HeldAnalyzer::Call::Measure); break;
            case ArmStopStage::Initializing:
                // InitScan's start of the queue, the first after the
                // analyzer's connection.
                bench->analyzer->HoldNext(HeldAnalyzer::Call::Connect);
                held = [&] {
                    if (!bench->analyzer->WaitHeld())
                        return false;
                    sim.HoldAnswer(240);
                    bench->analyzer->Release();
                    return sim.WaitForHeld(ArmStopPatience);
                };
                break;
            }
            const auto outcome = bench->Run(
                held,
                [&] {
                    pressedAt = sim.Frames().size();
                    StopEveryArm();
                },
                release, endRuns);

            EXPECT_EQ(outcome.state, TaskScheduler::Failed);
            EXPECT_EQ(outcome.error, ArmStopText);
            EXPECT_EQ(outcome.status, ScanDataStatus::Failed);
            EXPECT_FALSE(arm->IsConnected());
            const auto frames = sim.Frames();
            EXPECT_NE(Find(frames, 242, pressedAt), std::string::npos) << "the arm was never force-stopped";
            // Moves, homes and jogs; and the motion settings of Connect.
            for (const std::uint8_t id : {84, 86, 31, 73, 60})
                EXPECT_EQ(Find(frames, id, pressedAt), std::string::npos)
                    << "command " << int{id} << " after the stop";
        }

    // A scan the user starts after the stop scans both cells.
    sim.SetMoveDuration(0ms);
    const auto before = sim.Count(84);
    const auto outcome = bench->Run();
    EXPECT_EQ(outcome.state, TaskScheduler::Complete) << outcome.error;
    EXPECT_EQ(outcome.status, ScanDataStatus::Complete);
    EXPECT_GT(sim.Count(84), before + 2);
}

// EMERGENCY STOP pressed after the user started a scan and before the scan
// was queued, the runs not ended: the scan knows of the stop only by the
// count of stops it took when it was started, and it still fails with the
// stop without a move. A count taken when the arm connects would miss this
// stop and scan.
TEST_F(MagicianStopTest, AStopBetweenTheStartOfAScanAndItsQueueingFailsItAndNoMoveFollowsTheStop)
{
    sim.SetMoveDuration(0ms);
    std::size_t pressedAt = 0;
    const auto outcome = bench->RunStoppedBeforeQueued([&] {
        pressedAt = sim.Frames().size();
        StopEveryArm();
    });

    EXPECT_EQ(outcome.state, TaskScheduler::Failed);
    EXPECT_EQ(outcome.error, ArmStopText);
    EXPECT_EQ(outcome.status, ScanDataStatus::Failed);
    EXPECT_FALSE(arm->IsConnected());
    const auto frames = sim.Frames();
    // Moves, homes and jogs; and the motion settings of Connect.
    for (const std::uint8_t id : {84, 86, 31, 73, 60})
        EXPECT_EQ(Find(frames, id, pressedAt), std::string::npos) << "command " << int{id} << " after the stop";
}

} // namespace
} // namespace qel::test
