// LIBS: rvl_graphics rvl_testsupport_gl
// The spectrum graph on the headless software context: rebuilding the line
// mesh of a 1 M-point trace (goal: 50 ms), the hover search of one mouse
// move over two 1 M-point traces, linear and logarithmic (goal: 1 ms), and
// rebuilding the axes, grid, labels and legend.
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "GlBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qel;

constexpr std::uint64_t kPoints = 1'000'000;

std::vector<float> Spectrum(std::uint64_t count, float offset)
{
    std::vector<float> values(count);
    for (std::uint64_t i = 0; i < count; ++i)
        values[i] = offset - 90 + 10 * static_cast<float>(std::sin(double(i) * 0.001));
    return values;
}

std::unique_ptr<Graph> MakeGraph(bool logScale)
{
    auto graph = std::make_unique<Graph>();
    graph->SetFont(std::make_shared<Font>(test::AssetPath("fonts/segoeui.ttf"), 16));
    graph->SetSize({1200, 300});
    graph->SetTitle("Spectrum");
    graph->SetXLabel("Frequency");
    graph->SetXUnit("MHz");
    graph->SetYLabel("Level");
    graph->SetYUnit("dBm");
    graph->SetXMin(0.01f);
    graph->SetXMax(10000);
    graph->SetYMin(-110);
    graph->SetYMax(-20);
    graph->SetLogScale(logScale);
    for (std::int32_t id = 0; id < 2; ++id)
    {
        graph->AddTrace(id, id == 0 ? "Composite" : "Selected cell", {1.0f, 0.8f, 0.2f * float(id), 1.0f});
        const auto values = Spectrum(kPoints, -10.0f * float(id));
        graph->SetTraceData(id, {0.01f, 0.01f, kPoints}, values.data());
    }
    graph->RebuildAxes();
    return graph;
}

// New data every frame, as a running scan gives; with a changing point
// count the index buffer is written too.
void RebuildTraceMeshes(benchmark::State& state, bool changingCount)
{
    if (!bench::HaveGlContext(state))
        return;
    Graph graph;
    graph.SetSize({1200, 300});
    graph.AddTrace(0, "Composite", {1, 1, 0, 1});
    const auto values = Spectrum(kPoints, 0);
    std::uint64_t frame = 0;
    for (auto _ : state)
    {
        const std::uint64_t count = changingCount ? kPoints - (++frame & 1) : kPoints;
        graph.SetTraceData(0, {0, 0.01f, count}, values.data());
        graph.RebuildTraceMeshes();
        glFinish();
    }
    state.counters["points"] = static_cast<double>(kPoints);
}

void BM_Graph_RebuildTraceMeshes_1M(benchmark::State& state)
{
    RebuildTraceMeshes(state, false);
}
BENCHMARK(BM_Graph_RebuildTraceMeshes_1M)->Unit(benchmark::kMillisecond);

void BM_Graph_RebuildTraceMeshes_1M_NewCount(benchmark::State& state)
{
    RebuildTraceMeshes(state, true);
}
BENCHMARK(BM_Graph_RebuildTraceMeshes_1M_NewCount)->Unit(benchmark::kMillisecond);

void Hover(benchmark::State& state, bool logScale)
{
    if (!bench::HaveGlContext(state))
        return;
    const auto graph = MakeGraph(logScale);
    const auto& plot = graph->GetLayout().plot;
    float x = 0;
    for (auto _ : state)
    {
        // Sweeps across the plot, as a moving mouse does.
        x = x + 7 >= plot.width ? 0 : x + 7;
        graph->OnMouseMove({plot.x + x, plot.y + plot.height * 0.5f});
        PickedSample hover;
        benchmark::DoNotOptimize(graph->GetHover(hover));
    }
}

void BM_Graph_HoverMove_2x1M(benchmark::State& state)
{
    Hover(state, false);
}
BENCHMARK(BM_Graph_HoverMove_2x1M)->Unit(benchmark::kMicrosecond);

void BM_Graph_HoverMove_2x1M_Log(benchmark::State& state)
{
    Hover(state, true);
}
BENCHMARK(BM_Graph_HoverMove_2x1M_Log)->Unit(benchmark::kMicrosecond);

void BM_Graph_RebuildAxes(benchmark::State& state)
{
    if (!bench::HaveGlContext(state))
        return;
    const auto graph = MakeGraph(false);
    for (auto _ : state)
    {
        graph->RebuildAxes();
        glFinish();
    }
}
BENCHMARK(BM_Graph_RebuildAxes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
