/*
 * Checks an SCPI analyzer driver against a simulated instrument, first alone and then inside whole
 * scans. The fixture points the feature-set store at a temporary folder, and a test that needs to
 * measure stores a set there before it connects. A test then sets parameters, initialises the
 * device and measures. Replies scripted on the simulator decide what a measurement returns, and a
 * test can change them between calls. The store and the device registry are shared by the process,
 * so the fixtures detach from them when they are destroyed.
 */
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzer.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIVnaParameters.h"

#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/App/Task/GenericScan.h"
#include "RVL/App/Task/VNAScan.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"
#include "RVL/Device/SimulatedDevices.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"

#include "support/ByteStrings.h"
#include "support/ErrorText.h"
#include "support/LogCapture.h"
#include "support/ScpiFeatureSets.h"
#include "support/ScpiSimulator.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::Floats;

class AutoSCPI : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Visa::Init()); }

    AutoSCPI()
    {
        KRTMapStore::Instance().SetDirectory(folder.Path());
        test::AcceptSimulatedAnalyzerSettings(sim);
        // Scripted on the bare header, so it also answers "TRAC? TRACE1" unless that full command
        // has a script of its own.
        sim.On("TRAC?", test::ScpiReply::Block(Floats(trace)));
    }
    // Leaves the shared store pointing at a folder that was never made, so it does not keep using
    // the temporary one. This body runs before the folder member is destroyed.
    ~AutoSCPI() override { KRTMapStore::Instance().SetDirectory(folder.Path() + "/none", true); }

    // The maker and serial have to equal the first and third fields of the identity given to sim,
    // because a device's feature set is found by them.
    void Store(const KRTFeatureSet& set) { KRTMapStore::Instance().Set("QEL Technologies", "SN0001", "", set); }

    std::shared_ptr<AutoSCPIAnalyzer> Make()
    {
        auto device = std::make_shared<AutoSCPIAnalyzer>(
            sim.ResourceName(),
            std::make_unique<VisaConnection>(sim.ResourceName(), [](std::string_view, int) { return true; }));
        // The pauses shrink to a millisecond or nothing so that tests which retry finish quickly.
        // The query timeout can be far longer, as it limits the wait for a reply and is not spent
        // when one arrives.
        SCPITimings& t = device->Timings();
        t.commandWait = 0ms;
        t.queryTimeout = 2s;
        t.modeRetryPause = t.modePollInterval = t.sweepPointsPause = 1ms;
        t.drainTimeout = 50ms;
        device->SetRetryWait(1ms);
        return device;
    }

    AutoSCPIAnalyzerParameters Spectrum()
    {
        AutoSCPIAnalyzerParameters p;
        p.manufacturer = "QEL Technologies";
        p.serial = "SN0001";
        p.SetStart(10e6);
        p.SetStop(110e6);
        return p;
    }

    test::TempDir folder;
    test::ScpiSimulator sim{"QEL Technologies,SIM-1000,SN0001,1.0"};
    std::vector<float> trace{-40, -41, -42, -43};
};

TEST_F(AutoSCPI, NoFeatureSetFailsWithTheMessageAndSendsNothingAfterIdentifying)
{
    auto device = Make();
    ASSERT_TRUE(device->Connect());
    EXPECT_TRUE(test::ErrorText([&] { device->InitAnalyzer(); })
                    .ends_with("There is no feature set for this device. Please run SCPI Feature Discovery."));
    // Identification is the last thing sent, so an instrument without a feature set keeps its
    // settings.
    EXPECT_EQ(sim.Commands().back(), "*IDN?");
    EXPECT_FALSE(device->HasFeatureSet());
    EXPECT_FALSE(device->CreateFeatureParameters());
}

TEST_F(AutoSCPI, SpectrumScanStepSetsUpAndMeasuresTheTrace)
{
    Store(test::SimulatedAnalyzerFeatureSet());
    auto device = Make();
    ASSERT_TRUE(device->Connect());
    device->QueryInfo();
    EXPECT_EQ(device->model, "SIM-1000");
    auto p = Spectrum();
    device->SetAnalyzerParameters(&p);
    device->InitAnalyzer();
    // The centre of 10 MHz to 110 MHz is (10e6 + 110e6) / 2 = 60 MHz, sent as plain digits in
    // hertz.
    EXPECT_EQ(sim.Setting("FREQ:CENT"), "60000000");
    EXPECT_EQ(device->GetFrequencyRange(), std::make_pair(10e6, 110e6));
    EXPECT_EQ(device->GetMeasurement(), trace);
    device->ResetAnalyzer();
    device->Disconnect();
    EXPECT_FALSE(device->IsConnected());
}

