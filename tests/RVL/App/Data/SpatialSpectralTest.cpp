/*
 * Tests how measurements accumulate over repeated passes in the spatial and the spectral scan
 * data. Spatial data keeps one record per cell: after BeginPass, additions go through the existing
 * records from the first again, and the repeating behaviour decides which amplitude stays.
 * Spectral data keeps one spectrum, held at its maximum bin by bin within a pass, and the
 * behaviour decides whether a new pass continues or replaces it. Refused measurements must leave
 * the stored data as it was. The last test covers the peak search and the CSV text made from its
 * result.
 */
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"

#include "ScanDataTestSupport.h"
#include "support/ErrorText.h"

#include <limits>

#include <gtest/gtest.h>

using namespace qel;
using qel::test::ErrorText;

namespace {

// Spectra of one cell in the first and the second pass.
struct PassCell
{
    std::vector<float> first;
    std::vector<float> second;
};

// Three cells, two passes; the second pass at other times.
SpatialScanData& RunTwoPasses(SpatialScanData& data, RepeatingBehavior behavior, const std::vector<PassCell>& cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i)
        data.AddMeasurement(MakeMeasurement(cells[i].first, {float(i), 0, 0}, 1e6, 1e3, 100 + std::int64_t(i)),
                            behavior);
    data.BeginPass();
    for (std::size_t i = 0; i < cells.size(); ++i)
        data.AddMeasurement(MakeMeasurement(cells[i].second, {float(i), 1, 0}, 1e6, 1e3, 200 + std::int64_t(i), 5),
                            behavior);
    return data;
}

} // namespace

TEST(SpatialScanData, PassTables)
{
    const std::vector<PassCell> cells = {
        {{1, 9, 2}, {4, 3, 5}},  // first pass stronger
        {{1, 2, 3}, {8, 1, 1}},  // second pass stronger
        {{6, 6, 0}, {0, 6, 6}},  // equal peaks
    };
    struct Expect { float amplitude; double frequency; };
    struct Case { RepeatingBehavior behavior; std::vector<Expect> records; };
    // First cell: the first pass peaks with 9 in bin 1, the second with 5 in bin 2. PeakHold keeps
    // 9 and Overwrite takes 5, yet both report bin 2, 1e6 + 2e3. In the third cell the peaks are
    // equal, and the frequency moves from bin 0 to bin 1 with the second pass.
    const Case cases[] = {
        {RepeatingBehavior::PeakHold, {{9, 1e6 + 2e3}, {8, 1e6}, {6, 1e6 + 1e3}}},
        {RepeatingBehavior::Overwrite, {{5, 1e6 + 2e3}, {8, 1e6}, {6, 1e6 + 1e3}}},
    };
    for (const Case& c : cases)
    {
        SpatialScanData data;
        RunTwoPasses(data, c.behavior, cells);
        std::int32_t index = -1;
        auto records = data.GetMeasurements(0, -1, &index);
        ASSERT_EQ(records.size(), 3u);
        // One past the last record returned.
        EXPECT_EQ(index, 3);
        for (std::size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(testing::Message() << "behaviour " << int(c.behavior) << " record " << i);
            EXPECT_EQ(records[i].amplitude, c.records[i].amplitude);
            // The frequency is that of the second pass's peak, also when the
            // amplitude held is the first pass's.
            EXPECT_EQ(records[i].frequency, c.records[i].frequency);
            EXPECT_EQ(records[i].time, 200 + std::int64_t(i));
            EXPECT_EQ(records[i].position[1], 1.0f);
            EXPECT_EQ(records[i].probeIndex, 5);
        }
    }
}

TEST(SpatialScanData, BoundingBoxStartsAtFirstPosition)
{
    SpatialScanData data;
    // All coordinates are negative, so a box that started at the origin would show up as a maximum
    // of 0.
    data.AddMeasurement(MakeMeasurement({1}, {-0.5f, -0.25f, -2.0f}), RepeatingBehavior::Overwrite);
    EXPECT_EQ(data.boundingBoxMin, (std::array<float, 3>{-0.5f, -0.25f, -2.0f}));
    EXPECT_EQ(data.boundingBoxMax, (std::array<float, 3>{-0.5f, -0.25f, -2.0f}));
    // Each axis grows by itself: x and z lower the minimum, while y raises the maximum from -0.25
    // to 0.5.
    data.AddMeasurement(MakeMeasurement({1}, {-1.0f, 0.5f, -3.0f}), RepeatingBehavior::Overwrite);
    EXPECT_EQ(data.boundingBoxMin, (std::array<float, 3>{-1.0f, -0.25f, -3.0f}));
    EXPECT_EQ(data.boundingBoxMax, (std::array<float, 3>{-0.5f, 0.5f, -2.0f}));
}

TEST(SpatialScanData, MorePassCellsAppendAndPartialReadsWork)
{
    SpatialScanData data;
    data.AddMeasurement(MakeMeasurement({1}), RepeatingBehavior::PeakHold);
    data.BeginPass();
    // Falls on the only cell of the first pass, where the held 1 is stronger than this 0.
    data.AddMeasurement(MakeMeasurement({0}), RepeatingBehavior::PeakHold);
    // Beyond the first pass's cells a record is new, whatever the behaviour.
    data.AddMeasurement(MakeMeasurement({-50}), RepeatingBehavior::PeakHold);
    auto tail = data.GetMeasurements(1, 1);
    ASSERT_EQ(tail.size(), 1u);
    // Holding the new cell against a default amplitude of 0 would have hidden the -50.
    EXPECT_EQ(tail[0].amplitude, -50.0f);
    EXPECT_EQ(data.GetMeasurements(0, -1)[0].amplitude, 1.0f);
}

