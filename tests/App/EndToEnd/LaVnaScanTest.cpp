/*
 * Scans two cells with an S21 node on a simulated VNA and checks that the swept response reaches
 * the scan data. The simulator answers from the S21 function below, and the test evaluates the
 * same function at the expected frequencies to work out the peak amplitudes in decibels. The
 * script is set before the VNA object is made from its device info, and the VNA is registered
 * before the node refers to it by key.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>

#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Vna/LaVna/LaVna.h"
#include "SchedulerRun.h"
#include "SimulatedBench.h"
#include "support/TempDir.h"
#include "vna/vna_sim.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

// The real part grows with frequency, so each sweep point has its own magnitude: 0.5 - 0.25i at 1
// GHz, 0.6 - 0.25i at 1.2 GHz.
std::complex<double> S21(double hz)
{
    return {0.5 * hz * 1e-9, -0.25};
}

TEST(LaVnaScan, SchedulerScanKeepsTheAnalyzersS21)
{
    TempDir folder;
    ScopedEnv data("XDG_DATA_HOME", folder.Path());
    vnasim::Script script;
    script.devices = {vnasim::MakeInfo("SN-7", 4, 1000000, 6000000000, "LA-7")};
    script.s21 = &S21;
    vnasim::Reset(script);
    SimulatedBench bench;
    auto vna = std::make_shared<LaVna>(script.devices.front());
    ASSERT_TRUE(DeviceRegistry::Register(vna));
    const std::string vnaKey = DeviceRegistry::MakeKey(vna->manufacturer, vna->serial);

    Project project;
    auto node = AddScanNode<S21Node>(project);
    node->scannerKey = bench.scannerKey;
    node->vnaKey = vnaKey;
    auto selection = std::make_unique<LinkoraV1Parameters>();
    selection->SetCellSelected(3, 5, true);
    selection->SetCellSelected(4, 5, true);
    node->scannerParameters = std::move(selection);
    auto parameters = std::make_unique<LaVnaParameters>();
    parameters->GetValues()["Start Frequency"].value = Frequency{1e9};
    parameters->GetValues()["Stop Frequency"].value = Frequency{1.2e9};
    node->vnaParameters = std::move(parameters);

    std::shared_ptr<ScanDataEntry> entry;
    ASSERT_NO_FATAL_FAILURE(RunOneScan(node, entry, 60s));
    DeviceRegistry::Remove(vnaKey);

    auto scan = std::dynamic_pointer_cast<VnaSweepScanData>(entry->data);
    ASSERT_TRUE(scan);
    // Held to the end of the test, since the fields are read directly.
    std::shared_lock lock(scan->dataLock);
    // From 1.0 to 1.2 GHz in steps of 0.1 GHz, both ends included, makes 3 points.
    EXPECT_EQ(scan->pointCount, 3u);
    EXPECT_EQ(scan->startFrequency, 1e9);
    EXPECT_EQ(scan->frequencyStep, 100e6);
    ASSERT_EQ(scan->peakAmplitudes.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n)
    {
        // Both cells get the same response, so the peak is that response. For n = 0 the magnitude
        // is sqrt(0.25 + 0.0625) = 0.559, about -5.05 dB.
        const auto s21 = std::complex<float>(S21(1e9 + 100e6 * static_cast<double>(n)));
        EXPECT_NEAR(scan->peakAmplitudes[n], 20.0f * std::log10(std::abs(s21)), 1e-4f) << n;
    }
    EXPECT_EQ(vnasim::GetRecord().lastActive, vna::ActiveMeasurements::Transmission);
}

} // namespace
} // namespace qel::test
