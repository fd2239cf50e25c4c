// LIBS: rvl_device
// The Magician driver over a pseudo-terminal against the simulated arm: one
// request and its reply (the queue-index query a scan sends on every step),
// and the cells per minute of a walk whose moves end at once, which is what
// the driver and the serial exchange cost a scan on top of the arm's motion.
#include "RVL/Device/Scanner/Dobot/DobotFrame.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "support/MagicianSimulator.h"
#include "support/QelContextScope.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

qel::DobotMagicianTimings Timings()
{
    qel::DobotMagicianTimings timings;
    // The poll only adds traffic that the figures should not include.
    timings.poll = 10s;
    return timings;
}

void BM_TransactRoundTrip(benchmark::State& state)
{
    qel::test::QelContextScope context;
    qel::test::MagicianSimulator sim;
    qel::DobotMagician arm(sim.PortPath(), Timings());
    arm.Connect();
    const auto request = qel::BuildDobotFrame(246, false, false, {});
    std::uint8_t reply[8];
    for (auto _ : state)
        benchmark::DoNotOptimize(arm.Transact(request, reply, sizeof reply));
    arm.Disconnect();
}
BENCHMARK(BM_TransactRoundTrip)->UseRealTime();

void BM_WalkCellsPerMinute(benchmark::State& state)
{
    qel::test::QelContextScope context;
    qel::test::MagicianSimulator sim;
    qel::DobotMagician arm(sim.PortPath(), Timings());
    arm.Connect();
    arm.Home();
    // One row of reachable cells at 10 mm: column 0..9, row 10.
    qel::DobotMagicianParameters params;
    for (int column = 0; column < 10; ++column)
        params.heights.At(column + qel::DobotMagicianParameters::ColumnOffset, 25) = 10;
    std::int64_t cells = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto scan = params.CreateState();
        arm.RestoreState(scan.get());
        arm.InitScan();
        for (;;) {
            const auto status = arm.NextScanPosition();
            if (status == qel::ScanStatus::Finished)
                break;
            if (status == qel::ScanStatus::Moved)
                ++cells;
        }
    }
    const std::chrono::duration<double, std::ratio<60>> minutes = std::chrono::steady_clock::now() - start;
    state.counters["cells_per_minute"] = static_cast<double>(cells) / minutes.count();
    arm.Disconnect();
}
BENCHMARK(BM_WalkCellsPerMinute)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
