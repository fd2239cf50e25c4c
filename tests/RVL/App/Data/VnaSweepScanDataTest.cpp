/*
 * Feeds single-cell sweeps of complex points into a VnaSweepScanData and checks the amplitude and
 * phase maps, flags, peaks and signals that come of it. Each test sets a scan area first, because
 * the grid derived from it decides which cell a position falls in; sweeps then enter through
 * AddSweep, and results are read back by flat cell index, row times grid width plus column. Two
 * tests install a compensation finder, which lives outside the data objects, and clear it again
 * before their final checks.
 */
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Base/Serialization/ByteView.h"
#include "RVL/Base/Serialization/SerializeInfo.h"

#include <cmath>
#include <numbers>
#include <string>
#include <limits>

#include <gtest/gtest.h>

using namespace qel;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Orientation 1 ends up in the Hx maps and 2 in the Hy maps, as the tests below read them. The
// point count follows from the list given, so a test that wants the two to disagree has to change
// it afterwards.
VnaCellSweep Sweep(float x, float y, std::vector<std::complex<float>> points, std::int32_t orientation = 1,
                   double start = 1e8, double step = 1e6)
{
    VnaCellSweep s;
    s.position = {x, y, 0};
    s.orientation = orientation;
    s.sweep.startFrequency = start;
    s.sweep.stepFrequency = step;
    s.sweep.pointCount = points.size();
    s.sweep.points.assign(points.begin(), points.end());
    return s;
}

// Grid of 4 by 2 cells with origin (2, 2), cells of 7.5 mm.
void SetSmallArea(VnaSweepScanData& data)
{
    // Both maxima lie just below a cell edge: 0.0449 / 0.0075 is about 5.99, so columns 2 to 5
    // make a width of 4; 0.0299 / 0.0075 is about 3.99, so rows 2 and 3 make a height of 2.
    data.SetScanArea({0.015f, 0.015f, 0}, {0.0449f, 0.0299f, 0}, 0.0075f);
}

// The cell number counts from coordinate zero, not from the grid's origin: Centre(2) is 0.01875 m,
// the first column of the small area. Half a cell of distance to either edge keeps float rounding
// from moving a sweep into the neighbour.
float Centre(int cell)
{
    return (static_cast<float>(cell) + 0.5f) * 0.0075f;
}

} // namespace

TEST(VnaSweepScanData, ScanAreaGrids)
{
    struct Case { std::array<float, 3> min, max; int x0, y0, w, h; };
    // A maximum on a cell edge opens no further cell: 0.075 / 0.0075 is 10, giving columns 0 to 9.
    // Negative minima give negative origins: -0.015 starts at column -2, and a maximum of 0 leaves
    // columns -2 and -1.
    const Case cases[] = {
        {{0, 0, 0}, {0.075f, 0.0375f, 0}, 0, 0, 10, 5},
        {{0.015f, 0.015f, 0}, {0.0449f, 0.0299f, 0}, 2, 2, 4, 2},
        {{-0.015f, -0.0075f, 0}, {0, 0, 0}, -2, -1, 2, 1},
    };
    for (const Case& c : cases)
    {
        VnaSweepScanData data;
        data.SetScanArea(c.min, c.max, 0.0075f);
        EXPECT_EQ(data.gridOriginX, c.x0);
        EXPECT_EQ(data.gridOriginY, c.y0);
        EXPECT_EQ(data.gridWidth, c.w);
        EXPECT_EQ(data.gridHeight, c.h);
        EXPECT_EQ(data.areaSet, 1);
        EXPECT_TRUE(data.IsEmpty());
    }
}

TEST(VnaSweepScanData, ScanAreaRefusesUndefinedValues)
{
    VnaSweepScanData data;
    SetSmallArea(data);
    struct Case { std::array<float, 3> min, max; float cell; };
    // In turn: a cell size of zero, below zero and NaN, a minimum above its maximum on either
    // axis, a NaN corner, and a quotient of 1e50, which neither a float nor an int can hold.
    const Case cases[] = {
        {{0, 0, 0}, {0.1f, 0.1f, 0}, 0.0f},
        {{0, 0, 0}, {0.1f, 0.1f, 0}, -0.0075f},
        {{0, 0, 0}, {0.1f, 0.1f, 0}, kNaN},
        {{0.1f, 0, 0}, {0, 0.1f, 0}, 0.0075f},
        {{0, 0.1f, 0}, {0.1f, 0, 0}, 0.0075f},
        {{kNaN, 0, 0}, {0.1f, 0.1f, 0}, 0.0075f},
        {{0, 0, 0}, {1e30f, 0.1f, 0}, 1e-20f},
    };
    for (const Case& c : cases)
        EXPECT_THROW(data.SetScanArea(c.min, c.max, c.cell), Error) << c.cell;
    // The valid area set at the start has to survive each refused call, so a refusal may not come
    // after some fields have already been written.
    EXPECT_EQ(data.gridWidth, 4);
    EXPECT_EQ(data.cellSize, 0.0075f);
}

