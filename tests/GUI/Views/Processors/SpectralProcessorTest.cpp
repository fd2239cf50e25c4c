#include "GUI/Views/Processors/SpectralProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "GUI/Views/Processors/ProcessorTestSupport.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

using test::Record;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float Cell = 0.0075f;

// A processor over combined data with its own options.
struct CombinedFixture
{
    CombinedFixture()
    {
        processor.SetScanData(data);
        processor.SetViewOptions(options);
    }
    void Add(std::vector<float> amplitudes, float x, std::int32_t probe = -1)
    {
        data->AddMeasurement(Record(std::move(amplitudes), x, 0.0f, probe), RepeatingBehavior::Overwrite);
    }
    // Selects the cell [x0, x1] over all heights as the region.
    void SelectRegion(float x0, float x1)
    {
        options->selectedCell = ViewBox{{x0, 0.0f, -kInfinity}, {x1, Cell, kInfinity}};
        options->ISpatialDataViewOptions::changeSignal();
    }
    void SetGeneral(CompensationMode mode, std::uint8_t unit)
    {
        options->compensationMode = mode;
        options->resultUnit = unit;
        options->IGeneralDataViewOptions::changeSignal();
    }

    std::shared_ptr<CombinedScanData> data = std::make_shared<CombinedScanData>();
    std::shared_ptr<CombinedDataViewOptions> options = std::make_shared<CombinedDataViewOptions>();
    SpectralProcessor processor;
};

TEST(SpectralProcessor, CompositeIsTheMaxHoldOfAllRecords)
{
    CombinedFixture f;
    f.Add({-50.0f, -20.0f, -70.0f}, 0.001f);
    f.Add({-30.0f, -40.0f, -80.0f}, 0.002f);
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->composite, (std::vector<float>{-30.0f, -20.0f, -70.0f}));
    EXPECT_TRUE(d->selected.empty());
    EXPECT_EQ(d->startFrequency, 1e6);
    EXPECT_EQ(d->frequencyStep, 1e6);
    EXPECT_EQ(d->pointCount, 3u);
    EXPECT_EQ(d->minimum, -70.0f);
    EXPECT_EQ(d->maximum, -20.0f);
    f.Add({-10.0f, -90.0f, -90.0f}, 0.003f);
    d = test::Settled(f.processor);
    EXPECT_EQ(d->composite, (std::vector<float>{-10.0f, -20.0f, -70.0f}));
}

TEST(SpectralProcessor, EqualAmplitudesTakeTheLaterProbesCompensation)
{
    test::CompensationScope tables({test::FlatCompensation("Kit", {1.0f, 2.0f})});
    CombinedFixture f;
    f.data->SetCompensationId("Kit");
    f.Add({-50.0f}, 0.001f, 0);
    f.Add({-50.0f}, 0.002f, 1);
    f.SetGeneral(CompensationMode::Enabled, 0);
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->composite, std::vector<float>{-48.0f});
}

TEST(SpectralProcessor, RegionBoundsAreInclusiveAndRegionsNeverMix)
{
    CombinedFixture f;
    f.Add({-30.0f, -90.0f}, 0.5f * Cell); // inside the first cell
    f.Add({-90.0f, -40.0f}, Cell);        // on the edge of both cells
    f.Add({-20.0f, -20.0f}, 1.5f * Cell); // inside the second cell
    f.Add({-10.0f, -10.0f}, 5.0f * Cell); // elsewhere
    f.SelectRegion(0.0f, Cell);
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->selected, (std::vector<float>{-30.0f, -40.0f}));
    f.SelectRegion(Cell, 2.0f * Cell);
    d = test::Settled(f.processor);
    EXPECT_EQ(d->selected, (std::vector<float>{-20.0f, -20.0f}));
    // Records arriving later fold into the region they fall in.
    f.Add({-5.0f, -95.0f}, 1.2f * Cell);
    d = test::Settled(f.processor);
    EXPECT_EQ(d->selected, (std::vector<float>{-5.0f, -20.0f}));
}

TEST(SpectralProcessor, RegionTraceIsRebuiltOnlyWhenTheRegionChanges)
{
    // Probe 7 is beyond the table, so every compensation look-up logs: a
    // rebuilt trace looks its probes up again, one that is followed does not.
    test::CompensationScope tables({test::FlatCompensation("Kit", {1.0f})});
    CombinedFixture f;
    f.SetGeneral(CompensationMode::Enabled, 0);
    f.data->SetCompensationId("Kit");
    f.Add({-30.0f, -60.0f}, 0.5f * Cell, 7);
    f.SelectRegion(0.0f, Cell);
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->selected, (std::vector<float>{-30.0f, -60.0f}));

    test::LogCapture log;
    for (int i = 0; i < 3; ++i)
    {
        f.Add({-90.0f, -90.0f}, 5.0f * Cell, 7); // outside the region, below the composite
        d = test::Settled(f.processor);
    }
    EXPECT_EQ(log.Count("Bad probe index"), 0u) << log.Text();
    EXPECT_EQ(d->selected, (std::vector<float>{-30.0f, -60.0f}));

    // A record in the region is folded in; a new region is rebuilt whole.
    f.Add({-20.0f, -90.0f}, 0.7f * Cell, 7);
    d = test::Settled(f.processor);
    EXPECT_EQ(d->selected, (std::vector<float>{-20.0f, -60.0f}));
    f.SelectRegion(4.5f * Cell, 5.5f * Cell);
    d = test::Settled(f.processor);
    EXPECT_EQ(d->selected, (std::vector<float>{-90.0f, -90.0f}));
}