TEST_F(AutoSCPI, ThreeFailedMeasurementsAreRetriedAndTheFourthCounts)
{
    Store(test::SimulatedAnalyzerFeatureSet());
    auto device = Make();
    ASSERT_TRUE(device->Connect());
    auto p = Spectrum();
    device->SetAnalyzerParameters(&p);
    device->InitAnalyzer();
    // Capture begins after the set-up, so the counts below cover the measurement alone.
    test::LogCapture log;
    // The full command's script goes first and is forgotten after three uses.
    sim.On("TRAC? TRACE1", test::ScpiReply::Raw("#0\n"), 3);
    // Three empty blocks use up three attempts; the fourth query falls back to the fixture's
    // "TRAC?" reply and gets the trace. Each failed attempt logs both messages, hence 3 and 3.
    EXPECT_EQ(device->GetMeasurement(), trace);
    EXPECT_EQ(log.Count("Failed to get measurement data from SCPI device (attempt"), 3u);
    EXPECT_EQ(log.Count("failed to run measurement"), 3u);

    // With no use count the empty reply stays in place, so every attempt fails and the call ends
    // in an error.
    sim.On("TRAC?", test::ScpiReply::Raw("#0\n"));
    EXPECT_TRUE(test::ErrorText([&] { device->GetMeasurement(); })
                    .ends_with("Ravelin failed to collect measurements from the analyzer."));
}

TEST_F(AutoSCPI, ForeignOrMissingParametersAreRefused)
{
    // The device is never connected, so these refusals do not depend on an instrument answering.
    auto device = Make();
    NullAnalyzerParameters other;
    EXPECT_TRUE(test::ErrorText([&] { device->SetAnalyzerParameters(&other); })
                    .ends_with("Tried to apply invalid parameters to a SCPI device"));
    EXPECT_TRUE(test::ErrorText([&] { device->SetAnalyzerParameters(nullptr); })
                    .ends_with("Spectrum analyzer has not been set up. In node properties, please go to the "
                               "Analyzer tab."));
    EXPECT_TRUE(test::ErrorText([&] { device->SetVnaParameters(nullptr); })
                    .ends_with("VNA has not been set up. In node properties, please go to the \"Vector Network "
                               "Analyzer\" tab."));
}

TEST_F(AutoSCPI, FeatureParametersTakeDefaultsAndOverwriteOnlyPresentLabels)
{
    KRTFeatureSet set = test::SimulatedAnalyzerFeatureSet();
    KRTFeature start = test::MakeFeature(KRTFeatureType::Setup, "Frequency Start", "");
    // 1 MHz differs from the 10 MHz expected below, so the test can tell the feature's own value
    // from the default.
    start.values = {KRTValue(Frequency{1e6})};
    set.features.push_back(start);
    Store(set);
    auto device = Make();
    ASSERT_TRUE(device->Connect());
    device->QueryInfo();
    ASSERT_TRUE(device->HasFeatureSet());
    auto p = device->CreateFeatureParameters();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->values.count("Pre-Amplifier"), 0u);
    EXPECT_EQ(p->values.at("Sweep Points").value.Integer(), 1001);
    EXPECT_EQ(p->values.at("Reference Level").value.Amplitude(), 0.0f);
    // The feature added above carries 1 MHz, so this value is a default laid over a label that was
    // already present.
    EXPECT_DOUBLE_EQ(p->values.at("Frequency Start").value.Frequency().hertz, 10e6);
    EXPECT_EQ(p->GetFeatures().size(), 8u); // the network mode's switch is left out
}

TEST_F(AutoSCPI, VnaSweepOfOnePointStepsOverTheWholeRange)
{
    Store(test::SimulatedAnalyzerFeatureSet());
    auto device = Make();
    ASSERT_TRUE(device->Connect());
    AutoSCPIVnaParameters p;
    p.values["Frequency Start"] = {KRTValue(Frequency{1e9}), -1};
    p.values["Frequency Stop"] = {KRTValue(Frequency{2e9}), -1};
    device->SetVnaParameters(&p);
    device->InitVna();
    EXPECT_EQ(sim.Setting("INST:SEL"), "NA");
    // Two floats make one complex point, 0.5 real and -0.5 imaginary, so the sweep has a point
    // count of 1.
    sim.On("TRAC?", test::ScpiReply::Block(Floats({0.5f, -0.5f})));
    const VnaMeasurement m = device->GetVnaMeasurement();
    ASSERT_EQ(m.pointCount, 1u);
    EXPECT_EQ(m.points[0], std::complex<float>(0.5f, -0.5f));
    EXPECT_DOUBLE_EQ(m.startFrequency, 1e9);
    // One point leaves no interval to divide the range by, so the step is the whole span: 2 GHz -
    // 1 GHz = 1 GHz.
    EXPECT_DOUBLE_EQ(m.stepFrequency, 1e9);
}

