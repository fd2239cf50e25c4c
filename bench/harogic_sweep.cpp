// LIBS: rvl_device qelsim_htra
// The Harogic analyzer's sweep path: resampling a 32,768-point device sweep
// onto 1001 measurement points, and the CPU that GetMeasurement costs while
// it polls for a sweep that the simulated library delivers only after 20 ms
// (the real sleeps and clock; the CPU share is reported per wall second).
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzer.h"
#include "RVL/Device/Analyzer/Harogic/HarogicSession.h"
#include "RVL/Device/Analyzer/Harogic/HarogicSweep.h"
#include "RVL/Device/Vendor/VendorLibrary.h"
#include "htra_sim.h"
#include "CpuClock.h"

namespace {

using namespace qel;

void BM_ResampleDeviceSweep(benchmark::State& state)
{
    constexpr std::size_t n = 32768;
    std::vector<double> f(n);
    std::vector<float> a(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        f[i] = 9e3 + 6e9 * static_cast<double>(i) / (n - 1);
        a[i] = -80.0f + static_cast<float>(i % 97) * 0.1f;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(HarogicResample(f, a, 10e6, 5e9, 1001));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ResampleDeviceSweep);

void BM_PollWhileSweepPending(benchmark::State& state)
{
    htrasim::Script script;
    script.listedIndices = {0};
    script.tracePoints = 1001;
    script.sweepTime = 0.02;
    htrasim::Reset(script);
    UseVendorStandIns(true); // the driver loads the stand-in linked here
    auto env = HarogicEnvironment::System();
    env.ping = [](const std::string&, std::int32_t) { return true; };
    env.atExit = [](std::function<void()>) {};
    auto session = std::make_shared<HarogicSession>(env);
    HarogicAnalyzer analyzer(0, session);
    analyzer.Connect();
    analyzer.InitAnalyzer();
    const htrasim::Sweep sweep{0, std::vector<double>(1001, 1e6), std::vector<float>(1001, -60.0f)};
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        std::jthread deliver([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            htrasim::QueueSweeps({sweep});
        });
        const double c0 = ProcessCpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(analyzer.GetMeasurement());
        cpu += ProcessCpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    state.counters["cpu_share"] = wall > 0.0 ? cpu / wall : 0.0;
    std::lock_guard lock(session->mutex);
    session->CloseActive();
}
BENCHMARK(BM_PollWhileSweepPending)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