TEST(VnaSweepScanData, SweepLandsInItsCell)
{
    VnaSweepScanData data;
    SetSmallArea(data);
    int signals = 0;
    data.sweepSignal.connect([&] { ++signals; });
    // 0.0376 / 0.0075 is about 5.01 and 0.0226 / 0.0075 about 3.01, so the sweep falls in cell (5,
    // 3). Less the origin (2, 2) that is (3, 1), index 1 * 4 + 3 = 7. Amplitudes are 20 log10 of
    // the magnitude: 1 gives 0 dB and 0.1 gives -20 dB.
    data.AddSweep(Sweep(0.0376f, 0.0226f, {{1, 0}, {0, -0.1f}}));
    EXPECT_EQ(signals, 1);
    EXPECT_FALSE(data.IsEmpty());
    EXPECT_EQ(data.refused.load(), 0);
    std::shared_lock lock(data.dataLock);
    auto amplitude0 = data.GetHxAmplitudeMap(0);
    ASSERT_EQ(amplitude0.size(), 8u);
    EXPECT_FLOAT_EQ(amplitude0[7], 0.0f);
    EXPECT_FLOAT_EQ(data.GetHxPhaseMap(0)[7], 0.0f);
    EXPECT_FLOAT_EQ(data.GetHxAmplitudeMap(1)[7], -20.0f);
    EXPECT_FLOAT_EQ(data.GetHxPhaseMap(1)[7], -90.0f);
    EXPECT_EQ(data.measuredFlags[7], 1);
    // Peaks are kept per frequency point, while the lowest and highest amplitudes span both
    // points.
    EXPECT_EQ(data.peakAmplitudes, (std::vector<float>{0.0f, -20.0f}));
    EXPECT_FLOAT_EQ(data.lowestAmplitude, -20.0f);
    EXPECT_FLOAT_EQ(data.highestAmplitude, 0.0f);
    // The second orientation is untouched.
    EXPECT_TRUE(std::isnan(data.GetHyAmplitudeMap(0)[7]));
}

TEST(VnaSweepScanData, RefusedSweepsChangeNothingAndStaySilent)
{
    VnaSweepScanData data;
    SetSmallArea(data);
    // The first accepted sweep sets the point count and start frequency that later ones must
    // match. It is added before the signal is connected, so the counter sees the refusals alone.
    data.AddSweep(Sweep(Centre(2), Centre(2), {{1, 0}, {1, 0}}));
    int signals = 0;
    data.sweepSignal.connect([&] { ++signals; });
    auto shortPoints = Sweep(Centre(3), Centre(2), {{1, 0}, {1, 0}});
    shortPoints.sweep.pointCount = 3;
    const VnaCellSweep refusals[] = {
        Sweep(Centre(1), Centre(2), {{1, 0}, {1, 0}}),             // left of the origin
        Sweep(Centre(6), Centre(2), {{1, 0}, {1, 0}}),             // right of the grid
        Sweep(Centre(3), Centre(2), {{1, 0}, {1, 0}, {1, 0}}),     // other point count
        Sweep(Centre(3), Centre(2), {{1, 0}, {1, 0}}, 1, 2e8),     // other start
        Sweep(Centre(3), Centre(2), {{1, 0}, {1, 0}}, 0),          // no orientation
        Sweep(kNaN, Centre(2), {{1, 0}, {1, 0}}),                  // position not a number
        Sweep(1e30f, Centre(2), {{1, 0}, {1, 0}}),                 // no cell holds it
        Sweep(Centre(3), Centre(2), {}),                           // no points
        shortPoints,                                               // fewer points than counted
    };
    auto maps = data.amplitudeMaps;
    for (const VnaCellSweep& s : refusals)
    {
        data.refused.store(0);
        data.AddSweep(s);
        EXPECT_EQ(data.refused.load(), 1);
    }
    EXPECT_EQ(signals, 0);
    EXPECT_EQ(data.amplitudeMaps.size(), maps.size());
    // Compared as bytes because cells without a measurement hold NaN, and NaN is unequal to
    // itself: comparing the vectors with == would fail even on an untouched map.
    EXPECT_EQ(std::memcmp(data.amplitudeMaps.data(), maps.data(), maps.size() * sizeof(float)), 0);
}

