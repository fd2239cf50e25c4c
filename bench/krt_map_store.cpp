// LIBS: rvl_krt
// Loading the feature-set store at start-up: every file in the folder is
// read and parsed while the store's lock is held, so this is the delay
// before any SCPI instrument can be looked up. 200 instruments of 30
// features of eight values each; goal: under 200 ms.
#include "RVL/Base/Log.h"
#include "RVL/KRT/KRTMapStore.h"

#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

qel::KRTFeatureSet TypicalSet()
{
    qel::KRTFeatureSet set;
    set.mode_names[qel::KRTDeviceMode::SpectrumAnalyzer] = "SAN";
    set.block_format = 0;
    set.value_format = 0;
    for (int i = 0; i < 30; ++i)
    {
        qel::KRTFeature feature;
        feature.label = fmt::format("Feature {}", i);
        feature.variable_name = feature.MakeVariableName(false);
        feature.command = fmt::format(":SENS:FEAT{} {{{}}}", i, feature.variable_name);
        feature.command_query = fmt::format(":SENS:FEAT{}?", i);
        for (int v = 0; v < 8; ++v)
            feature.values.emplace_back(qel::Frequency{1e6 * v});
        set.features.push_back(std::move(feature));
    }
    return set;
}

void BM_SetDirectory200Files(benchmark::State& state)
{
    qel::StopLogging();
    qel::test::TempDir folder;
    {
        qel::KRTMapStore writer;
        writer.SetDirectory(folder.Path(), true);
        const qel::KRTFeatureSet set = TypicalSet();
        for (int i = 0; i < 200; ++i)
            writer.Set("Maker", fmt::format("SN{:04}", i), "", set);
    }
    qel::KRTMapStore store;
    for (auto _ : state)
    {
        store.SetDirectory(folder.Path());
        benchmark::DoNotOptimize(store.GetKeys());
    }
}
BENCHMARK(BM_SetDirectory200Files)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
