/*
 * Checks how a second orthogonal scan pass is power-summed onto the first. Records built by Record
 * go through one merge object in scan order: first-pass records are cached, then each second-pass
 * record is paired with a cached one and rewritten in place, or left as measured with a log line.
 * Without motorized mode the pairing goes by index and checks the position afterwards; in
 * motorized mode the position itself selects the partner. The merge keeps its cache and its
 * second-pass index between calls, so the order of the Process calls is part of each case. The
 * last test covers how the pass is read from a scanner state.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "RVL/App/Task/OrthogonalPowerMerge.h"
#include "RVL/App/Task/SecondPass.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"
#include "RVL/Device/Scanner/NullScannerState.h"

namespace qel::test {
namespace {

// Builds a record that is consistent in itself, so that a test changes just the property it is
// about. All records share start frequency and step; the test for missing partners overrides the
// step to get an incompatible one.
FullScanMeasurement Record(float x, float y, bool secondPass, std::vector<float> amplitudes)
{
    FullScanMeasurement record;
    record.position = {x, y, 0.0f};
    record.startFrequency = 1e6;
    record.frequencyStep = 1e6;
    // The count has to be taken before the next line moves the vector away; afterwards it could
    // read 0.
    record.pointCount = amplitudes.size();
    record.amplitudes = std::move(amplitudes);
    record.orthogonalPhase = secondPass ? 1 : 0;
    // The peak is derived from the amplitudes, so this comes after they are set.
    record.UpdatePeak();
    return record;
}

// Positions are written as multiples of this cell, so that the offsets between the passes read as
// whole or half cells.
constexpr float kCell = 0.0075f;

// The second pass lies at row 4 and the first at row 3 of the same column, an offset that still
// counts as a pair.
TEST(OrthogonalPowerMerge, PairOneCellFurtherInYIsPowerSummed)
{
    OrthogonalPowerMerge merge(true);
    FullScanMeasurement first = Record(2 * kCell, 3 * kCell, false, {-20.0f, -40.0f});
    merge.Process(first);
    FullScanMeasurement second = Record(2 * kCell, 4 * kCell, true, {-20.0f, -30.0f});
    merge.Process(second);
    // Amplitudes are in dB and are added as powers: -20 and -20 give 0.01 + 0.01 = 0.02, about
    // -16.99 dB. The second point adds 0.0001 and 0.001 to 0.0011, about -29.59 dB, so the peak
    // stays at index 0.
    EXPECT_NEAR(second.amplitudes[0], -20.0f + 10.0f * std::log10(2.0f), 1e-4);
    EXPECT_NEAR(second.amplitudes[1], 10.0f * std::log10(std::pow(10.0f, -4.0f) + std::pow(10.0f, -3.0f)), 1e-4);
    EXPECT_EQ(second.powerCombined, 1);
    EXPECT_EQ(second.peakIndex, 0u);
    EXPECT_EQ(first.powerCombined, 0); // first-pass records are stored as measured
    EXPECT_EQ(merge.Phase2Index(), 1u);
}

TEST(OrthogonalPowerMerge, ProblemsLeaveTheSecondPassUnchanged)
{
    struct Case
    {
        FullScanMeasurement second;
        const char* logged;
    };
    // The first-pass record is at cell (2, 3) with two points. The cases are one cell off in X,
    // the right place with three points, and half a cell off in Y, which is neither the same row
    // nor the next one.
    Case cases[] = {
        {Record(3 * kCell, 3 * kCell, true, {-20.0f, -30.0f}), "Orthogonal Pair Position: mismatch at index 0"},
        {Record(2 * kCell, 3 * kCell, true, {-20.0f, -30.0f, -10.0f}), "incompatible phase pair at index 0"},
        {Record(2 * kCell, 3.5f * kCell, true, {-20.0f, -30.0f}), "mismatch at index 0"},
    };
    for (Case& c : cases)
    {
        LogCapture log;
        // A fresh merge for each case, because the cache and the index would carry over and the
        // log would no longer say index 0.
        OrthogonalPowerMerge merge(true);
        FullScanMeasurement first = Record(2 * kCell, 3 * kCell, false, {-20.0f, -40.0f});
        merge.Process(first);
        const std::vector<float> before = c.second.amplitudes;
        merge.Process(c.second);
        EXPECT_EQ(c.second.amplitudes, before) << c.logged;
        EXPECT_EQ(c.second.powerCombined, 0);
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
}

TEST(OrthogonalPowerMerge, MoreSecondPassRecordsThanCachedAreStoredUnchanged)
{
    LogCapture log;
    OrthogonalPowerMerge merge(true);
    FullScanMeasurement first = Record(0, 0, false, {-20.0f, -40.0f});
    merge.Process(first);
    // Takes index 0 and pairs with the one cached record at the same position. The next record
    // takes index 1, for which nothing is cached, although its position is one cell further in Y
    // and would pass the position check.
    FullScanMeasurement a = Record(0, 0, true, {-20.0f, -40.0f});
    FullScanMeasurement b = Record(0, kCell, true, {-20.0f, -40.0f});
    merge.Process(a);
    merge.Process(b);
    EXPECT_EQ(a.powerCombined, 1);
    EXPECT_EQ(b.powerCombined, 0);
    EXPECT_TRUE(log.Contains("Phase 2 measurement index 1 exceeds cached phase 1 count 1; passing phase 2 unchanged."));

    // A new first pass replaces the cache.
    FullScanMeasurement again = Record(kCell, 0, false, {-1.0f, -2.0f});
    merge.Process(again);
    // One and not two: a first-pass record that follows second-pass ones starts a new cache
    // instead of being appended.
    EXPECT_EQ(merge.CachedCount(), 1u);
}

TEST(OrthogonalPowerMerge, DisabledMergeTouchesNothing)
{
    OrthogonalPowerMerge merge(false);
    FullScanMeasurement first = Record(0, 0, false, {-20.0f});
    FullScanMeasurement second = Record(0, 0, true, {-20.0f});
    merge.Process(first);
    merge.Process(second);
    EXPECT_EQ(second.amplitudes[0], -20.0f);
    EXPECT_EQ(merge.CachedCount(), 0u);
}

TEST(OrthogonalPowerMerge, MotorizedSecondPassPairsByPositionWhateverItsOrder)
{
    OrthogonalPowerMerge merge(true);
    merge.SetMotorized(true);
    FullScanMeasurement firsts[] = {Record(1 * kCell, 2 * kCell, false, {-20.0f, -40.0f}),
                                    Record(4 * kCell, 2 * kCell, false, {-30.0f, -30.0f}),
                                    Record(4 * kCell, 3 * kCell, false, {-50.0f, -10.0f})};
    for (auto& r : firsts)
        merge.Process(r);
    // Reversed order; each must find the record of its own position.
    FullScanMeasurement seconds[] = {Record(4 * kCell, 3 * kCell, true, {-50.0f, -10.0f}),
                                     Record(4 * kCell, 2 * kCell, true, {-30.0f, -30.0f}),
                                     Record(1 * kCell, 2 * kCell, true, {-20.0f, -40.0f})};
    // Partners carry equal amplitudes, so a right match raises every point by about 3.01 dB. A
    // wrong match, such as -50 with -30, would give a clearly different sum.
    const float doubled = 10.0f * std::log10(2.0f);
    for (auto& r : seconds)
    {
        // Copied first, since Process overwrites the amplitudes in place.
        const std::vector<float> measured = r.amplitudes;
        merge.Process(r);
        EXPECT_EQ(r.powerCombined, 1);
        for (std::size_t i = 0; i < measured.size(); ++i)
            EXPECT_NEAR(r.amplitudes[i], measured[i] + doubled, 1e-4);
    }
}

TEST(OrthogonalPowerMerge, MotorizedAmbiguousOrMissingPartnerLeavesTheRecord)
{
    struct Case
    {
        std::vector<FullScanMeasurement> firsts;
        const char* logged;
    };
    // Equal to the second-pass record in position, point count and amplitudes, so its frequency
    // step alone rules it out as a partner.
    FullScanMeasurement otherStep = Record(kCell, kCell, false, {-20.0f, -40.0f});
    otherStep.frequencyStep = 2e6;
    // The first case has two candidates at the same position. In the second each candidate fails
    // for one reason: one cell further in Y, another frequency step, or three points instead of
    // two. The one-cell offset in Y that index pairing allows is thus no match here.
    Case cases[] = {
        {{Record(kCell, kCell, false, {-20.0f, -40.0f}), Record(kCell, kCell, false, {-21.0f, -41.0f})},
         "Process Orthogonal Power: multiple motorized phase 1 partners matched reported logical position for phase 2 "
         "index 0; leaving phase 2 unchanged."},
        {{Record(kCell, 2 * kCell, false, {-20.0f, -40.0f}), otherStep,
          Record(kCell, kCell, false, {-20.0f, -40.0f, -1.0f})},
         "Process Orthogonal Power: no motorized phase 1 partner matched reported logical position for phase 2 index "
         "0; leaving phase 2 unchanged."},
    };
    for (auto& c : cases)
    {
        LogCapture log;
        OrthogonalPowerMerge merge(true);
        merge.SetMotorized(true);
        for (auto& r : c.firsts)
            merge.Process(r);
        FullScanMeasurement second = Record(kCell, kCell, true, {-20.0f, -40.0f});
        merge.Process(second);
        EXPECT_EQ(second.amplitudes, (std::vector<float>{-20.0f, -40.0f}));
        EXPECT_EQ(second.powerCombined, 0);
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
}

TEST(OrthogonalPowerMerge, NonMotorizedStillPairsByIndex)
{
    LogCapture log;
    OrthogonalPowerMerge merge(true);
    FullScanMeasurement a = Record(1 * kCell, 2 * kCell, false, {-20.0f});
    FullScanMeasurement b = Record(4 * kCell, 2 * kCell, false, {-20.0f});
    merge.Process(a);
    merge.Process(b);
    // This lies one cell further in Y than b and would pair with it by position. Index 0 selects a
    // instead, three columns away, hence the mismatch.
    FullScanMeasurement out = Record(4 * kCell, 3 * kCell, true, {-20.0f});
    merge.Process(out);
    EXPECT_EQ(out.powerCombined, 0);
    EXPECT_TRUE(log.Contains("Orthogonal Pair Position: mismatch at index 0")) << log.Text();
}

// A state that has no second pass, and a null pointer, both count as the first pass.
TEST(SecondPass, ReadFromTheStatesThatHaveOne)
{
    LinkoraV1State linkora;
    EXPECT_FALSE(IsSecondPass(&linkora));
    linkora.secondPass = true;
    EXPECT_TRUE(IsSecondPass(&linkora));
    NullScannerState walk;
    EXPECT_FALSE(IsSecondPass(&walk));
    EXPECT_FALSE(IsSecondPass(nullptr));
}

} // namespace
} // namespace qel::test