// Whole scans: the null positioner and an SCPI analyzer on the simulator.
class AutoSCPIScan : public AutoSCPI
{
protected:
    AutoSCPIScan()
    {
        SetNullDevicesConnected(true);
        SimulatedCoupling::Reset();
        Store(test::SimulatedAnalyzerFeatureSet());
        scanner = std::make_shared<NullScanner>(5);
        analyzer = Make();
        // ASSERT macros cannot be used in a constructor, so a failed registration is recorded and
        // construction goes on.
        EXPECT_TRUE(DeviceRegistry::Register(scanner));
        EXPECT_TRUE(DeviceRegistry::Register(analyzer));
        // The scans name their devices by these keys, and the destructor needs them to take both
        // out of the registry again.
        scannerKey = DeviceRegistry::MakeKey(scanner->manufacturer, scanner->serial);
        analyzerKey = DeviceRegistry::MakeKey(analyzer->manufacturer, analyzer->serial);
    }
    // The registry and the simulated coupling outlast the fixture, so anything left in them would
    // carry over into the next test.
    ~AutoSCPIScan() override
    {
        DeviceRegistry::Remove(scannerKey);
        DeviceRegistry::Remove(analyzerKey);
        SimulatedCoupling::Reset();
    }

    std::shared_ptr<NullScanner> scanner;
    std::shared_ptr<AutoSCPIAnalyzer> analyzer;
    std::string scannerKey;
    std::string analyzerKey;
    NullScannerParameters scannerParameters;
};

TEST_F(AutoSCPIScan, SpatialScanKeepsTheInstrumentsTraces)
{
    auto p = Spectrum();
    GenericScanArguments arguments;
    arguments.scannerKey = scannerKey;
    // The arguments hold plain pointers to the parameters, so this member and p have to outlive
    // the task.
    arguments.scannerParameters = &scannerParameters;
    arguments.analyzerKey = analyzerKey;
    arguments.analyzerParameters = &p;
    auto data = std::make_shared<SpatialScanData>();
    {
        test::LogCapture log;
        GenericScanTask task(data, nullptr, arguments);
        task.Run();
        task.Finish(false);
    }
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    const auto records = data->GetMeasurements(0, -1);
    // On an empty list the loop below would pass without checking anything, so that is ruled out
    // first.
    ASSERT_FALSE(records.empty());
    for (const SpatialScanMeasurement& r : records)
        EXPECT_FLOAT_EQ(r.amplitude, -40.0f); // the trace's peak
}

TEST_F(AutoSCPIScan, VnaScanKeepsTheInstrumentsSweeps)
{
    // Four floats are two complex points per sweep, which gives the point count of 2 checked at
    // the end.
    sim.On("TRAC?", test::ScpiReply::Block(Floats({0.25f, 0.5f, 0.75f, 1.0f})));
    AutoSCPIVnaParameters p;
    p.values["Frequency Start"] = {KRTValue(Frequency{1e9}), -1};
    p.values["Frequency Stop"] = {KRTValue(Frequency{3e9}), -1};
    VnaScanArguments arguments;
    arguments.scannerKey = scannerKey;
    arguments.scannerParameters = &scannerParameters;
    arguments.vnaKey = analyzerKey;
    arguments.vnaParameters = &p;
    auto data = std::make_shared<VnaSweepScanData>();
    // 0.3 / 0.01 gives 30 steps along each side, which leaves ample room for the more than 100
    // sweeps expected below.
    data->SetScanArea({0.0f, 0.0f, 0.0f}, {0.3f, 0.3f, 0.0f}, 0.01f);
    test::LogCapture log;
    {
        VnaScanTask task(data, nullptr, arguments);
        task.Run();
        task.Finish(false);
    }
    // The null positioner reports no probe orientation, so the S21 data
    // keeps the sweeps' frequency axis but files no cell.
    EXPECT_EQ(log.Count("Failed to get measurement data"), 0u) << log.Text();
    const auto commands = sim.Commands();
    // A lower bound is enough to show that the scan kept asking the instrument for sweeps; the
    // exact number is not fixed here.
    EXPECT_GT(std::ranges::count(commands, std::string("TRAC? TRACE1")), 100);
    EXPECT_EQ(data->pointCount, 2u);
    EXPECT_DOUBLE_EQ(data->startFrequency, 1e9);
    // Two points have one interval between them: (3 GHz - 1 GHz) / 1 = 2 GHz.
    EXPECT_DOUBLE_EQ(data->frequencyStep, 2e9);
}

} // namespace
} // namespace qel