TEST(VnaSweepScanData, CompensationCorrectsPhaseOnce)
{
    static ProbeCompensation table = ParseProbeCompensation(
        R"({"compensation_id":"Kit","probe_count":1,"phase":{"frequencies":[100],"values":[[170]]}})");
    int lookups = 0;
    SetCompensationFinder([&](std::string_view id) {
        ++lookups;
        return id == "Kit" ? &table : nullptr;
    });
    VnaSweepScanData data;
    SetSmallArea(data);
    float twenty = 20.0f * static_cast<float>(std::numbers::pi) / 180.0f;
    auto s = Sweep(Centre(2), Centre(2), {{std::cos(twenty), std::sin(twenty)}}, 2);
    s.cellId = CellId{"Kit", 0};
    data.AddSweep(s);
    s.position = {Centre(3), Centre(2), 0};
    data.AddSweep(s);
    // The finder captures lookups by reference, so it is removed before that variable goes out of
    // scope.
    SetCompensationFinder({});
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(data.compensationId, "Kit");
    // The table's phase is added to the measured one: 20 + 170 = 190 degrees, which wraps to -170.
    EXPECT_NEAR(data.GetHyPhaseMap(0)[0], -170.0f, 1e-3);
    EXPECT_NEAR(data.GetHyPhaseMap(0)[1], -170.0f, 1e-3);
    EXPECT_TRUE(std::isnan(data.GetHxPhaseMap(0)[0]));
}

// The phases of a stored scan were corrected when they were measured, so
// opening a project, cloning a scan or showing it never asks for its table:
// a board whose table is not installed is not reported for a scan nobody
// adds to. Only a sweep that names its probe makes the lookup, once.
TEST(VnaSweepScanData, OnlyASweepThatNamesItsProbeAsksForTheTable)
{
    static ProbeCompensation table = ParseProbeCompensation(
        R"({"compensation_id":"Travix","probe_count":1,"phase":{"frequencies":[100],"values":[[170]]}})");
    int lookups = 0;
    bool installed = false;
    SetCompensationFinder([&](std::string_view id) -> const ProbeCompensation* {
        ++lookups;
        return installed && id == "Travix" ? &table : nullptr;
    });
    float twenty = 20.0f * static_cast<float>(std::numbers::pi) / 180.0f;
    auto named = Sweep(Centre(2), Centre(2), {{std::cos(twenty), std::sin(twenty)}}, 2);
    named.cellId = CellId{"Travix", 0};
    VnaSweepScanData scanned;
    SetSmallArea(scanned);
    scanned.AddSweep(Sweep(Centre(3), Centre(2), {{1, 0}}, 2));
    EXPECT_EQ(lookups, 0) << "a sweep without a probe has nothing to correct";
    scanned.AddSweep(named);
    EXPECT_EQ(lookups, 1);
    EXPECT_NEAR(scanned.GetHyPhaseMap(0)[0], 20.0f, 1e-3) << "no table installed: the phase stays as measured";

    const std::string body = scanned.SerializeBinary();
    ByteView view(body);
    VnaSweepScanData read;
    read.DeserializeBinary(view, SerializeInfo(ProjectFormatVersion));
    EXPECT_NE(read.Clone(), nullptr);
    EXPECT_EQ(read.compensationId, "Travix");
    EXPECT_EQ(lookups, 1) << "reading or cloning a scan asked for its table";

    // Sweeps added to a read scan are corrected with the table it names.
    installed = true;
    // Cell 3 held the sweep without a probe, which this one replaces. Adding it twice has to give
    // 20 + 170, wrapped to -170, both times, with a single further lookup for the two.
    named.position = {Centre(3), Centre(2), 0};
    read.AddSweep(named);
    read.AddSweep(named);
    SetCompensationFinder({});
    EXPECT_EQ(lookups, 2);
    EXPECT_NEAR(read.GetHyPhaseMap(0)[1], -170.0f, 1e-3);
    EXPECT_NEAR(read.GetHyPhaseMap(0)[0], 20.0f, 1e-3) << "a stored phase is never corrected twice";
}

