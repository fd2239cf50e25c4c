// LIBS: rvl_krt
// Compiling command templates: every SCPI command is compiled afresh before
// it is sent. The cost per compile of a typical set-up template once the
// grammar's prediction tables are warm, and the cost of the very first
// compile in a process, which fills those tables (run with
// --benchmark_filter=First in a fresh process to see it alone).
#include "RVL/Base/Log.h"
#include "RVL/KRT/KRTCompiler.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr const char* kSetupTemplate =
    ":SENS:FREQ:STAR {StartFrequency} HZ;:SENS:FREQ:STOP {StopFrequency} HZ;"
    ":SENS:BAND:RES {RBW};:SENS:SWE:POIN {Points};{typeof(Attenuation) = \"Automatic\"}";

// Runs first (registered first): the one compile that meets cold tables.
void BM_FirstCompile(benchmark::State& state)
{
    qel::StopLogging();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        qel::KRTByteCode code = qel::KRTCompiler::CompileToByteCode(kSetupTemplate);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(code.instructions.data());
        state.SetIterationTime(elapsed.count());
    }
}
BENCHMARK(BM_FirstCompile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CompileSetupTemplate(benchmark::State& state)
{
    qel::StopLogging();
    for (auto _ : state)
    {
        qel::KRTByteCode code = qel::KRTCompiler::CompileToByteCode(kSetupTemplate);
        benchmark::DoNotOptimize(code.instructions.data());
    }
}
BENCHMARK(BM_CompileSetupTemplate)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