// More records than one batch of copies: the traces are those of all of
// them, the region's picked from the whole scan.
TEST(SpectralProcessor, LargeScanGivesTheTracesOfAllItsRecords)
{
    constexpr int kRecords = 150000;
    CombinedFixture f;
    std::vector<float> composite(2, -kInfinity);
    std::vector<float> region(2, -kInfinity);
    for (int i = 0; i < kRecords; ++i)
    {
        // The region's records lie 20 dB lower, so its trace differs from
        // the composite.
        const bool inside = i % 1000 == 999;
        const float shift = inside ? -120.0f : -100.0f;
        const std::vector<float> values{shift + static_cast<float>(i % 89), shift + static_cast<float>(i % 97)};
        for (std::size_t k = 0; k < 2; ++k)
        {
            composite[k] = std::max(composite[k], values[k]);
            if (inside)
                region[k] = std::max(region[k], values[k]);
        }
        f.Add(values, inside ? 0.5f * Cell : 5.0f * Cell);
    }
    f.SelectRegion(0.0f, Cell);
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->composite, composite);
    EXPECT_EQ(d->selected, region);
}

TEST(SpectralProcessor, CompensationIsLookedUpWithTheScanUnlocked)
{
    test::CompensationScope tables({test::FlatCompensation("Kit", {1.0f})});
    CombinedFixture f;
    f.SetGeneral(CompensationMode::Enabled, 0);
    f.data->SetCompensationId("Kit");
    f.SelectRegion(0.0f, Cell);
    test::LockProbeWhileLogging probe(f.data->GetLock());
    f.Add({-30.0f, -60.0f}, 0.5f * Cell, 7);
    f.Add({-20.0f, -10.0f}, 0.6f * Cell, 8);
    ASSERT_TRUE(test::Settled(f.processor));
    EXPECT_GT(probe.Free(), 0);
    EXPECT_EQ(probe.Held(), 0);
}

TEST(SpectralProcessor, EmptyRegionLeavesTheRangeToTheComposite)
{
    CombinedFixture f;
    f.Add({-30.0f, -60.0f}, 0.5f * Cell);
    f.SelectRegion(10.0f * Cell, 11.0f * Cell);
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->selected.empty());
    EXPECT_EQ(d->minimum, -60.0f);
    EXPECT_EQ(d->maximum, -30.0f);
    f.options->selectedCell.reset();
    f.options->ISpatialDataViewOptions::changeSignal();
    EXPECT_TRUE(test::Settled(f.processor)->selected.empty());
}

// Threshold mode compensates a point only where the composite lies at least
// 5 dB above its own lowest value; the region trace uses the same limit.
TEST(SpectralProcessor, ThresholdComesFromTheComposite)
{
    test::CompensationScope tables({test::FlatCompensation("Kit", {3.0f})});
    CombinedFixture f;
    f.data->SetCompensationId("Kit");
    f.Add({-80.0f, -76.0f, -74.9f}, 5.0f * Cell, 0);
    f.Add({-90.0f, -74.0f, -85.0f}, 0.5f * Cell, 0);
    f.SelectRegion(0.0f, Cell);
    struct Case
    {
        CompensationMode mode;
        std::uint8_t unit;
        std::vector<float> composite, selected;
    };
    const float u = 106.9897f;
    const Case cases[] = {
        {CompensationMode::Disabled, 0, {-80.0f, -74.0f, -74.9f}, {-90.0f, -74.0f, -85.0f}},
        {CompensationMode::Threshold, 0, {-80.0f, -71.0f, -71.9f}, {-90.0f, -71.0f, -85.0f}},
        {CompensationMode::Enabled, 0, {-77.0f, -71.0f, -71.9f}, {-87.0f, -71.0f, -82.0f}},
        {CompensationMode::Enabled, 1, {-77.0f + u, -71.0f + u, -71.9f + u}, {-87.0f + u, -71.0f + u, -82.0f + u}},
    };
    for (const Case& c : cases)
    {
        f.SetGeneral(c.mode, c.unit);
        auto d = test::Settled(f.processor);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->composite.size(), 3u);
        ASSERT_EQ(d->selected.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(d->composite[i], c.composite[i]) << static_cast<int>(c.mode) << " point " << i;
            EXPECT_FLOAT_EQ(d->selected[i], c.selected[i]) << static_cast<int>(c.mode) << " point " << i;
        }
        EXPECT_FLOAT_EQ(d->minimum, c.selected[0]);
    }
}

