// LIBS: rvl_gerber
// Parse and tessellation throughput of the Gerber reader on a generated
// layer of a few megabytes: traces, arcs and pad flashes of a busy board.
#include "RVL/App/Gerber/ParseGerber.h"
#include "RVL/Base/Log.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <iostream>
#include <string>
#include <sys/resource.h>

namespace {

std::string MakeLayer(std::size_t minimumBytes)
{
    std::string text = "G04 generated layer*\n%FSLAX26Y26*%\n%MOMM*%\n"
                       "%ADD10C,0.15*%\n%ADD11C,1.2X0.6*%\n%ADD12P,1.0X8X22*%\n%ADD13R,1.0X0.6*%\n";
    for (int row = 0; text.size() < minimumBytes; ++row)
    {
        const int y = row * 250000;
        text += fmt::format("D10*\nG01*\nX0Y{}D02*\n", y);
        for (int i = 1; i <= 20; ++i)
            text += fmt::format("X{}Y{}D01*\n", i * 500000, y + (i % 2) * 120000);
        text += fmt::format("G02*\nX10500000Y{}I250000J0D01*\nG03*\nX10000000Y{}I-250000J0D01*\n", y + 250000, y);
        text += "D11*\n";
        for (int i = 0; i < 8; ++i)
            text += fmt::format("X{}Y{}D03*\n", i * 1270000, y + 60000);
        text += "D12*\n";
        for (int i = 0; i < 4; ++i)
            text += fmt::format("X{}Y{}D03*\n", i * 2540000 + 635000, y + 125000);
        text += fmt::format("D13*\nX{}Y{}D03*\n", 1000000, y);
    }
    text += "M02*\n";
    return text;
}

long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ParseAndTessellate(benchmark::State& state)
{
    qel::StopLogging(); // progress lines are not what we time
    const std::string layer = MakeLayer(static_cast<std::size_t>(state.range(0)) << 20);
    std::size_t vertices = 0;
    std::size_t triangles = 0;
    for (auto _ : state)
    {
        qel::GerberMesh mesh;
        qel::ParseGerber(mesh, layer);
        vertices = mesh.positions.size();
        triangles = mesh.indices.size() / 3;
        benchmark::DoNotOptimize(mesh.indices.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layer.size()));
    state.counters["input_MB"] = static_cast<double>(layer.size()) / 1e6;
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKiB()) / 1024.0;
}
BENCHMARK(BM_ParseAndTessellate)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
