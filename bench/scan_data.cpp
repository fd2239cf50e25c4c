// LIBS: rvl_data
// How fast scan data take measurements while a view reads them, and how
// long the peak search of a long spectrum takes.
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/PeakFinder.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"

#include <atomic>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

using namespace qel;

namespace {

FullScanMeasurement Spectrum(std::size_t points, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(-90.0f, 6.0f);
    FullScanMeasurement m;
    m.startFrequency = 10e6;
    m.frequencyStep = 100e6 / static_cast<double>(points - 1);
    m.pointCount = points;
    m.amplitudes.resize(points);
    for (float& a : m.amplitudes)
        a = noise(rng);
    m.UpdatePeak();
    return m;
}

// A reader in the manner of a view processor: it wakes on the change signal
// and copies what it has not seen yet under the reader lock.
template <class Data, class ReadNew>
void RunWithReader(benchmark::State& state, Data& data, ReadNew readNew)
{
    const auto points = static_cast<std::size_t>(state.range(0));
    std::vector<FullScanMeasurement> cells;
    for (std::uint32_t i = 0; i < 64; ++i)
        cells.push_back(Spectrum(points, i));

    std::atomic<bool> done{false};
    std::atomic<bool> changed{false};
    data.changeSignal.connect([&] { changed.store(true, std::memory_order_relaxed); });
    std::thread reader([&] {
        std::size_t seen = 0;
        while (!done.load())
        {
            if (changed.exchange(false))
                seen = readNew(seen);
            else
                std::this_thread::yield();
        }
    });

    std::size_t i = 0;
    for (auto _ : state)
    {
        data.AddMeasurement(cells[i % cells.size()], RepeatingBehavior::PeakHold);
        if (++i % cells.size() == 0)
            data.BeginPass();
    }
    done = true;
    reader.join();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * points * sizeof(float)));
}

void BM_AddMeasurementCombined(benchmark::State& state)
{
    CombinedScanData data;
    RunWithReader(state, data, [&](std::size_t seen) {
        auto records = data.GetMeasurements(seen, -1);
        benchmark::DoNotOptimize(records.data());
        return seen + records.size();
    });
}

void BM_AddMeasurementSpatial(benchmark::State& state)
{
    SpatialScanData data;
    RunWithReader(state, data, [&](std::size_t) {
        auto records = data.GetMeasurements(0, -1);
        benchmark::DoNotOptimize(records.data());
        return records.size();
    });
}

void BM_AddMeasurementSpectral(benchmark::State& state)
{
    SpectralScanData data;
    RunWithReader(state, data, [&](std::size_t seen) {
        std::shared_lock lock(data.dataLock);
        std::vector<float> copy = data.spectrum;
        benchmark::DoNotOptimize(copy.data());
        return seen;
    });
}

void BM_FindPeaks(benchmark::State& state)
{
    const auto points = static_cast<std::size_t>(state.range(0));
    const auto count = static_cast<std::int32_t>(state.range(1));
    FullScanMeasurement m = Spectrum(points, 99);
    for (auto _ : state)
    {
        auto peaks = FindPeakIndices(m.amplitudes, count);
        benchmark::DoNotOptimize(peaks.data());
    }
}

void BM_FindPeaksSpectral(benchmark::State& state)
{
    SpectralScanData data;
    data.AddMeasurement(Spectrum(static_cast<std::size_t>(state.range(0)), 7), RepeatingBehavior::Overwrite);
    for (auto _ : state)
        data.FindPeaks(static_cast<std::int32_t>(state.range(1)));
}

} // namespace

BENCHMARK(BM_AddMeasurementCombined)->Arg(1001)->Arg(10001)->UseRealTime();
BENCHMARK(BM_AddMeasurementSpatial)->Arg(1001)->Arg(10001)->UseRealTime();
BENCHMARK(BM_AddMeasurementSpectral)->Arg(1001)->Arg(10001)->UseRealTime();
BENCHMARK(BM_FindPeaks)->Args({100001, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPeaksSpectral)->Args({100001, 1000})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
