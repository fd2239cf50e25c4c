#include "GUI/Views/Processors/SpatialProcessor.h"

#include <cmath>
#include <limits>
#include <mutex>

#include <gtest/gtest.h>

#include "GUI/Views/Processors/ProcessorTestSupport.h"
#include "support/LogCapture.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"

namespace qel {
namespace {

using test::Record;

constexpr float Inf = std::numeric_limits<float>::infinity();

// A processor over a 4 x 2 grid of 0.5 m cells from the origin, binning the
// given data.
struct SpatialFixture
{
    explicit SpatialFixture(std::shared_ptr<IScanData> scan) : data(std::move(scan))
    {
        processor.SetScanData(data);
        processor.SetGridBounds({0.0f, 0.0f}, {2.0f, 1.0f}, 0.5f);
    }
    float Cell(const SpatialProcessor::Data& d, int column, int row) const
    {
        return d.amplitude.at(static_cast<std::size_t>(row * d.size[0] + column));
    }
    // Shows the data through options with the given compensation mode.
    std::shared_ptr<SpatialDataViewOptions> Show(CompensationMode mode)
    {
        auto options = std::make_shared<SpatialDataViewOptions>();
        options->compensationMode = mode;
        processor.SetViewOptions(options);
        return options;
    }

    std::shared_ptr<IScanData> data;
    SpatialProcessor processor;
};

void Add(SAScanData& data, float amplitude, float x, float y, std::int32_t probe = -1,
         RepeatingBehavior behavior = RepeatingBehavior::Overwrite)
{
    data.AddMeasurement(Record({amplitude}, x, y, probe), behavior);
}

int CountValues(const SpatialProcessor::Data& d)
{
    int n = 0;
    for (float v : d.amplitude)
        n += !std::isnan(v);
    return n;
}

TEST(SpatialProcessor, PointsOnTheFarEdgeLandInTheLastCellAndBeyondAreIgnored)
{
    struct Case
    {
        float x, y;
        int column, row; // -1: ignored
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0, 0},   {0.49f, 0.2f, 0, 0}, {0.5f, 0.5f, 1, 1}, {2.0f, 1.0f, 3, 1},
        {2.0f, 0.25f, 3, 0},  {1.9f, 1.0f, 3, 1},  {2.01f, 0.5f, 3, 1}, {2.5f, 0.5f, -1, -1},
        {-0.01f, 0.5f, -1, -1}, {1.0f, 1.5f, -1, -1},
    };
    for (const Case& c : cases)
    {
        auto data = std::make_shared<SpatialScanData>();
        Add(*data, -42.0f, c.x, c.y);
        SpatialFixture f(data);
        auto d = test::Settled(f.processor);
        ASSERT_TRUE(d) << c.x << "," << c.y;
        ASSERT_EQ(d->size, (std::array<std::int32_t, 2>{4, 2}));
        if (c.column < 0)
            EXPECT_EQ(CountValues(*d), 0) << c.x << "," << c.y;
        else
        {
            EXPECT_EQ(CountValues(*d), 1) << c.x << "," << c.y;
            EXPECT_EQ(f.Cell(*d, c.column, c.row), -42.0f) << c.x << "," << c.y;
        }
    }
}

TEST(SpatialProcessor, SameCellInOneGenerationKeepsTheLargerAndTiesKeepTheFirst)
{
    auto data = std::make_shared<SpatialScanData>();
    data->AddMeasurement(Record({-50.0f, -60.0f}, 0.1f, 0.1f, -1, 10e6, 1e6), RepeatingBehavior::Overwrite);
    data->AddMeasurement(Record({-70.0f, -40.0f}, 0.2f, 0.2f, -1, 20e6, 1e6), RepeatingBehavior::Overwrite);
    data->AddMeasurement(Record({-40.0f, -90.0f}, 0.3f, 0.3f, -1, 30e6, 1e6), RepeatingBehavior::Overwrite);
    SpatialFixture f(data);
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    EXPECT_EQ(f.Cell(*d, 0, 0), -40.0f);
    EXPECT_EQ(d->frequency[0], 21.0f); // the tie at -40 dBm kept the first record's peak
}

// One repetition measures cells A and B; the next measures A again with a
// lower value. Replace shows the new value, keep-maximum the old; B keeps
// its value until it is measured again.
TEST(SpatialProcessor, NewRepetitionReplacesCellsOnlyWhenMeasuredAgain)
{
    struct Case
    {
        RepeatingBehavior behavior;
        float expectedA;
    };
    for (const Case& c : {Case{RepeatingBehavior::Overwrite, -60.0f}, Case{RepeatingBehavior::PeakHold, -50.0f}})
    {
        auto data = std::make_shared<SpatialScanData>();
        data->SetRepeatingBehavior(c.behavior);
        Add(*data, -50.0f, 0.1f, 0.1f, -1, c.behavior);
        Add(*data, -40.0f, 1.1f, 0.1f, -1, c.behavior);
        SpatialFixture f(data);
        ASSERT_TRUE(test::Settled(f.processor));
        data->BeginPass();
        Add(*data, -60.0f, 0.1f, 0.1f, -1, c.behavior);
        auto d = test::Settled(f.processor);
        ASSERT_TRUE(d);
        EXPECT_EQ(f.Cell(*d, 0, 0), c.expectedA);
        EXPECT_EQ(f.Cell(*d, 2, 0), -40.0f);
    }
}

// The whole next repetition is written while no pass runs, so the write
// position is back where the last pass left it: the records must still be
// taken.
TEST(SpatialProcessor, RepetitionWrittenWholeBetweenPassesIsNotSkipped)
{
    for (bool combined : {false, true})
    {
        std::shared_ptr<SAScanData> data;
        if (combined)
            data = std::make_shared<CombinedScanData>();
        else
            data = std::make_shared<SpatialScanData>();
        Add(*data, -50.0f, 0.1f, 0.1f);
        Add(*data, -40.0f, 1.1f, 0.1f);
        SpatialFixture f(data);
        test::PassGate gate(f.processor.dataReady);
        ASSERT_TRUE(test::Settled(f.processor));

        gate.Arm();
        f.processor.Wake();
        gate.WaitHeld();
        data->BeginPass();
        Add(*data, -70.0f, 0.1f, 0.1f);
        Add(*data, -65.0f, 1.1f, 0.1f);
        gate.Release();

        auto d = test::Settled(f.processor);
        ASSERT_TRUE(d);
        EXPECT_EQ(f.Cell(*d, 0, 0), -70.0f) << combined;
        EXPECT_EQ(f.Cell(*d, 2, 0), -65.0f) << combined;
    }
}

// A full recompute in the middle of a replace-mode repetition shows what
// following the scan showed: new values where the repetition has been, old
// ones elsewhere.
TEST(SpatialProcessor, FullRecomputeMidRepetitionShowsTheNewValues)
{
    auto data = std::make_shared<SpatialScanData>();
    Add(*data, -50.0f, 0.1f, 0.1f);
    Add(*data, -40.0f, 1.1f, 0.1f);
    data->BeginPass();
    Add(*data, -70.0f, 0.1f, 0.1f);
    SpatialFixture f(data);
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    EXPECT_EQ(f.Cell(*d, 0, 0), -70.0f);
    EXPECT_EQ(f.Cell(*d, 2, 0), -40.0f);
    Add(*data, -80.0f, 1.1f, 0.1f);
    d = test::Settled(f.processor);
    EXPECT_EQ(f.Cell(*d, 2, 0), -80.0f);
}

// A full recompute of a large scan is read in several batches; the new
// repetition still starts where the write position is, in the middle of one.
TEST(SpatialProcessor, FullRecomputeOfALargeScanMidRepetitionShowsTheNewValues)
{
    constexpr int kFirst = 70000;
    constexpr int kSecond = 69000;
    auto data = std::make_shared<SpatialScanData>();
    for (int i = 0; i < kFirst; ++i)
        Add(*data, i == kFirst - 1 ? -30.0f : -50.0f, i % 2 == 0 ? 0.1f : 1.1f, 0.1f);
    data->BeginPass();
    for (int i = 0; i < kSecond; ++i)
        Add(*data, -70.0f, i % 2 == 0 ? 0.1f : 1.1f, 0.1f);
    SpatialFixture f(data);
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    EXPECT_EQ(f.Cell(*d, 0, 0), -70.0f);
    EXPECT_EQ(f.Cell(*d, 2, 0), -70.0f);
    EXPECT_EQ(CountValues(*d), 2);
}

TEST(SpatialProcessor, CompensationIsLookedUpWithTheScanUnlocked)
{
    for (bool combined : {false, true})
    {
        test::CompensationScope tables({test::FlatCompensation("Kit", {1.0f})});
        std::shared_ptr<SAScanData> data;
        if (combined)
            data = std::make_shared<CombinedScanData>();
        else
            data = std::make_shared<SpatialScanData>();
        data->SetCompensationId("Kit");
        // Probe 7 is beyond the table: each look-up logs.
        Add(*data, -50.0f, 0.1f, 0.1f, 7);
        Add(*data, -40.0f, 1.1f, 0.1f, 7);
        std::shared_mutex& lock = combined ? static_cast<CombinedScanData&>(*data).GetLock()
                                           : static_cast<SpatialScanData&>(*data).GetLock();
        test::LockProbeWhileLogging probe(lock);
        SpatialFixture f(data);
        f.Show(CompensationMode::Enabled);
        ASSERT_TRUE(test::Settled(f.processor));
        EXPECT_GT(probe.Free(), 0) << combined;
        EXPECT_EQ(probe.Held(), 0) << combined;
    }
}

TEST(SpatialProcessor, WideBoundsDoubleTheCellAndTheSameBoundsAgainChangeNothing)
{
    auto data = std::make_shared<SpatialScanData>();
    Add(*data, -50.0f, 0.01f, 0.01f);
    SpatialProcessor p;
    p.SetScanData(data);
    // 10,000 cells of 7.5 mm on the long side.
    const std::array<float, 2> low{0.0f, 0.0f}, high{74.99f, 0.5f};
    p.SetGridBounds(low, high, 0.0075f);
    auto d = test::Settled(p);
    ASSERT_TRUE(d);
    EXPECT_FLOAT_EQ(d->cellSize, 0.015f);
    EXPECT_TRUE(d->cellSizeEnlarged);
    EXPECT_LE(d->size[0], SpatialProcessor::MaxSide);
    EXPECT_EQ(d->amplitude[0], -50.0f);

    // Changed behind the processor's back: only a full recompute reads it.
    {
        std::unique_lock lock(data->dataLock);
        data->records[0]->amplitude = -20.0f;
    }
    p.SetGridBounds(low, high, 0.0075f);
    d = test::Settled(p);
    EXPECT_EQ(d->amplitude[0], -50.0f);
    p.SetGridBounds(low, {74.99f, 0.6f}, 0.0075f);
    d = test::Settled(p);
    EXPECT_EQ(d->amplitude[0], -20.0f);
}

TEST(SpatialProcessor, ASideOfExactlyTheCapFits)
{
    SpatialProcessor p;
    p.SetScanData(std::make_shared<SpatialScanData>());
    p.SetGridBounds({0.0f, 0.0f}, {8192.0f, 1.0f}, 1.0f);
    auto d = test::Settled(p);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size, (std::array<std::int32_t, 2>{8192, 1}));
    EXPECT_FALSE(d->cellSizeEnlarged);
}

