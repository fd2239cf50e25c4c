// From probing an unknown instrument to scanning with it: feature discovery
// learns the simulator's feature set, the store keeps it, and the AutoSCPI
// analyzer measures through it on the same simulator.
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzer.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"

#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Task/GenericScan.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"
#include "RVL/Device/SimulatedDevices.h"
#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/KRT/KnownFeatures.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"

#include "support/ByteStrings.h"
#include "support/LogCapture.h"
#include "support/ScpiDiscovery.h"
#include "support/ScpiSimulator.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::Floats;

TEST(AutoSCPIDiscovery, DiscoveredFeatureSetDrivesASpatialScan)
{
    ASSERT_TRUE(Visa::Init());
    test::TempDir folder;
    KRTMapStore::Instance().SetDirectory(folder.Path());

    // An analyzer of the usual SCPI vocabulary with a 101-point trace.
    test::ScpiSimulator sim{"QEL Technologies,SIM-2000,SN0042,2.1"};
    sim.InterruptRepeatedQueries();
    sim.Accept("INST", "SA", {"SA", "VNA"});
    sim.Accept("INIT:CONT", "1", {"0", "1", "ON", "OFF"});
    sim.Accept("INIT", "");
    sim.Accept("FREQ:CENT", "1000000000");
    sim.Accept("FREQ:SPAN", "1000000");
    sim.Accept("SWE:POIN", "101");
    sim.Accept("DISP:WIND:TRAC:Y:RLEV", "0");
    sim.Accept("FORMAT:DATA", "REAL32", {"REAL32", "ASCII"});
    std::vector<float> trace(101);
    for (std::size_t i = 0; i < trace.size(); ++i)
        trace[i] = -60.0f + static_cast<float>(i % 10);
    trace[50] = -35.0f;
    sim.On("TRAC:DATA?", test::ScpiReply::Block(Floats(trace)));

    KRTFeatureSet learnt;
    std::string identity;
    {
        VisaConnection connection(sim.ResourceName(), [](std::string_view, int) { return true; });
        ASSERT_TRUE(connection.Open());
        KRTFeatureDiscovery discovery;
        test::MakeFast(discovery);
        discovery.candidates = GetKnownFeatures();
        discovery.modeMask = kKRTModeBitSpectrumAnalyzer;
        discovery.connection = &connection;
        discovery.Start();
        ASSERT_EQ(test::WaitForEnd(discovery), KRTFeatureDiscovery::Finished) << discovery.TakeLog();
        learnt = discovery.GetResult();
        identity = discovery.GetIdentity();
        connection.Close();
    }
    EXPECT_EQ(identity, "QEL Technologies,SIM-2000,SN0042,2.1\n");
    EXPECT_EQ(learnt.block_format, static_cast<std::int32_t>(KRTBlockFormat::LengthPrefixedBinary));
    EXPECT_EQ(learnt.value_format, static_cast<std::int8_t>(KRTValueFormat::NativeFloat32));
    EXPECT_EQ(learnt.additional_characters, -1);
    EXPECT_EQ(learnt.mode_names.at(KRTDeviceMode::SpectrumAnalyzer), "SA");
    std::vector<std::string> labels;
    for (const KRTFeature& f : learnt.features)
        labels.push_back(f.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Mode", "Mode", "Mode", "Continuous Sweeping", "Sweep Points",
                                                "Frequency Span", "Frequency Center", "Reference Level",
                                                "Data Format", "Single Sweep", "Fetch Trace Data"}));
    KRTMapStore::Instance().Set("QEL Technologies", "SN0042", "", learnt);
    // The driver reads each identity before it asks again.
    sim.InterruptRepeatedQueries(false);

    SetNullDevicesConnected(true);
    SimulatedCoupling::Reset();
    auto scanner = std::make_shared<NullScanner>(5);
    auto analyzer = std::make_shared<AutoSCPIAnalyzer>(
        sim.ResourceName(), std::make_unique<VisaConnection>(sim.ResourceName(), [](std::string_view, int) { return true; }));
    SCPITimings& t = analyzer->Timings();
    t.commandWait = 0ms;
    t.queryTimeout = 2s;
    t.modeRetryPause = t.modePollInterval = t.sweepPointsPause = 1ms;
    t.drainTimeout = 50ms;
    analyzer->SetRetryWait(1ms);
    ASSERT_TRUE(DeviceRegistry::Register(scanner));
    ASSERT_TRUE(DeviceRegistry::Register(analyzer));
    const std::string scannerKey = DeviceRegistry::MakeKey(scanner->manufacturer, scanner->serial);
    const std::string analyzerKey = DeviceRegistry::MakeKey(analyzer->manufacturer, analyzer->serial);

    AutoSCPIAnalyzerParameters p;
    p.manufacturer = "QEL Technologies";
    p.serial = "SN0042";
    p.SetStart(10e6);
    p.SetStop(110e6);
    NullScannerParameters scannerParameters;
    GenericScanArguments arguments;
    arguments.scannerKey = scannerKey;
    arguments.scannerParameters = &scannerParameters;
    arguments.analyzerKey = analyzerKey;
    arguments.analyzerParameters = &p;
    auto data = std::make_shared<SpatialScanData>();
    {
        test::LogCapture log;
        GenericScanTask task(data, nullptr, arguments);
        task.Run();
        task.Finish(false);
        EXPECT_EQ(log.Count("Failed to get measurement data"), 0u) << log.Text();
    }
    DeviceRegistry::Remove(scannerKey);
    DeviceRegistry::Remove(analyzerKey);
    SimulatedCoupling::Reset();
    KRTMapStore::Instance().SetDirectory(folder.Path() + "/none", true);

    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    const auto records = data->GetMeasurements(0, -1);
    ASSERT_FALSE(records.empty());
    for (const SpatialScanMeasurement& r : records)
        EXPECT_FLOAT_EQ(r.amplitude, -35.0f); // the trace's peak
    // The scan ran with the learnt commands.
    EXPECT_EQ(sim.Setting("FREQ:CENT"), "60000000");
    EXPECT_EQ(sim.Setting("INIT:CONT"), "0");
}

} // namespace
} // namespace qel
