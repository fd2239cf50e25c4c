/*
 * Runs a whole spatial scan against a simulated Dobot controller and checks which cells get
 * measured and where the arm comes to rest. The arm and a null analyzer go into the device
 * registry, and the task gets only their keys. The test then locks, steps, finishes and releases
 * in that order, while the simulator decides which poses can be reached and reports the last one.
 */
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Task/GenericScan.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/QelContextScope.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// A scan task drives the arm on the simulated controller through the same
// calls the scheduler makes, measuring each reached cell with the null analyzer.
TEST(DobotE6ScanTaskTest, ScanTaskMeasuresEveryReachedCellAndSendsTheArmHome)
{
    test::QelContextScope context;
    test::DobotE6ArmSimulator sim;
    DobotMagicianE6Timings timings;
    timings.presetPause = 0ms;
    timings.settlePoll = 1ms;
    auto arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
    auto analyzer = std::make_shared<NullAnalyzer>();
    ASSERT_TRUE(DeviceRegistry::Register(arm));
    ASSERT_TRUE(DeviceRegistry::Register(analyzer));
    const std::string armKey = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
    const std::string analyzerKey = DeviceRegistry::MakeKey(analyzer->manufacturer, analyzer->serial);
    EXPECT_EQ(armKey, DeviceRegistry::MakeKey("DOBOT", "DOBOT"));

    DobotMagicianE6Parameters parameters;
    parameters.orientation = {0, 1, 0, 0};
    // The 77 columns run from 0 to 76, so 38 is the middle one. Only columns 37 to 39 of row 38
    // get a height; the other cells keep NoHeight and are not part of the scan.
    parameters.heights.Resize(77, 77, DobotMagicianE6Parameters::NoHeight);
    for (int c = 37; c <= 39; ++c)
        parameters.heights.At(c, 38) = 0;
    // The middle cell is out of the arm's reach; skipping is chosen for it.
    sim.dashboard.SetReachability([](const std::array<double, 6>& pose) { return std::abs(pose[1]) > 1; });
    SetUserChoiceCallback([](const UserChoiceRequest&) { return 0; });

    auto data = std::make_shared<SpatialScanData>();
    GenericScanArguments arguments;
    arguments.scannerKey = armKey;
    arguments.scannerParameters = &parameters;
    arguments.analyzerKey = analyzerKey;
    NullAnalyzerParameters analyzerParameters;
    arguments.analyzerParameters = &analyzerParameters;
    {
        GenericScanTask task(data, nullptr, arguments);
        ASSERT_TRUE(task.LockResources());
        EXPECT_TRUE(arm->IsConnected());
        int steps = 0;
        // Bounds the loop: nine steps may return true, and a tenth fails the test instead of
        // letting it run on.
        while (task.Step())
            ASSERT_LT(++steps, 10);
        // Three cells were selected and the middle one was skipped, which leaves two records.
        EXPECT_EQ(data->GetMeasurements(0, -1).size(), 2u);
        task.Finish(false);
        EXPECT_TRUE(task.ReleaseResources());
    }
    SetUserChoiceCallback({});
    EXPECT_FALSE(arm->IsConnected());
    EXPECT_EQ(sim.Pose(), (std::array<double, 6>{330, 0, 150, 180, 0, 0})); // home after the scan
    DeviceRegistry::Remove(armKey);
    DeviceRegistry::Remove(analyzerKey);
}

} // namespace
} // namespace qel
