// LIBS: rvl_task
// Cells per second of a spatial scan against simulated devices that answer
// at once: what the scan task itself costs per cell (positioner step,
// record, orthogonal bookkeeping, scan data, log line).
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Task/GenericScan.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"
#include "RVL/Device/SimulatedDevices.h"

#include <memory>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

using namespace qel;

namespace {

// One pass of the null positioner's walk (999 cells) per iteration, with a
// trace of `bins` points. The sink takes entries from `sinkLevel` on.
void RunSpatialScan(benchmark::State& state, spdlog::level::level_enum sinkLevel)
{
    auto sink = std::make_shared<spdlog::sinks::null_sink_mt>();
    sink->set_level(sinkLevel);
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("bench", sink));
    SetNullDevicesConnected(true);

    auto scanner = std::make_shared<NullScanner>(90);
    auto analyzer = std::make_shared<NullAnalyzer>(90);
    DeviceRegistry::Register(scanner);
    DeviceRegistry::Register(analyzer);
    const std::string scannerKey = DeviceRegistry::MakeKey(scanner->manufacturer, scanner->serial);
    const std::string analyzerKey = DeviceRegistry::MakeKey(analyzer->manufacturer, analyzer->serial);

    NullScannerParameters scannerParameters;
    NullAnalyzerParameters analyzerParameters;
    const auto bins = static_cast<double>(state.range(0));
    analyzerParameters.rbw = (analyzerParameters.stop - analyzerParameters.start) / (bins - 1.0);

    GenericScanArguments arguments;
    arguments.scannerKey = scannerKey;
    arguments.scannerParameters = &scannerParameters;
    arguments.analyzerKey = analyzerKey;
    arguments.analyzerParameters = &analyzerParameters;

    std::int64_t cells = 0;
    for (auto _ : state)
    {
        auto data = std::make_shared<SpatialScanData>();
        GenericScanTask task(data, nullptr, arguments);
        task.Run();
        cells += static_cast<std::int64_t>(data->records.size());
        benchmark::DoNotOptimize(data.get());
    }
    state.SetItemsProcessed(cells);
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);

    DeviceRegistry::Remove(scannerKey);
    DeviceRegistry::Remove(analyzerKey);
}

// The cell lines are formatted as in the product but not written out.
void SpatialScan(benchmark::State& state)
{
    RunSpatialScan(state, spdlog::level::trace);
}

// A log that takes warnings and errors only: nobody takes the cell lines.
void SpatialScanQuietLog(benchmark::State& state)
{
    RunSpatialScan(state, spdlog::level::warn);
}

} // namespace

BENCHMARK(SpatialScan)->Arg(2)->Arg(101)->Arg(1001)->Unit(benchmark::kMillisecond);
BENCHMARK(SpatialScanQuietLog)->Arg(2)->Arg(101)->Arg(1001)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