// Bounds read from a project file can hold anything; none may hang or
// overflow, and the result is empty at once.
TEST(SpatialProcessor, UnusableBoundsGiveAnEmptyResult)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::array<float, 2> low, high;
        float cell;
        bool empty;
        bool warns;
    };
    const Case cases[] = {
        {{0, 0}, {1, 1}, 0.0f, true, true},
        {{0, 0}, {1, 1}, -0.5f, true, true},
        {{0, 0}, {1, 1}, nan, true, true},
        {{0, 0}, {1, 1}, Inf, true, true},
        {{0, 0}, {Inf, 1}, 0.5f, true, true},
        {{nan, 0}, {1, 1}, 0.5f, true, true},
        {{1e20f, 0}, {1e20f, 1}, 1.0f, true, true}, // an origin no cell number holds
        {{1, 1}, {0, 0}, 0.5f, true, false},        // a degenerate box is no error
        // Quotients overflow at first; doubling the cell ends in a grid.
        {{-3e38f, 0}, {3.4e38f, 1}, 1e-30f, false, false},
    };
    for (const Case& c : cases)
    {
        auto data = std::make_shared<SpatialScanData>();
        Add(*data, -50.0f, 0.1f, 0.1f);
        test::LogCapture log;
        {
            SpatialFixture f(data);
            ASSERT_TRUE(test::Settled(f.processor));
            f.processor.SetGridBounds(c.low, c.high, c.cell);
            auto d = test::Settled(f.processor);
            EXPECT_EQ(d == nullptr, c.empty) << c.cell << " " << c.high[0];
            if (d)
            {
                EXPECT_LE(d->size[0], SpatialProcessor::MaxSide);
            }
        }
        EXPECT_EQ(log.Contains("Warning: Spatial Graph: no grid for bounds"), c.warns) << log.Text();
    }
}

