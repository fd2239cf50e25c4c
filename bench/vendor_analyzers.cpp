// LIBS: rvl_device qelsim_bb qelsim_sa qelsim_rsa
// One measurement of each vendor analyzer driver over its simulated library
// at the trace lengths a scan meets (801 points up to a 64001-point sweep):
// what the driver adds per cell on top of the instrument's own time.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <RSA_API_sim.h>
#include <bb_api_sim.h>
#include <sa_api_sim.h>

#include "RVL/Device/Analyzer/SignalHound/SignalHoundBB.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundSA.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSA.h"
#include "RVL/Device/Vendor/VendorLibrary.h"

namespace {

void BBMeasurement(benchmark::State& state)
{
    qel::UseVendorStandIns(true); // the drivers load the stand-ins linked here
    bbSimReset();
    const std::vector<float> sweep(static_cast<std::size_t>(state.range(0)), -80.0f);
    bbSimSetTrace(sweep.data(), static_cast<int>(sweep.size()));
    qel::SignalHoundBB driver(1);
    driver.Connect();
    qel::SignalHoundBBParameters parameters;
    driver.SetAnalyzerParameters(&parameters);
    driver.InitAnalyzer();
    for (auto _ : state)
        benchmark::DoNotOptimize(driver.GetMeasurement());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    bbSimReset(); // empties the call log the runs filled
}
BENCHMARK(BBMeasurement)->Arg(801)->Arg(64001);

void SAMeasurement(benchmark::State& state)
{
    qel::UseVendorStandIns(true); // the drivers load the stand-ins linked here
    saSimReset();
    const std::vector<float> sweep(static_cast<std::size_t>(state.range(0)), -80.0f);
    saSimSetSweep(sweep.data(), static_cast<int>(sweep.size()));
    qel::SignalHoundSA driver(1);
    driver.Connect();
    qel::SignalHoundSAParameters parameters;
    driver.SetAnalyzerParameters(&parameters);
    driver.InitAnalyzer();
    for (auto _ : state)
        benchmark::DoNotOptimize(driver.GetMeasurement());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    saSimReset();
}
BENCHMARK(SAMeasurement)->Arg(801)->Arg(64001);

void RSAMeasurement(benchmark::State& state)
{
    qel::UseVendorStandIns(true); // the drivers load the stand-ins linked here
    // The timing line of every trace goes nowhere here.
    spdlog::set_level(spdlog::level::off);
    RSASimReset();
    RSASimAddDevice(1, "B0", "RSA");
    qel::TektronixRSA driver(1);
    driver.Connect();
    qel::TektronixRSAParameters parameters;
    driver.SetAnalyzerParameters(&parameters);
    driver.InitAnalyzer();
    for (auto _ : state)
        benchmark::DoNotOptimize(driver.GetMeasurement());
    state.SetItemsProcessed(state.iterations() * 801);
    RSASimReset();
}
BENCHMARK(RSAMeasurement);

} // namespace

BENCHMARK_MAIN();
