// LIBS: rvl_krt
// Running command templates: the scan runtime renders every set-up command
// of a feature set this way before it is sent, so the cost per run of the
// typical templates (compile included) bounds how fast settings reach an
// instrument. Goal: well under 100 µs per run.
#include "RVL/Base/Log.h"
#include "RVL/KRT/KRTInterpreter.h"

#include <benchmark/benchmark.h>

namespace {

void RunTemplate(benchmark::State& state, const char* text)
{
    qel::StopLogging();
    qel::KRTInterpreter interpreter;
    interpreter.SetVariable("SweepTimeMS", 50);
    interpreter.SetVariable("ContinuousSweep", 1);
    interpreter.Run(text); // the grammar's prediction tables warm up once per process
    for (auto _ : state)
    {
        interpreter.Run(text);
        benchmark::DoNotOptimize(interpreter.TakeOutput());
    }
}

void BM_RunSweepTime(benchmark::State& state)
{
    RunTemplate(state, "SWE:TIME {SweepTimeMS} MS");
}
BENCHMARK(BM_RunSweepTime)->Unit(benchmark::kMicrosecond);

void BM_RunInitMode(benchmark::State& state)
{
    RunTemplate(state, "INIT:MODE:{ContinuousSweep and \"CONT\" or \"SING\"}");
}
BENCHMARK(BM_RunInitMode)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