TEST(SpatialProcessor, CompensationModesAndUnit)
{
    test::CompensationScope tables({test::FlatCompensation("Kit", {3.0f})});
    struct Case
    {
        CompensationMode mode;
        std::uint8_t unit;
        std::array<float, 3> expected;
    };
    const float u = 106.9897f;
    const Case cases[] = {
        {CompensationMode::Disabled, 0, {-80.0f, -76.0f, -74.9f}},
        {CompensationMode::Threshold, 0, {-80.0f, -76.0f, -74.9f + 3.0f}},
        {CompensationMode::Enabled, 0, {-77.0f, -73.0f, -74.9f + 3.0f}},
        {CompensationMode::Enabled, 1, {-77.0f + u, -73.0f + u, -74.9f + 3.0f + u}},
    };
    for (const Case& c : cases)
    {
        auto data = std::make_shared<SpatialScanData>();
        data->SetCompensationId("Kit");
        Add(*data, -80.0f, 0.1f, 0.1f, 0);
        Add(*data, -76.0f, 0.6f, 0.1f, 0);
        Add(*data, -74.9f, 1.1f, 0.1f, 0);
        SpatialFixture f(data);
        auto options = std::make_shared<SpatialDataViewOptions>();
        options->compensationMode = c.mode;
        options->resultUnit = c.unit;
        f.processor.SetViewOptions(options);
        auto d = test::Settled(f.processor);
        ASSERT_TRUE(d);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(f.Cell(*d, i, 0), c.expected[static_cast<std::size_t>(i)])
                << static_cast<int>(c.mode) << " unit " << int(c.unit) << " cell " << i;
        EXPECT_FLOAT_EQ(d->minimum, c.expected[0]);
        EXPECT_FLOAT_EQ(d->maximum, c.expected[2]);
    }
}

