// LIBS: rvl_views_model
// The view processors on large scans: a full recompute of a million spatial
// records (goal: at most 100 ms), a pass that folds 100 new records into a
// grid of a million, combined scans of 10,000 spectra of 10,000 points
// binned at a selected frequency and traced over a region, the peak
// memory of one spatial processor at the largest grid, and how much the
// processors slow down the scan task's stores into a combined scan of a
// million records (goal: 99th percentile at most twice that without them).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/Base/Log.h"

namespace {

constexpr int Side = 1000; // cells per side of the spatial grid
constexpr float CellSize = 0.0075f;

qel::FullScanMeasurement Measurement(int i, std::size_t points)
{
    qel::FullScanMeasurement m;
    m.position = {(static_cast<float>(i % Side) + 0.5f) * CellSize,
                  (static_cast<float>((i / Side) % Side) + 0.5f) * CellSize, 0.0f};
    m.probeIndex = 0;
    m.startFrequency = 1e6;
    m.frequencyStep = 1e5;
    m.pointCount = points;
    m.amplitudes.resize(points);
    for (std::size_t p = 0; p < points; ++p)
        m.amplitudes[p] = -100.0f + static_cast<float>((static_cast<std::size_t>(i) * 7 + p * 13) % 90);
    m.UpdatePeak();
    return m;
}

std::shared_ptr<qel::SpatialScanData> MillionRecords()
{
    static auto data = [] {
        auto d = std::make_shared<qel::SpatialScanData>();
        for (int i = 0; i < Side * Side; ++i)
            d->AddMeasurement(Measurement(i, 4), qel::RepeatingBehavior::Overwrite);
        return d;
    }();
    return data;
}

void Bounds(qel::SpatialProcessor& p, int side)
{
    p.SetGridBounds({0.0f, 0.0f}, {static_cast<float>(side) * CellSize, static_cast<float>(side) * CellSize},
                    CellSize);
}

void SpatialFullRecompute(benchmark::State& state)
{
    auto data = MillionRecords();
    qel::SpatialProcessor p;
    Bounds(p, Side);
    for (auto _ : state)
    {
        p.SetScanData(data); // requests a full recompute
        benchmark::DoNotOptimize(p.AwaitSpatialData());
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(SpatialFullRecompute)->Unit(benchmark::kMillisecond)->UseRealTime();

void SpatialHundredRecordPass(benchmark::State& state)
{
    // A copy of its own: this benchmark appends.
    auto data = std::shared_ptr<qel::SpatialScanData>(
        static_cast<qel::SpatialScanData*>(MillionRecords()->Clone().release()));
    qel::SpatialProcessor p;
    Bounds(p, Side);
    p.SetScanData(data);
    p.AwaitSpatialData();
    int next = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 100; ++i)
            data->AddMeasurement(Measurement(next++, 4), qel::RepeatingBehavior::Overwrite);
        benchmark::DoNotOptimize(p.AwaitSpatialData());
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(SpatialHundredRecordPass)->Unit(benchmark::kMillisecond)->UseRealTime();

std::shared_ptr<qel::CombinedScanData> CombinedSpectra()
{
    static auto data = [] {
        auto d = std::make_shared<qel::CombinedScanData>();
        for (int i = 0; i < 10000; ++i)
            d->AddMeasurement(Measurement(i, 10000), qel::RepeatingBehavior::Overwrite);
        return d;
    }();
    return data;
}

void CombinedSpatialAtSelectedFrequency(benchmark::State& state)
{
    auto data = CombinedSpectra();
    auto options = std::make_shared<qel::CombinedDataViewOptions>();
    options->frequencySelected = true;
    options->selectedFrequency = 250e6;
    qel::SpatialProcessor p;
    p.SetViewOptions(options);
    Bounds(p, 100);
    for (auto _ : state)
    {
        p.SetScanData(data);
        benchmark::DoNotOptimize(p.AwaitSpatialData());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(CombinedSpatialAtSelectedFrequency)->Unit(benchmark::kMillisecond)->UseRealTime();

void CombinedSpectrumWithRegion(benchmark::State& state)
{
    auto data = CombinedSpectra();
    auto options = std::make_shared<qel::CombinedDataViewOptions>();
    options->selectedCell = qel::ViewBox{{0.0f, 0.0f, -1.0f}, {0.1f, 0.1f, 1.0f}};
    qel::SpectralProcessor p;
    p.SetViewOptions(options);
    for (auto _ : state)
    {
        p.SetScanData(data);
        benchmark::DoNotOptimize(p.AwaitSpectralData());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(CombinedSpectrumWithRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The store latencies (ns) of `count` records appended from index `first`,
// one every 20 us as a fast instrument would deliver them.
std::vector<double> TimeStores(qel::CombinedScanData& data, int first, int count)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        qel::FullScanMeasurement m = Measurement(first + i, 16);
        const auto start = Clock::now();
        data.AddMeasurement(std::move(m), qel::RepeatingBehavior::Overwrite);
        const auto end = Clock::now();
        latencies.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        while (Clock::now() < end + std::chrono::microseconds(20))
        {
        }
    }
    return latencies;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

// Stores into two combined scans of a million records of 16 points each:
// one that no processor follows, and one that a spatial and a spectral
// processor follow with a region selected. The stores alternate between the
// two in rounds, so that both see the same load of the machine; the figure
// is the ratio of the two 99th percentiles.
void CombinedStoreLatencyWhileProcessing(benchmark::State& state)
{
    constexpr int kRecords = Side * Side;
    constexpr int kRounds = 10;
    constexpr int kStoresPerRound = 2000;
    auto million = [] {
        auto data = std::make_shared<qel::CombinedScanData>();
        for (int i = 0; i < kRecords; ++i)
            data->AddMeasurement(Measurement(i, 16), qel::RepeatingBehavior::Overwrite);
        return data;
    };
    auto quietData = million();
    auto busyData = million();

    auto options = std::make_shared<qel::CombinedDataViewOptions>();
    options->selectedCell = qel::ViewBox{{0.0f, 0.0f, -1.0f}, {CellSize, CellSize, 1.0f}};
    qel::SpatialProcessor spatial;
    qel::SpectralProcessor spectral;
    std::atomic<int> ready{0};
    boost::signals2::scoped_connection a = spatial.dataReady.connect([&] { ++ready; });
    boost::signals2::scoped_connection b = spectral.dataReady.connect([&] { ++ready; });
    Bounds(spatial, Side);
    spatial.SetViewOptions(options);
    spectral.SetViewOptions(options);
    spatial.SetScanData(busyData);
    spectral.SetScanData(busyData);
    // The first passes over the whole scan are done before the clock runs.
    spatial.AwaitSpatialData();
    spectral.AwaitSpectralData();

    std::vector<double> quiet;
    std::vector<double> busy;
    int next = kRecords;
    const int readyBefore = ready.load();
    for (auto _ : state)
        for (int round = 0; round < kRounds; ++round)
        {
            const auto q = TimeStores(*quietData, next, kStoresPerRound);
            const auto b = TimeStores(*busyData, next, kStoresPerRound);
            next += kStoresPerRound;
            quiet.insert(quiet.end(), q.begin(), q.end());
            busy.insert(busy.end(), b.begin(), b.end());
        }
    const double quiet99 = Percentile(quiet, 0.99);
    const double busy99 = Percentile(busy, 0.99);
    state.counters["quiet_p50_us"] = Percentile(quiet, 0.5) / 1e3;
    state.counters["quiet_p99_us"] = quiet99 / 1e3;
    state.counters["busy_p50_us"] = Percentile(busy, 0.5) / 1e3;
    state.counters["busy_p99_us"] = busy99 / 1e3;
    state.counters["p99_ratio"] = quiet99 > 0.0 ? busy99 / quiet99 : 0.0;
    state.counters["quiet_p95_us"] = Percentile(quiet, 0.95) / 1e3;
    state.counters["busy_p95_us"] = Percentile(busy, 0.95) / 1e3;
    state.counters["quiet_max_us"] = Percentile(quiet, 1.0) / 1e3;
    state.counters["busy_max_us"] = Percentile(busy, 1.0) / 1e3;
    state.counters["passes"] = ready.load() - readyBefore;
}
BENCHMARK(CombinedStoreLatencyWhileProcessing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Peak resident memory of a child process that holds one processor with a
// grid at the cap and one record in it, less that of an idle child.
double ChildPeakRssBytes(bool withProcessor)
{
    pid_t child = ::fork();
    if (child == 0)
    {
        if (withProcessor)
        {
            auto data = std::make_shared<qel::SpatialScanData>();
            data->AddMeasurement(Measurement(0, 4), qel::RepeatingBehavior::Overwrite);
            qel::SpatialProcessor p;
            p.SetScanData(data);
            Bounds(p, qel::SpatialProcessor::MaxSide);
            if (!p.AwaitSpatialData())
                ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || status != 0)
        return -1.0;
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void SpatialPeakMemoryAtTheCap(benchmark::State& state)
{
    double bytes = 0.0;
    for (auto _ : state)
        bytes = ChildPeakRssBytes(true) - ChildPeakRssBytes(false);
    state.counters["peak_MB"] = bytes / 1e6;
    state.counters["bytes_per_cell"] = bytes / (8192.0 * 8192.0);
}
BENCHMARK(SpatialPeakMemoryAtTheCap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qel::StopLogging();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
