/*
 * Pins down how the scan data classes combine their signals with dataLock. The first test connects
 * a slot that asks, from a second thread, whether a reader could get in, and so records for each
 * firing whether the write lock was still held. The second runs a reader thread against a writer
 * through three passes and then checks the number of signals and records. Slots that read the data
 * themselves depend on the behaviour fixed here.
 */
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"

#include "ScanDataTestSupport.h"

#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace qel;

namespace {

// Whether another thread can take the reader lock at this moment; a slot
// that asks tells whether its signal fired with the write lock held.
bool ReaderLockFree(std::shared_mutex& lock)
{
    // The attempt needs its own thread, because a thread that already holds a shared_mutex must
    // not try to lock it again. It must also be a try: a blocking lock would wait for the writer
    // while the writer waits in get() for this result.
    return std::async(std::launch::async, [&] {
               bool taken = lock.try_lock_shared();
               if (taken)
                   lock.unlock_shared();
               return taken;
           })
        .get();
}

template <class Data, class Signal, class Action>
std::vector<bool> ProbeSignal(Data& data, Signal& signal, Action action)
{
    std::vector<bool> free;
    signal.connect([&] { free.push_back(ReaderLockFree(data.dataLock)); });
    action();
    return free;
}

} // namespace

TEST(ScanDataSignals, FireUnderOrAfterTheWriteLockByKind)
{
    SpatialScanData spatial;
    EXPECT_EQ(ProbeSignal(spatial, spatial.changeSignal,
                          [&] { spatial.AddMeasurement(MakeMeasurement({1, 2}), RepeatingBehavior::Overwrite); }),
              std::vector<bool>{false});

    // Both kinds occur in one class: adding a measurement signals under the write lock, FindPeaks
    // only after releasing it.
    CombinedScanData combined;
    EXPECT_EQ(ProbeSignal(combined, combined.changeSignal,
                          [&] {
                              combined.AddMeasurement(MakeMeasurement({1, 2}), RepeatingBehavior::Overwrite);
                              combined.FindPeaks(1);
                          }),
              (std::vector<bool>{false, true}));

    SpectralScanData spectral;
    EXPECT_EQ(ProbeSignal(spectral, spectral.changeSignal,
                          [&] {
                              spectral.AddMeasurement(MakeMeasurement({1, 2}), RepeatingBehavior::Overwrite);
                              spectral.FindPeaks(1);
                          }),
              (std::vector<bool>{true, true}));

    VnaSweepScanData vna;
    // Comes before the slot is connected, so that only AddSweep is recorded. The area is a single
    // 7.5 mm cell, and the sweep at 1 mm, 1 mm lies inside it.
    vna.SetScanArea({0, 0, 0}, {0.0075f, 0.0075f, 0}, 0.0075f);
    VnaCellSweep sweep;
    sweep.position = {0.001f, 0.001f, 0};
    sweep.orientation = 1;
    sweep.sweep.pointCount = 1;
    sweep.sweep.points.push_back({1, 0});
    EXPECT_EQ(ProbeSignal(vna, vna.sweepSignal, [&] { vna.AddSweep(sweep); }), std::vector<bool>{true});
}

TEST(ScanDataSignals, ReadersRunBesideTheWriter)
{
    CombinedScanData combined;
    SpatialScanData spatial;
    std::atomic<bool> done{false};
    std::atomic<int> wakeups{0};
    combined.changeSignal.connect([&] { wakeups.fetch_add(1); });
    std::thread reader([&] {
        std::size_t seen = 0;
        while (!done.load())
        {
            // Reads on from the records already seen. Once all 200 of the first pass are in, this
            // returns nothing more, as later passes update records in place.
            auto records = combined.GetMeasurements(seen, -1);
            for (const auto& r : records)
                ASSERT_EQ(r.amplitudes.size(), 64u);
            seen += records.size();
            std::string body = spatial.SerializeBinary();
            ASSERT_GE(body.size(), IScanData::HeaderSize);
            (void)combined.GetPeaksCsv();
        }
    });
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int i = 0; i < 200; ++i)
        {
            // Values rise by one from pass to pass, so PeakHold has a stronger record to store for
            // every cell.
            combined.AddMeasurement(MakeMeasurement(std::vector<float>(64, float(i + pass))), RepeatingBehavior::PeakHold);
            spatial.AddMeasurement(MakeMeasurement({float(i)}), RepeatingBehavior::Overwrite);
        }
        combined.BeginPass();
        spatial.BeginPass();
        combined.FindPeaks(5);
    }
    // Has to precede join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
    // 3 passes of 200 additions and one FindPeaks give 3 * 201 = 603; BeginPass does not fire the
    // signal.
    EXPECT_EQ(wakeups.load(), 603);
    EXPECT_EQ(combined.GetMeasurements(0, -1).size(), 200u);
}