TEST(SpatialProcessor, OptionChangesFollowTheirSignals)
{
    auto data = std::make_shared<SpatialScanData>();
    Add(*data, -100.0f, 0.1f, 0.1f);
    SpatialFixture f(data);
    auto options = std::make_shared<SpatialDataViewOptions>();
    f.processor.SetViewOptions(options);
    EXPECT_EQ(f.Cell(*test::Settled(f.processor), 0, 0), -100.0f);
    options->resultUnit = 1;
    options->IGeneralDataViewOptions::changeSignal();
    auto d = test::Settled(f.processor);
    EXPECT_EQ(f.Cell(*d, 0, 0), -100.0f + 106.9897f);
    EXPECT_NEAR(f.Cell(*d, 0, 0), 6.9897f, 1e-5f);
}

TEST(SpatialProcessor, AllEmptyCellsPublishInfiniteRange)
{
    SpatialFixture f(std::make_shared<SpatialScanData>());
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->amplitude.size(), 8u);
    EXPECT_EQ(d->minimum, Inf);
    EXPECT_EQ(d->maximum, -Inf);
}

TEST(SpatialProcessor, UnknownCompensationModeGivesAnEmptyResult)
{
    auto data = std::make_shared<SpatialScanData>();
    Add(*data, -50.0f, 0.1f, 0.1f);
    SpatialFixture f(data);
    auto options = std::make_shared<SpatialDataViewOptions>();
    options->compensationMode = static_cast<CompensationMode>(3);
    f.processor.SetViewOptions(options);
    EXPECT_FALSE(test::Settled(f.processor));
    options->compensationMode = CompensationMode::Disabled;
    options->IGeneralDataViewOptions::changeSignal();
    EXPECT_TRUE(test::Settled(f.processor));
}

TEST(SpatialProcessor, NoGridPublishesEmptyAndStillSignals)
{
    SpatialProcessor p;
    p.SetScanData(std::make_shared<SpatialScanData>());
    EXPECT_FALSE(p.AwaitSpatialData());
    EXPECT_FALSE(p.AwaitSpatialData()); // nothing changed: still one more pass
}

