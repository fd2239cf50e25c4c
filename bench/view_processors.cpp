// LIBS: rvl_views_model
// The view processors on large scans: a full recompute of a million spatial
// records (goal: at most 100 ms), a pass that folds 100 new records into a
// grid of a million, combined scans of 10,000 spectra of 10,000 points
// binned at a selected frequency and traced over a region, and the peak
// memory of one spatial processor at the largest grid.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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
