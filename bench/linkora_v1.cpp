// LIBS: rvl_device
// The Linkora V1 driver against the in-memory board: a walk over the whole
// 42 x 29 grid (one switch exchange per cell, what the driver adds to a scan
// on top of the board's own transfers) and reading the longest identity
// record the driver accepts (64 chunk exchanges).
#include "RVL/Device/Scanner/Linkora/LinkoraV1.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "support/LinkoraBoardSimulator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

void BM_WalkWholeGrid(benchmark::State& state)
{
    auto boards = std::make_shared<qel::test::LinkoraBoardSimulator>();
    auto& board = boards->At(0);
    qel::LinkoraV1 adapter(0, boards);
    if (!adapter.Connect())
        throw std::runtime_error("no simulated board");
    qel::LinkoraV1Parameters parameters;
    for (int row = 0; row < qel::LinkoraV1Parameters::Rows; ++row)
        for (int column = 0; column < qel::LinkoraV1Parameters::Columns; ++column)
            parameters.SetCellSelected(column, row, true);
    const auto start = parameters.CreateState();
    std::int64_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        board.requests.clear();
        adapter.RestoreState(start.get());
        state.ResumeTiming();
        while (adapter.NextScanPosition() == qel::ScanStatus::Moved)
            ++cells;
    }
    state.SetItemsProcessed(cells);
}
BENCHMARK(BM_WalkWholeGrid)->Unit(benchmark::kMicrosecond);

void BM_ReadLongestRecord(benchmark::State& state)
{
    auto boards = std::make_shared<qel::test::LinkoraBoardSimulator>();
    auto& board = boards->At(0);
    board.record.assign(qel::LinkoraV1::MaxRecordLength, 'r');
    qel::LinkoraV1 adapter(0, boards);
    if (!adapter.Connect())
        throw std::runtime_error("no simulated board");
    for (auto _ : state) {
        state.PauseTiming();
        board.requests.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(adapter.ReadInfoRecord());
    }
}
BENCHMARK(BM_ReadLongestRecord)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
