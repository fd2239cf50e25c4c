/*
 * Runs whole scheduled scans against an SCPI analyzer driver that talks to a simulator, once as a
 * spatial scan and once as an S21 scan. The fixture puts a feature set in the map store, shortens
 * the driver's waits and registers the analyzer, so that a node finds it by key. Each test then
 * scripts the reply to the trace query, configures a node, runs one scan and compares the filed
 * data with values worked out from that reply. The commands the simulator recorded show that the
 * data was asked for in the expected way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzer.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIVnaParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"
#include "SchedulerRun.h"
#include "SimulatedBench.h"
#include "support/ByteStrings.h"
#include "support/ScpiFeatureSets.h"
#include "support/ScpiSimulator.h"
#include "support/TempDir.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

// The simulated positioner and an SCPI analyzer on the simulator, whose
// feature set sits in the store, registered as a project would find them.
class AutoSCPIScanTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Visa::Init()); }

    AutoSCPIScanTest()
    {
        KRTMapStore::Instance().SetDirectory(folder.Path());
        // Manufacturer and serial match the first and third fields of the simulator's identity
        // string below, and the spatial test's parameters repeat them.
        KRTMapStore::Instance().Set("QEL Technologies", "SN0001", "", SimulatedAnalyzerFeatureSet());
        AcceptSimulatedAnalyzerSettings(sim);
        analyzer = std::make_shared<AutoSCPIAnalyzer>(
            sim.ResourceName(),
            std::make_unique<VisaConnection>(sim.ResourceName(), [](std::string_view, int) { return true; }));
        // A reference into the driver, so these assignments change its own timings. Pauses shrink
        // to at most 1 ms, while a query may still take 5 s on a slow machine.
        SCPITimings& t = analyzer->Timings();
        t.commandWait = 0ms;
        t.queryTimeout = 5s;
        t.modeRetryPause = t.modePollInterval = t.sweepPointsPause = 1ms;
        t.drainTimeout = 50ms;
        analyzer->SetRetryWait(1ms);
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(DeviceRegistry::Register(analyzer));
        analyzerKey = DeviceRegistry::MakeKey(analyzer->manufacturer, analyzer->serial);
    }
    ~AutoSCPIScanTest() override
    {
        // The registry is global, so the entry is taken out here, before the members it relies on
        // are destroyed.
        DeviceRegistry::Remove(analyzerKey);
        KRTMapStore::Instance().SetDirectory(folder.Path() + "/none", true);
    }

    // Members are destroyed in reverse order: the project goes first, and the simulator and the
    // folder outlast the fixture's hold on the analyzer.
    TempDir folder;
    ScpiSimulator sim{"QEL Technologies,SIM-1000,SN0001,1.0"};
    SimulatedBench bench;
    std::shared_ptr<AutoSCPIAnalyzer> analyzer;
    std::string analyzerKey;
    Project project;
};

TEST_F(AutoSCPIScanTest, SchedulerSpatialScanFilesTheTracePeakInEveryCell)
{
    // The largest of the four levels is -47, which is the amplitude expected in every record.
    sim.On("TRAC?", ScpiReply::Block(Floats({-52, -47, -49, -60})));
    auto node = AddScanNode<SpatialNode>(project, "SCPI scan");
    node->scannerKey = bench.scannerKey;
    node->analyzerKey = analyzerKey;
    node->scannerParameters = std::make_unique<NullScannerParameters>();
    auto parameters = std::make_unique<AutoSCPIAnalyzerParameters>();
    parameters->manufacturer = "QEL Technologies";
    parameters->serial = "SN0001";
    parameters->SetStart(10e6);
    parameters->SetStop(110e6);
    node->analyzerParameters = std::move(parameters);

    std::shared_ptr<ScanDataEntry> entry;
    ASSERT_NO_FATAL_FAILURE(RunOneScan(node, entry, 120s));

    auto data = std::dynamic_pointer_cast<SpatialScanData>(entry->data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    const auto records = data->GetMeasurements(0, -1);
    // Without records the loop below would pass without checking anything.
    ASSERT_FALSE(records.empty());
    for (const SpatialScanMeasurement& r : records)
        EXPECT_FLOAT_EQ(r.amplitude, -47.0f);
    const auto commands = sim.Commands();
    // At least one trace query per record; extra queries are allowed.
    EXPECT_GE(static_cast<std::size_t>(std::ranges::count(commands, std::string("TRAC? TRACE1"))), records.size());
}

TEST_F(AutoSCPIScanTest, SchedulerS21ScanKeepsTheSweepsOfTheNetworkMode)
{
    // Four floats make two complex points, 0.25+0.5i and 0.75+1i, hence the point count of 2
    // below.
    sim.On("TRAC?", ScpiReply::Block(Floats({0.25f, 0.5f, 0.75f, 1.0f})));
    auto node = AddScanNode<S21Node>(project);
    node->scannerKey = bench.scannerKey;
    node->vnaKey = analyzerKey;
    auto selection = std::make_unique<LinkoraV1Parameters>();
    selection->SetCellSelected(3, 5, true);
    selection->SetCellSelected(4, 5, true);
    node->scannerParameters = std::move(selection);
    auto parameters = std::make_unique<AutoSCPIVnaParameters>();
    parameters->values["Frequency Start"] = {KRTValue(Frequency{1e9}), -1};
    parameters->values["Frequency Stop"] = {KRTValue(Frequency{3e9}), -1};
    node->vnaParameters = std::move(parameters);

    std::shared_ptr<ScanDataEntry> entry;
    ASSERT_NO_FATAL_FAILURE(RunOneScan(node, entry, 120s));

    auto scan = std::dynamic_pointer_cast<VnaSweepScanData>(entry->data);
    ASSERT_TRUE(scan);
    // Held to the end of the test, as the fields are read directly.
    std::shared_lock lock(scan->dataLock);
    EXPECT_EQ(scan->pointCount, 2u);
    EXPECT_DOUBLE_EQ(scan->startFrequency, 1e9);
    // Two points from 1 GHz to 3 GHz lie (3e9 - 1e9) / (2 - 1) = 2e9 apart.
    EXPECT_DOUBLE_EQ(scan->frequencyStep, 2e9);
    // The peak of each frequency point is the magnitude of the simulator's S21.
    const std::complex<float> s21[] = {{0.25f, 0.5f}, {0.75f, 1.0f}};
    ASSERT_EQ(scan->peakAmplitudes.size(), 2u);
    // The magnitudes are about 0.559 and 1.25, so about -5.05 dB and 1.94 dB are expected.
    for (std::size_t n = 0; n < 2; ++n)
        EXPECT_NEAR(scan->peakAmplitudes[n], 20.0f * std::log10(std::abs(s21[n])), 1e-4f) << n;
    EXPECT_TRUE(std::ranges::count(sim.Commands(), std::string("INST:SEL NA")) > 0);
}

} // namespace
} // namespace qel::test