TEST(SpectralProcessor, InfiniteRangeIsPublishedAsPlusMinusOne)
{
    struct Case
    {
        std::vector<float> amplitudes;
        float minimum, maximum;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{-kInfinity, -50.0f}, -1.0f, -50.0f},
        {{-60.0f, kInfinity}, -60.0f, 1.0f},
        {{nan, nan}, -1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        CombinedFixture f;
        f.Add(c.amplitudes, 0.001f);
        auto d = test::Settled(f.processor);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->minimum, c.minimum);
        EXPECT_EQ(d->maximum, c.maximum);
    }
}

TEST(SpectralProcessor, UnknownModeAndEmptyDataGiveAnEmptyResult)
{
    CombinedFixture f;
    EXPECT_FALSE(test::Settled(f.processor)); // no records
    f.Add({-50.0f}, 0.001f);
    ASSERT_TRUE(test::Settled(f.processor));
    f.SetGeneral(static_cast<CompensationMode>(3), 0);
    EXPECT_FALSE(test::Settled(f.processor));
    f.SetGeneral(CompensationMode::Disabled, 0);
    EXPECT_TRUE(test::Settled(f.processor));

    // Spatial data hold no spectrum.
    SpectralProcessor other;
    other.SetScanData(std::make_shared<SpatialScanData>());
    EXPECT_FALSE(test::Settled(other));
}

TEST(SpectralProcessor, SwitchingToAnEmptyScanDropsTheOldTraces)
{
    CombinedFixture f;
    f.Add({-10.0f, -10.0f}, 0.001f);
    ASSERT_TRUE(test::Settled(f.processor));
    auto next = std::make_shared<CombinedScanData>();
    f.processor.SetScanData(next);
    EXPECT_FALSE(test::Settled(f.processor));
    next->AddMeasurement(Record({-50.0f, -60.0f}, 0.001f, 0.0f), RepeatingBehavior::Overwrite);
    auto d = test::Settled(f.processor);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->composite, (std::vector<float>{-50.0f, -60.0f}));
}

TEST(SpectralProcessor, RepetitionWrittenWholeBetweenPassesIsNotSkipped)
{
    CombinedFixture f;
    f.Add({-50.0f}, 0.001f);
    f.Add({-50.0f}, 0.002f);
    test::PassGate gate(f.processor.dataReady);
    ASSERT_TRUE(test::Settled(f.processor));
    gate.Arm();
    f.processor.Wake();
    gate.WaitHeld();
    f.data->BeginPass();
    f.Add({-20.0f}, 0.001f);
    f.Add({-60.0f}, 0.002f);
    gate.Release();
    EXPECT_EQ(test::Settled(f.processor)->composite, std::vector<float>{-20.0f});
}

TEST(SpectralProcessor, SpectralDataAreCopiedWithTheirProbesCompensation)
{
    test::CompensationScope tables({test::FlatCompensation("Kit", {1.0f, 2.0f})});
    auto data = std::make_shared<SpectralScanData>();
    data->SetCompensationId("Kit");
    data->AddMeasurement(Record({-50.0f, -70.0f}, 0.0f, 0.0f, 0), RepeatingBehavior::Overwrite);
    data->AddMeasurement(Record({-60.0f, -40.0f}, 0.0f, 0.0f, 1), RepeatingBehavior::Overwrite);
    data->peakFrequencies = {2e6};
    auto options = std::make_shared<SpectralDataViewOptions>();
    options->compensationMode = CompensationMode::Enabled;
    SpectralProcessor p;
    p.SetScanData(data);
    p.SetViewOptions(options);
    auto d = test::Settled(p);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->composite, (std::vector<float>{-49.0f, -38.0f}));
    EXPECT_EQ(d->peakFrequencies, std::vector<double>{2e6});
    EXPECT_TRUE(d->selected.empty());
    EXPECT_FALSE([] {
        SpectralProcessor empty;
        empty.SetScanData(std::make_shared<SpectralScanData>());
        return test::Settled(empty);
    }());
}

TEST(SpectralProcessor, PassThatThrowsStillPublishesAndSignals)
{
    test::FailingCompensation finder;
    test::LogCapture log;
    {
        CombinedFixture f;
        f.SetGeneral(CompensationMode::Enabled, 0);
        f.data->SetCompensationId("Kit");
        f.Add({-50.0f}, 0.001f);
        EXPECT_FALSE(test::Settled(f.processor));
        finder.Heal();
        auto d = test::Settled(f.processor);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->composite, std::vector<float>{-50.0f});
    }
    EXPECT_TRUE(log.Contains("Spectral processor: pass failed: table store unreadable")) << log.Text();
}

} // namespace
} // namespace qel