TEST(VnaSweepScanData, NeighboursAreEstimated)
{
    VnaSweepScanData data;
    // 3 by 3 cells at the origin.
    data.SetScanArea({0, 0, 0}, {0.0225f, 0.0225f, 0}, 0.0075f);
    auto at = [&](int x, int y) { return static_cast<std::size_t>(y * 3 + x); };
    auto phasor = [](float degrees, float magnitude) {
        float r = degrees * static_cast<float>(std::numbers::pi) / 180.0f;
        return std::complex<float>(magnitude * std::cos(r), magnitude * std::sin(r));
    };

    // A corner measurement fills only neighbours whose far side is outside:
    // (1,0) has (2,0) beyond it, inside; so does (0,1). Nothing is estimated.
    data.AddSweep(Sweep(Centre(0), Centre(0), {phasor(170, 1.0f)}));
    EXPECT_TRUE(std::isnan(data.GetHxAmplitudeMap(0)[at(1, 0)]));
    EXPECT_TRUE(std::isnan(data.GetHxAmplitudeMap(0)[at(0, 1)]));

    // (2,0) measured: (1,0) now has two measured neighbours.
    data.AddSweep(Sweep(Centre(2), Centre(0), {phasor(-170, 0.1f)}));
    // The estimate is the mean in decibels, (0 + -20) / 2; averaging the magnitudes 1 and 0.1
    // would give about -5.2 dB instead.
    EXPECT_FLOAT_EQ(data.GetHxAmplitudeMap(0)[at(1, 0)], -10.0f);
    // Halfway between 170 and -170 by the short way round, across the wrap; a plain mean would
    // give 0.
    EXPECT_NEAR(data.GetHxPhaseMap(0)[at(1, 0)], -180.0f, 1e-3);
    EXPECT_EQ(data.measuredFlags[at(1, 0)], 0);

    // A lone measured neighbour counts when the cell lies on the grid's
    // edge: (2,2) has (1,2) measured and nothing beyond it on the right.
    data.AddSweep(Sweep(Centre(1), Centre(2), {phasor(10, 1.0f)}));
    EXPECT_FLOAT_EQ(data.GetHxAmplitudeMap(0)[at(2, 2)], 0.0f);
    EXPECT_NEAR(data.GetHxPhaseMap(0)[at(2, 2)], 10.0f, 1e-3);

    // Mid phase of 10 and 50 is 30.
    VnaSweepScanData line;
    line.SetScanArea({0, 0, 0}, {0.0225f, 0.0075f, 0}, 0.0075f);
    line.AddSweep(Sweep(Centre(0), Centre(0), {phasor(10, 1.0f)}));
    line.AddSweep(Sweep(Centre(2), Centre(0), {phasor(50, 1.0f)}));
    EXPECT_NEAR(line.GetHxPhaseMap(0)[1], 30.0f, 1e-3);
    // An estimate never counts as measured, and a measurement replaces it.
    line.AddSweep(Sweep(Centre(1), Centre(0), {phasor(-90, 0.01f)}));
    EXPECT_FLOAT_EQ(line.GetHxAmplitudeMap(0)[1], -40.0f);
    EXPECT_EQ(line.measuredFlags[1], 1);
}

TEST(VnaSweepScanData, NewAreaKeepsPeaksAndFrequencies)
{
    VnaSweepScanData data;
    SetSmallArea(data);
    data.AddSweep(Sweep(Centre(2), Centre(2), {{1, 0}}));
    data.SetScanArea({0, 0, 0}, {0.075f, 0.0375f, 0}, 0.0075f);
    EXPECT_TRUE(data.amplitudeMaps.empty());
    EXPECT_EQ(data.initialised, 0);
    EXPECT_EQ(data.peakAmplitudes, (std::vector<float>{0.0f}));
    // 0.1 is -20 dB, below the 0 dB peak carried over from the old area, so the peak stays. The
    // maps are built anew for 2 orientations of 10 by 5 cells at one frequency.
    data.AddSweep(Sweep(Centre(0), Centre(0), {{0.1f, 0}}));
    EXPECT_EQ(data.amplitudeMaps.size(), 2u * 50u);
    EXPECT_EQ(data.peakAmplitudes, (std::vector<float>{0.0f}));
}