// Combined records give the point nearest the selected frequency, clamped
// into the record, or their peak without a selection.
TEST(SpatialProcessor, CombinedRecordsTakeTheSelectedPoint)
{
    struct Case
    {
        bool selected;
        double frequency; // Hz
        float amplitude;
        float megahertz;
    };
    // Points at 10, 11, 12, 13 MHz.
    const Case cases[] = {
        {false, 0.0, -20.0f, 12.0f},   {true, 1e6, -40.0f, 10.0f},  {true, 99e6, -10.0f, 13.0f},
        {true, 10.4e6, -40.0f, 10.0f}, {true, 10.5e6, -30.0f, 11.0f}, {true, 12.0e6, -20.0f, 12.0f},
    };
    for (const Case& c : cases)
    {
        auto data = std::make_shared<CombinedScanData>();
        data->AddMeasurement(Record({-40.0f, -30.0f, -20.0f, -25.0f}, 0.1f, 0.1f, -1, 10e6, 1e6),
                             RepeatingBehavior::Overwrite);
        // The peak index the record carries, not a recomputed one, is used.
        {
            std::unique_lock lock(data->dataLock);
            data->records[0]->amplitudes[3] = -10.0f;
        }
        SpatialFixture f(data);
        auto options = std::make_shared<CombinedDataViewOptions>();
        options->frequencySelected = c.selected;
        options->selectedFrequency = c.frequency;
        f.processor.SetViewOptions(options);
        auto d = test::Settled(f.processor);
        ASSERT_TRUE(d);
        EXPECT_EQ(f.Cell(*d, 0, 0), c.amplitude) << c.frequency;
        EXPECT_FLOAT_EQ(d->frequency[0], c.megahertz) << c.frequency;
    }
}

TEST(SpatialProcessor, SelectingAFrequencyRebinsCombinedData)
{
    auto data = std::make_shared<CombinedScanData>();
    data->AddMeasurement(Record({-40.0f, -30.0f}, 0.1f, 0.1f, -1, 10e6, 1e6), RepeatingBehavior::Overwrite);
    SpatialFixture f(data);
    auto options = std::make_shared<CombinedDataViewOptions>();
    f.processor.SetViewOptions(options);
    EXPECT_EQ(f.Cell(*test::Settled(f.processor), 0, 0), -30.0f);
    options->frequencySelected = true;
    options->selectedFrequency = 10e6;
    options->ISpectralDataViewOptions::changeSignal();
    EXPECT_EQ(f.Cell(*test::Settled(f.processor), 0, 0), -40.0f);
}

// Raw amplitudes need no table, so a board whose table is not installed is
// not reported while compensation is off; turned on, the missing table is
// reported once per id however many passes run, and a table that becomes
// known changes every held cell at once, not only cells measured again.
TEST(SpatialProcessor, MissingTableIsReportedOncePerIdAndOnlyWhileCompensating)
{
    test::CompensationScope tables({test::FlatCompensation("Kit", {3.0f})});
    auto data = std::make_shared<SpatialScanData>();
    data->SetCompensationId("Lost");
    Add(*data, -50.0f, 0.1f, 0.1f, 0);
    test::LogCapture log;
    {
        SpatialFixture f(data);
        auto options = f.Show(CompensationMode::Disabled);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(test::Settled(f.processor));
        EXPECT_FALSE(log.Contains("not found")) << log.Text();

        const auto choose = [&](CompensationMode mode) {
            options->compensationMode = mode;
            options->IGeneralDataViewOptions::changeSignal();
        };
        choose(CompensationMode::Enabled);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(f.Cell(*test::Settled(f.processor), 0, 0), -50.0f);
        data->SetCompensationId("Kit");
        EXPECT_EQ(f.Cell(*test::Settled(f.processor), 0, 0), -47.0f);
        choose(CompensationMode::Disabled);
        EXPECT_EQ(f.Cell(*test::Settled(f.processor), 0, 0), -50.0f);
        choose(CompensationMode::Enabled);
        EXPECT_EQ(f.Cell(*test::Settled(f.processor), 0, 0), -47.0f);

        data->SetCompensationId("Gone");
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(test::Settled(f.processor));
    }
    EXPECT_EQ(log.Count("Error: Compensation file \"Lost\" not found."), 1u) << log.Text();
    EXPECT_EQ(log.Count("Error: Compensation file \"Gone\" not found."), 1u) << log.Text();
}

TEST(SpatialProcessor, PassThatThrowsStillPublishesAndSignals)
{
    test::FailingCompensation finder;
    auto data = std::make_shared<SpatialScanData>();
    data->SetCompensationId("Kit");
    Add(*data, -50.0f, 0.1f, 0.1f);
    test::LogCapture log;
    {
        SpatialFixture f(data);
        f.Show(CompensationMode::Enabled);
        EXPECT_FALSE(test::Settled(f.processor));
        finder.Heal();
        auto d = test::Settled(f.processor);
        ASSERT_TRUE(d);
        EXPECT_EQ(f.Cell(*d, 0, 0), -50.0f);
    }
    EXPECT_TRUE(log.Contains("Spatial processor: pass failed: table store unreadable")) << log.Text();
}

} // namespace
} // namespace qel
