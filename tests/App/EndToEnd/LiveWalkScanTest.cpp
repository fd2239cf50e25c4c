/*
 * Queues a live-tracking task by hand, because the test has to cancel it while it runs. It works
 * off the scheduler's GUI work until five measurements are in, checks that the task is not in a
 * final state, cancels it and drains the queue. The data is read again afterwards, through the
 * pointer taken before the task was queued.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingParameters.h"
#include "SchedulerRun.h"
#include "SimulatedBench.h"
#include "support/TempDir.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

// A live-tracking scan on the simulated positioner never finishes by itself:
// it measures at the middle until the user cancels, and keeps what it has.
TEST(LiveWalkScan, RunsOnTheSimulatedDevicesUntilCancelledAndKeepsItsData)
{
    TempDir folder;
    ScopedEnv data("XDG_DATA_HOME", folder.Path());
    SimulatedBench bench(7);

    Project project;
    auto node = AddScanNode<SpatialNode>(project, "Live scan");
    node->scannerKey = bench.scannerKey;
    node->analyzerKey = bench.analyzerKey;
    node->scannerParameters = std::make_unique<LiveTrackingParameters>();
    node->analyzerParameters = NullAnalyzerSettings();

    std::uint64_t id = 0;
    auto task = node->MakeTask(&id);
    ASSERT_TRUE(task);
    auto entry = node->GetEntry(id);
    ASSERT_TRUE(entry);
    // The same object the running scan fills, so the loop below can watch it grow after the task
    // has been moved into the scheduler.
    auto scan = std::dynamic_pointer_cast<SpatialScanData>(entry->data);
    ASSERT_TRUE(scan);

    WarningsHost host;
    TaskScheduler scheduler(host);
    auto queued = scheduler.AddTask(std::move(task), node, entry->viewOptions, node->GetName(),
                                    TaskScheduler::Priority::Default);
    ASSERT_TRUE(queued);
    // Bounds the wait: a scan that delivers nothing fails the size check after 60 s and does not
    // hang the test.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (scan->GetMeasurements(0, -1).size() < 5 && std::chrono::steady_clock::now() < end) {
        scheduler.ProcessGuiWork();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(scan->GetMeasurements(0, -1).size(), 5u);
    EXPECT_FALSE(TaskScheduler::IsFinal(queued->GetState())) << "a live walk never finishes by itself";
    queued->Cancel();
    RunUntilEmpty(scheduler, 60s);
    // Makes sure the drain ended with an empty queue before the final state is read.
    ASSERT_EQ(scheduler.GetEntryCount(), 0u);
    EXPECT_EQ(queued->GetState(), TaskScheduler::Cancel);

    const auto measurements = scan->GetMeasurements(0, -1);
    // At least five and not exactly five, since more readings can arrive between the last poll and
    // the cancel.
    ASSERT_GE(measurements.size(), 5u);
    for (const auto& measurement : measurements) {
        EXPECT_EQ(measurement.position[0], 0.5f);
        EXPECT_EQ(measurement.position[1], 0.5f);
    }
}

} // namespace
} // namespace qel::test
