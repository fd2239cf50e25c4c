/*
 * Runs a spatial scan through the scheduler with each of three vendor analyzer drivers, BB, SA and
 * RSA, on top of simulated vendor libraries and a simulated positioner. The fixture's constructor
 * resets the simulators, gives them one device each and registers the driver under test; Scan then
 * builds a project around the two keys and reports how the run ended. One test expects a complete
 * scan, the other a failure with a readable reason when the node holds another analyzer's
 * settings. The simulators and the device registry are shared by the whole process, so the order
 * of set-up and removal matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <RSA_API_sim.h>
#include <bb_api_sim.h>
#include <qel/DeviceEnumeration.h>
#include <sa_api_sim.h>

#include "App/Node/IScannerNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Task/Scheduler/TaskScheduler.h"
#include "SchedulerRun.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBB.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundSA.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSA.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/SimulatedDevices.h"
#include "RVL/Device/Vendor/VendorLibrary.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

// Lists no device and offers no monitor, so that hardware plugged into the machine running the
// tests does not show up in them.
class NoDevices final : public IDeviceBackend
{
public:
    std::vector<DeviceInterfaceRecord> List(DeviceInterfaceClass) override { return {}; }
    std::unique_ptr<IDeviceMonitor> OpenMonitor() override { return nullptr; }
};

// Holds factories instead of finished objects: the cases are built when the tests are registered,
// long before the fixture has reset the simulators that the drivers talk to.
struct VendorCase
{
    const char* name;
    std::function<std::shared_ptr<LegacyDevice>()> makeDriver;
    std::function<std::unique_ptr<AnalyzerParameters>()> makeParameters;
};

class VendorAnalyzerScanTest : public ::testing::TestWithParam<VendorCase>
{
protected:
    VendorAnalyzerScanTest()
    {
        // The drivers load the stand-ins that this program links.
        UseVendorStandIns(true);
        // State left by the previous test goes first; the devices added below would otherwise join
        // it.
        bbSimReset();
        saSimReset();
        RSASimReset();
        const std::vector<int> serials{1234};
        bbSimSetSerialNumbers(serials.data(), 1, 1);
        saSimSetSerialNumbers(serials.data(), 1, 1);
        // Index 2 is the one that the RSA case hands to its driver, just as 1234 is the serial
        // given to the BB and SA drivers. Change them together.
        RSASimAddDevice(2, "B020304", "RSA306B");
        RSASimSetInfo("RSA306B", "B020304");
        SetDeviceBackend(std::make_shared<NoDevices>());
        SetNullDevicesConnected(true);
        scannerKey = Registered(std::make_shared<NullScanner>(5));
        // The driver is made here, after its simulator has a device to offer.
        analyzerKey = Registered(GetParam().makeDriver());
    }
    // The registry outlives the fixture, so both devices are taken out before the next case
    // registers its own.
    ~VendorAnalyzerScanTest() override
    {
        DeviceRegistry::Remove(scannerKey);
        DeviceRegistry::Remove(analyzerKey);
        SetDeviceBackend(nullptr);
    }

    std::string Registered(std::shared_ptr<LegacyDevice> device)
    {
        // The key comes from the object that Register returns, not from the argument, which has
        // been moved away. A refused device fails the test and yields an empty key.
        auto registered = DeviceRegistry::Register(std::move(device));
        EXPECT_TRUE(registered);
        return registered ? DeviceRegistry::MakeKey(registered->manufacturer, registered->serial) : "";
    }

    // Runs a scan of four cells with the given record; returns the finished
    // entry's state and error text and the data.
    struct Outcome
    {
        std::int32_t state = -1;
        std::string error;
        std::shared_ptr<SpatialScanData> data;
    };
    // Hands the outcome back instead of asserting completion as RunToCompletion does, since a
    // failed run is the expected result of one of the tests.
    Outcome Scan(std::unique_ptr<AnalyzerParameters> parameters)
    {
        Project project;
        auto node = std::make_shared<SpatialNode>(project.GetRoot());
        project.GetRoot()->AddChild(node);
        node->scannerKey = scannerKey;
        node->analyzerKey = analyzerKey;
        auto selection = std::make_unique<LinkoraV1Parameters>();
        // Two columns by two rows: (3,5), (3,6), (4,5) and (4,6), the four measurements expected
        // later.
        for (int column : {3, 4})
            for (int row : {5, 6})
                selection->SetCellSelected(column, row, true);
        node->scannerParameters = std::move(selection);
        node->analyzerParameters = std::move(parameters);

        std::uint64_t id = 0;
        auto task = node->MakeTask(&id);
        task->SetContinuous(false);
        auto entry = node->GetEntry(id);
        Outcome outcome;
        WarningsHost host;
        {
            TaskScheduler scheduler(host);
            auto queued = scheduler.AddTask(std::move(task), node, entry->viewOptions, "scan",
                                            TaskScheduler::Priority::Default);
            EXPECT_TRUE(queued);
            RunUntilEmpty(scheduler, 60s);
            // State and text are copied out while the handle is still held; after the reset there
            // is nothing to ask.
            outcome.state = queued->GetState();
            outcome.error = queued->GetErrorText();
            queued.reset();
            scheduler.ProcessGuiWork();
        }
        // Null when the entry holds no data or data of another kind, which the caller has to
        // check.
        outcome.data = std::dynamic_pointer_cast<SpatialScanData>(entry->data);
        return outcome;
    }

    std::string scannerKey;
    std::string analyzerKey;
};

TEST_P(VendorAnalyzerScanTest, SpatialScanThroughTheSchedulerCompletes)
{
    const Outcome outcome = Scan(GetParam().makeParameters());
    EXPECT_EQ(outcome.state, TaskScheduler::Complete) << outcome.error;
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.data->GetMeasurements(0, -1).size(), 4u);
    EXPECT_EQ(outcome.data->GetStatus(), ScanDataStatus::Complete);
}

// The settings are the simulated analyzer's, while the key still names the vendor's driver. The
// mismatch has to end as a failed entry with its reason in the error text, not as a crash or a
// scan without data.
TEST_P(VendorAnalyzerScanTest, NodeWithAnotherAnalyzersRecordFailsWithTheReason)
{
    const Outcome outcome = Scan(std::make_unique<NullAnalyzerParameters>());
    EXPECT_EQ(outcome.state, TaskScheduler::Failed);
    EXPECT_NE(outcome.error.find("has not been set up"), std::string::npos) << outcome.error;
}

// Both tests run for each driver, six in all. The last argument turns the case's name into the
// test's suffix, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Drivers, VendorAnalyzerScanTest,
    ::testing::Values(
        VendorCase{"BB", [] { return std::make_shared<SignalHoundBB>(1234); },
                   [] { return std::make_unique<SignalHoundBBParameters>(); }},
        VendorCase{"SA", [] { return std::make_shared<SignalHoundSA>(1234); },
                   [] { return std::make_unique<SignalHoundSAParameters>(); }},
        VendorCase{"RSA", [] { return std::make_shared<TektronixRSA>(2); },
                   [] { return std::make_unique<TektronixRSAParameters>(); }}),
    [](const ::testing::TestParamInfo<VendorCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qel::test
