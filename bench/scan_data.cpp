// LIBS: rvl_data
// How fast scan data take measurements while a view reads them, against a
// plain copy of the same floats, and how long the peak search of a long
// spectrum takes and how often it allocates.
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/PeakFinder.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

using namespace qel;

// Every allocation of the program is counted, so that a benchmark can report
// how many one call makes.
namespace {
std::atomic<std::int64_t> g_allocations{0};
} // namespace

// Not inlined, so that the compiler sees them as the program's own
// allocation functions rather than as malloc and free.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Allocations per iteration of the loop that `state` drives, from `before`.
void ReportAllocations(benchmark::State& state, std::int64_t before)
{
    const auto made = g_allocations.load() - before;
    state.counters["allocs/call"] =
        static_cast<double>(made) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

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
// and copies what it has not seen yet under the reader lock. With peak hold,
// every call after the first pass merges into a record already there, so
// the references copy into memory already there too. The reader meets the
// writer on the lock only while it has a core of its own: on a machine busy
// with other work the figures come out lower than on a quiet one.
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

// The reference for AddMeasurement: the record's floats copied into memory
// that is already there.
void BM_CopyFloats(benchmark::State& state)
{
    const auto points = static_cast<std::size_t>(state.range(0));
    FullScanMeasurement m = Spectrum(points, 5);
    std::vector<float> target(points);
    for (auto _ : state)
    {
        std::copy(m.amplitudes.begin(), m.amplitudes.end(), target.begin());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * points * sizeof(float)));
}

// The same floats copied as the AddMeasurement benchmarks meet them: 64
// cells' spectra in turn, each into a record of its own, so that the
// reference touches as much memory as they do.
void BM_CopyFloatsOfCells(benchmark::State& state)
{
    const auto points = static_cast<std::size_t>(state.range(0));
    std::vector<FullScanMeasurement> cells;
    std::vector<std::vector<float>> records;
    for (std::uint32_t i = 0; i < 64; ++i)
    {
        cells.push_back(Spectrum(points, i));
        records.emplace_back(points);
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        const std::vector<float>& from = cells[i % cells.size()].amplitudes;
        std::vector<float>& to = records[i % cells.size()];
        std::copy(from.begin(), from.end(), to.begin());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * points * sizeof(float)));
}

void BM_UpdatePeak(benchmark::State& state)
{
    FullScanMeasurement m = Spectrum(static_cast<std::size_t>(state.range(0)), 11);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(m.amplitudes.data());
        m.UpdatePeak();
        benchmark::DoNotOptimize(m.peakIndex);
    }
}

void BM_FindPeaks(benchmark::State& state)
{
    const auto points = static_cast<std::size_t>(state.range(0));
    const auto count = static_cast<std::int32_t>(state.range(1));
    FullScanMeasurement m = Spectrum(points, 99);
    const auto before = g_allocations.load();
    for (auto _ : state)
    {
        auto peaks = FindPeakIndices(m.amplitudes, count);
        benchmark::DoNotOptimize(peaks.data());
    }
    ReportAllocations(state, before);
}

void BM_FindPeaksSpectral(benchmark::State& state)
{
    SpectralScanData data;
    data.AddMeasurement(Spectrum(static_cast<std::size_t>(state.range(0)), 7), RepeatingBehavior::Overwrite);
    const auto before = g_allocations.load();
    for (auto _ : state)
        data.FindPeaks(static_cast<std::int32_t>(state.range(1)));
    ReportAllocations(state, before);
}

// The composite of a few records, then the search.
void BM_FindPeaksCombined(benchmark::State& state)
{
    CombinedScanData data;
    for (std::uint32_t i = 0; i < 4; ++i)
        data.AddMeasurement(Spectrum(static_cast<std::size_t>(state.range(0)), 20 + i), RepeatingBehavior::Overwrite);
    const auto before = g_allocations.load();
    for (auto _ : state)
        data.FindPeaks(static_cast<std::int32_t>(state.range(1)));
    ReportAllocations(state, before);
}

} // namespace

BENCHMARK(BM_AddMeasurementCombined)->Arg(1001)->Arg(10001)->UseRealTime();
BENCHMARK(BM_AddMeasurementSpatial)->Arg(1001)->Arg(10001)->UseRealTime();
BENCHMARK(BM_AddMeasurementSpectral)->Arg(1001)->Arg(10001)->UseRealTime();
BENCHMARK(BM_CopyFloats)->Arg(1001)->Arg(10001);
BENCHMARK(BM_CopyFloatsOfCells)->Arg(1001)->Arg(10001);
BENCHMARK(BM_UpdatePeak)->Arg(1001)->Arg(10001);
BENCHMARK(BM_FindPeaks)->Args({100001, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPeaksSpectral)->Args({100001, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPeaksCombined)->Args({100001, 1000})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