TEST(ScanData, EmptySpectrumIsAFailedMeasurement)
{
    SpatialScanData spatial;
    SpectralScanData spectral;
    // An empty spectrum has no peak to record, so it is refused before anything is stored.
    EXPECT_THROW(spatial.AddMeasurement(MakeMeasurement({}), RepeatingBehavior::Overwrite), Error);
    EXPECT_THROW(spectral.AddMeasurement(MakeMeasurement({}), RepeatingBehavior::Overwrite), Error);
    EXPECT_TRUE(spatial.IsEmpty());
    EXPECT_TRUE(spectral.IsEmpty());
}

TEST(SpectralScanData, MaxHoldAndPasses)
{
    SpectralScanData data;
    data.AddMeasurement(MakeMeasurement({1, 5, 3}, {}, 1e6, 1e3, 0, 1), RepeatingBehavior::Overwrite);
    // Overwrite does not replace bins within a pass: bin 0 rises from 1 to 2 and goes to probe 2,
    // and bin 2 keeps its 3 from probe 1.
    data.AddMeasurement(MakeMeasurement({2, 5, 1}, {}, 1e6, 1e3, 0, 2), RepeatingBehavior::Overwrite);
    EXPECT_EQ(data.spectrum, (std::vector<float>{2, 5, 3}));
    // An equal amplitude keeps the probe that set the bin first.
    EXPECT_EQ(data.probeIndices, (std::vector<std::int32_t>{2, 1, 1}));

    data.BeginPass();
    // Under PeakHold the maximum carries on across passes, which also keeps the three-bin shape
    // binding: the two-bin record below is refused although a pass has just begun.
    data.AddMeasurement(MakeMeasurement({0, 1, 0}, {}, 1e6, 1e3, 0, 3), RepeatingBehavior::PeakHold);
    EXPECT_EQ(data.spectrum, (std::vector<float>{2, 5, 3}));
    EXPECT_THROW(data.AddMeasurement(MakeMeasurement({0, 1}), RepeatingBehavior::PeakHold), Error);
    EXPECT_EQ(data.spectrum, (std::vector<float>{2, 5, 3}));

    data.BeginPass();
    // The first record of an Overwrite pass discards the old spectrum and sets a new shape. The
    // start frequency belongs to that shape, so the next record is refused for starting at 3e6
    // although it has two bins as well.
    data.AddMeasurement(MakeMeasurement({0, 1}, {}, 2e6, 1e3, 0, 4), RepeatingBehavior::Overwrite);
    EXPECT_EQ(data.spectrum, (std::vector<float>{0, 1}));
    EXPECT_EQ(data.startFrequency, 2e6);
    // Within the pass the shape is fixed again.
    EXPECT_NE(ErrorText([&] { data.AddMeasurement(MakeMeasurement({0, 1}, {}, 3e6), RepeatingBehavior::Overwrite); })
                  .find("attempted to add a measurement to spectral data of a different size"),
              std::string::npos);
    // A record whose point count disagrees with its amplitudes resets nothing.
    auto odd = MakeMeasurement({7, 7, 7});
    // Comes as the first record of an Overwrite pass, which would replace the spectrum; the counts
    // must therefore be compared before the reset.
    odd.pointCount = 5;
    data.BeginPass();
    EXPECT_THROW(data.AddMeasurement(odd, RepeatingBehavior::Overwrite), Error);
    EXPECT_EQ(data.spectrum, (std::vector<float>{0, 1}));
}

TEST(SpectralScanData, PeaksAndCsv)
{
    SpectralScanData data;
    EXPECT_EQ(data.GetPeaksCsv(), "Frequency (MHz),Amplitude (dBm)\n");
    // Bins lie at 100, 100.5, 101, 101.5 and 102 MHz. The local maxima are 5 at 100.5 and 8 at
    // 101.5, and the stronger is listed first.
    data.AddMeasurement(MakeMeasurement({1, 5, 3, 8, 2}, {}, 100e6, 0.5e6), RepeatingBehavior::Overwrite);
    data.FindPeaks(2);
    EXPECT_EQ(data.peakFrequencies, (std::vector<double>{101.5e6, 100.5e6}));
    EXPECT_EQ(data.GetPeaksCsv(), "Frequency (MHz),Amplitude (dBm)\n101.5,8\n100.5,5\n");
    // Asking for no peaks clears those found before.
    data.FindPeaks(0);
    EXPECT_EQ(data.GetPeaksCsv(), "Frequency (MHz),Amplitude (dBm)\n");

    // A stored peak beyond the last bin takes the last bin; 6 digits.
    data.peakFrequencies = {500e6, 100.26e6, 123.456789e6};
    EXPECT_EQ(data.GetPeaksCsv(), "Frequency (MHz),Amplitude (dBm)\n500,2\n100.26,5\n123.457,2\n");
    // Peaks without bins (a damaged project) give no amplitude to show.
    data.spectrum.clear();
    EXPECT_EQ(data.GetPeaksCsv(), "Frequency (MHz),Amplitude (dBm)\n");
    data.spectrum = {4};
    // With a step of 0 a frequency cannot be divided into a bin number, and each peak takes the
    // one bin there is.
    data.frequencyStep = 0;
    EXPECT_EQ(data.GetPeaksCsv(), "Frequency (MHz),Amplitude (dBm)\n500,4\n100.26,4\n123.457,4\n");
}
