#include "RVL/App/Data/CombinedScanData.h"

#include "support/LogCapture.h"
#include "ScanDataTestSupport.h"

#include <gtest/gtest.h>

using namespace qel;
using qel::test::LogCapture;

namespace {

void FirstPass(CombinedScanData& data)
{
    for (int i = 0; i < 4; ++i)
        data.AddMeasurement(MakeMeasurement({float(i), 5, 1}, {float(i), 0, 0}, 1e6, 1e3, 10 + i),
                            RepeatingBehavior::Overwrite);
}

} // namespace

TEST(CombinedScanData, PassesByBehaviour)
{
    struct Case { RepeatingBehavior behavior; std::vector<float> expect1; std::uint64_t peak1; };
    // Second pass spectra: {i, 0, 9}; cell 1 first had {1, 5, 1}.
    const Case cases[] = {
        {RepeatingBehavior::Overwrite, {1, 0, 9}, 2},
        {RepeatingBehavior::PeakHold, {1, 5, 9}, 2},
    };
    for (const Case& c : cases)
    {
        CombinedScanData data;
        FirstPass(data);
        EXPECT_EQ(data.recordIndex, 4u);
        data.BeginPass();
        EXPECT_EQ(data.passCounter, 1u);
        for (int i = 0; i < 4; ++i)
            data.AddMeasurement(MakeMeasurement({float(i), 0, 9}, {float(i), 2, 0}, 1e6, 1e3, 20 + i), c.behavior);
        std::uint64_t index = 0;
        auto records = data.GetMeasurements(0, -1, &index);
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(index, 4u);
        EXPECT_EQ(records[1].amplitudes, c.expect1);
        EXPECT_EQ(records[1].peakIndex, c.peak1);
        EXPECT_EQ(records[1].time, 21);
        EXPECT_EQ(records[1].position[1], 2.0f);
    }
}

TEST(CombinedScanData, PeakHoldWithOtherSettingsSkipsAndLeavesRecordsAlone)
{
    CombinedScanData data;
    FirstPass(data);
    auto before = data.GetMeasurements(0, -1);
    data.BeginPass();
    int signals = 0;
    data.changeSignal.connect([&] { ++signals; });
    LogCapture log;
    for (int i = 0; i < 2; ++i)
        data.AddMeasurement(MakeMeasurement({1, 2, 3, 4, 5}, {9, 9, 9}, 2e6, 5e5, 99), RepeatingBehavior::PeakHold);
    std::string text = log.Text();
    EXPECT_EQ(signals, 0);
    EXPECT_EQ(data.recordIndex, 0u);
    auto after = data.GetMeasurements(0, -1);
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_EQ(after[i].amplitudes, before[i].amplitudes);
        EXPECT_EQ(after[i].time, before[i].time) << i;
        EXPECT_EQ(after[i].position, before[i].position) << i;
    }
    const std::string entry =
        "Error: CombinedScan: frequency settings or point count changed between passes — measurement skipped.\n"
        "Pass 1: 3 points, Start: 1.00 MHz, Step: 0.00 MHz\n"
        "Pass 2: 5 points, Start: 2.00 MHz, Step: 0.50 MHz\n"
        "Please ensure analyzer settings remain constant during scanning.";
    std::size_t first = text.find(entry);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(entry, first + 1), std::string::npos);
}

TEST(CombinedScanData, FindPeaksOverComposite)
{
    CombinedScanData data;
    int signals = 0;
    data.changeSignal.connect([&] { ++signals; });
    data.FindPeaks(3);
    EXPECT_EQ(signals, 0);
    EXPECT_TRUE(data.peakFrequencies.empty());

    data.AddMeasurement(MakeMeasurement({1, 0, 0, 4}), RepeatingBehavior::Overwrite);
    data.AddMeasurement(MakeMeasurement({0, 3, 0, 0, 50}), RepeatingBehavior::Overwrite);
    signals = 0;
    data.FindPeaks(3);
    EXPECT_EQ(signals, 1);
    // The longer record's fifth point has no bin.
    EXPECT_EQ(data.peakFrequencies, (std::vector<double>{1e6 + 3e3, 1e6 + 1e3}));
    EXPECT_EQ(data.peakAmplitudes, (std::vector<float>{4, 3}));
    EXPECT_EQ(data.GetPeaksCsv(), "Frequency (MHz),Amplitude (dBm)\n1.003,4\n1.001,3\n");
    EXPECT_TRUE(CloneAs(data)->peakFrequencies.empty());
}

TEST(CombinedScanData, RefusesRecordsThatCouldNotBeReadBack)
{
    CombinedScanData data;
    auto odd = MakeMeasurement({1, 2});
    odd.pointCount = 3;
    EXPECT_THROW(data.AddMeasurement(odd, RepeatingBehavior::Overwrite), Error);
    EXPECT_THROW(data.AddMeasurement(MakeMeasurement({}), RepeatingBehavior::Overwrite), Error);
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_EQ(data.recordIndex, 0u);
}
