#include "RVL/App/Data/FullScanMeasurement.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "ScanDataTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace qel {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The search as written down: front to back, a value replaces the choice
// only when strictly smaller (greater).
ExtremeIndices ScalarExtremes(const std::vector<float>& v)
{
    ExtremeIndices r;
    if (v.size() < 2)
        return r;
    for (std::size_t i = 1; i < v.size(); ++i)
    {
        if (v[i] < v[r.lowest])
            r.lowest = i;
        if (v[i] > v[r.peak])
            r.peak = i;
    }
    return r;
}

// Few distinct values, so that ties fall into different blocks of the
// search, with NaN, both infinities and both zeros among them.
std::vector<float> Awkward(std::mt19937& rng, std::size_t n)
{
    std::vector<float> v(n);
    for (float& x : v)
    {
        switch (rng() % 24)
        {
        case 0:
            x = std::nanf("");
            break;
        case 1:
            x = kInf;
            break;
        case 2:
            x = -kInf;
            break;
        case 3:
            x = -0.0f;
            break;
        case 4:
            x = 0.0f;
            break;
        default:
            x = static_cast<float>(static_cast<int>(rng() % 9) - 4);
        }
    }
    return v;
}

// Sizes around the block and vector widths of the search, up to several
// blocks, with the awkward values in every position.
TEST(FullScanMeasurement, ExtremesAgreeWithTheScalarSearch)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round)
    {
        const std::size_t n = round < 600 ? static_cast<std::size_t>(round) : rng() % 1400;
        std::vector<float> v = Awkward(rng, n);
        // Plain values mostly, so that the extremes are not decided in the
        // first block every time.
        if (round % 3 == 0)
            for (float& x : v)
                if (std::isinf(x) || std::isnan(x))
                    x = static_cast<float>(rng() % 5);
        const ExtremeIndices expected = ScalarExtremes(v);
        const ExtremeIndices found = FindExtremes(v);
        ASSERT_EQ(found.lowest, expected.lowest) << "n=" << n << " round " << round;
        ASSERT_EQ(found.peak, expected.peak) << "n=" << n << " round " << round;

        FullScanMeasurement m;
        m.amplitudes = v;
        m.UpdatePeak();
        ASSERT_EQ(m.lowestIndex, expected.lowest);
        ASSERT_EQ(m.peakIndex, expected.peak);
    }
}

TEST(FullScanMeasurement, HoldMaximaMergesAndFindsTheNewExtremes)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 2000; ++round)
    {
        const std::size_t n = round < 400 ? static_cast<std::size_t>(round) : rng() % 1400;
        FullScanMeasurement held;
        held.amplitudes = Awkward(rng, n);
        const std::vector<float> incoming = Awkward(rng, n);

        std::vector<float> expected = held.amplitudes;
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = std::max(expected[i], incoming[i]);
        const ExtremeIndices extremes = ScalarExtremes(expected);

        held.HoldMaxima(incoming);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE(std::memcmp(&held.amplitudes[i], &expected[i], sizeof(float)) == 0)
                << "point " << i << " of " << n << " round " << round;
        ASSERT_EQ(held.lowestIndex, extremes.lowest) << "n=" << n << " round " << round;
        ASSERT_EQ(held.peakIndex, extremes.peak) << "n=" << n << " round " << round;
    }
}

// The spatial kind takes a peak the caller found, but never reads past the
// amplitudes for one that does not exist.
TEST(FullScanMeasurement, SpatialDataSearchAPeakBeyondTheAmplitudes)
{
    SpatialScanData data;
    data.AddMeasurement(MakeMeasurement({1, 9, 3}, {}, 1e6, 1e3), 7, RepeatingBehavior::Overwrite);
    data.AddMeasurement(MakeMeasurement({4, 2, 8}, {}, 1e6, 1e3), 2, RepeatingBehavior::Overwrite);
    auto records = data.GetMeasurements(0, -1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].amplitude, 9.0f);
    EXPECT_EQ(records[0].frequency, 1e6 + 1e3);
    EXPECT_EQ(records[1].amplitude, 8.0f);
    EXPECT_EQ(records[1].frequency, 1e6 + 2e3);
}

} // namespace
} // namespace qel
