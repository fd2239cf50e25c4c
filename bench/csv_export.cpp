// LIBS: rvl_export
// CSV export of stored scans. Counters: items_per_second (lines written a
// second) and, for the combined export, peak_rss_growth_mib: how far the
// process's peak resident memory rose while exporting 20,000 cells of 501
// bins (about 10 million lines), measured from the peak reset after the
// scan data was built. The writer streams through a fixed buffer, so this
// stays near zero however long the file gets. The mode-3 merge keeps the
// strongest of a million records over a grid of cells.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Export/CsvExporter.h"
#include "RVL/Filesystem/File.h"

namespace {

double PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) * 1024.0;
    return 0.0;
}

// Starts the peak of resident memory afresh from what the process holds now.
void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::shared_ptr<qel::CombinedScanData> MakeCombined(int cells, int bins)
{
    auto data = std::make_shared<qel::CombinedScanData>();
    for (int i = 0; i < cells; ++i)
    {
        auto record = std::make_shared<qel::FullScanMeasurement>();
        record->position = {0.0075f * static_cast<float>(i % 141), 0.0075f * static_cast<float>(i / 141), 0.002f};
        record->startFrequency = 30e6;
        record->frequencyStep = 1.9e6;
        record->pointCount = static_cast<std::uint64_t>(bins);
        record->amplitudes.resize(static_cast<std::size_t>(bins));
        for (int b = 0; b < bins; ++b)
            record->amplitudes[static_cast<std::size_t>(b)] =
                -80.0f + static_cast<float>((i * 7 + b * 13) % 600) * 0.1f;
        record->probeIndex = i % 4;
        data->records.push_back(std::move(record));
    }
    return data;
}

void CombinedExport(benchmark::State& state)
{
    const auto data = MakeCombined(20000, 501);
    qel::CsvExportOptions options;
    options.metadata = true;
    options.unitIndex = qel::CsvExportOptions::UnitDbuv;
    ResetPeakResident();
    const double before = PeakResidentBytes();
    for (auto _ : state)
    {
        qel::File file("/dev/null", qel::FileMode::Write);
        qel::CsvExporter exporter(file, options);
        benchmark::DoNotOptimize(exporter.Export(*data));
    }
    state.SetItemsProcessed(state.iterations() * 20000 * 501);
    state.counters["peak_rss_growth_mib"] = (PeakResidentBytes() - before) / (1024.0 * 1024.0);
}
BENCHMARK(CombinedExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void HighestPerCellMerge(benchmark::State& state)
{
    // A million records over 250,000 cells: every cell measured four times.
    std::vector<std::shared_ptr<qel::SpatialScanMeasurement>> records;
    records.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
    {
        auto record = std::make_shared<qel::SpatialScanMeasurement>();
        const int cell = i % 250000;
        record->position = {0.0075f * static_cast<float>(cell % 500) + 0.001f,
                            0.0075f * static_cast<float>(cell / 500) + 0.001f, 0.0f};
        record->amplitude = static_cast<float>((i * 31) % 97);
        records.push_back(std::move(record));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qel::CsvExporter::MergeHighestPerCell(records, 0.0075f));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(HighestPerCellMerge)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
