// LIBS: rvl_graphics rvl_testsupport_gl
// The spatial map on the headless software context: new grid data plus one
// draw at 64², 512² and 2048² data cells over the grid scanner's 42 x 29
// cells (a live scan pays this per view update), and the 3-D surface
// rebuild over the 77 x 77 cells of the E6 arm at 7.5 mm and 1 mm data
// cells, with the process's peak resident size (rss_MB) after it.
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "GlBench.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qel;

class Options : public ISpatialDataViewOptions
{
};

bool HaveContext(benchmark::State& state)
{
    if (!bench::HaveGlContext(state))
        return false;
    // Shader assets and fonts are read from the repository's root.
    std::filesystem::current_path(test::SourcePath(""));
    return true;
}

std::vector<float> Field(int columns, int rows)
{
    std::vector<float> values(static_cast<std::size_t>(columns) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            values[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * columns] =
                -90.0f + 40.0f * static_cast<float>(std::sin(x * 0.05) * std::cos(y * 0.07));
    return values;
}

void BM_SpatialGraph_SetGridDataAndDraw(benchmark::State& state)
{
    if (!HaveContext(state))
        return;
    const int n = static_cast<int>(state.range(0));
    auto canvas = std::make_shared<Canvas>(Vector<int, 2>{1200, 600}, 4, PixelFormat::UInt8);
    SpatialGraph graph;
    graph.SetSize({1200, 600});
    graph.SetScannerKind(ScannerGrid::kGridScanner);
    graph.SetValueRange(-130, -50);
    auto values = Field(n, n);
    const float cellSize = 0.0075f * 42.0f / static_cast<float>(n);
    for (auto _ : state)
    {
        values[0] += 0.01f;
        graph.SetGridData({0, 0}, {n, n}, cellSize, nullptr, values.data());
        Graphics::SetRenderTarget(canvas);
        Graphics::SetViewport(0, 0, 1200, 600);
        Graphics::SetOrtho2D({1200, 600});
        graph.Draw();
        Graphics::Flush();
        glFinish();
        Graphics::ResetRenderTarget();
    }
}
BENCHMARK(BM_SpatialGraph_SetGridDataAndDraw)->Arg(64)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_SpatialGraph_SurfaceRebuildE6(benchmark::State& state)
{
    if (!HaveContext(state))
        return;
    // Data cells per scanner cell, times ten.
    const float k = static_cast<float>(state.range(0)) / 10.0f;
    const int n = static_cast<int>(std::ceil(77 * k));
    auto canvas = std::make_shared<Canvas>(Vector<int, 2>{1200, 600}, 4, PixelFormat::UInt8);
    SpatialGraph graph;
    graph.SetSize({1200, 600});
    Options options;
    options.scannerGridLayout = ScannerGridLayout::DobotE6;
    options.view3D = 1;
    graph.ApplyOptions(&options);
    const auto origin = static_cast<int>(std::floor(-38 * k));
    const auto values = Field(n, n);
    for (auto _ : state)
    {
        // New data move the texture region, which rebuilds the surface.
        graph.SetGridData({origin, origin}, {n, n}, 0.0075f / k, nullptr, values.data());
        Graphics::SetRenderTarget(canvas);
        Graphics::SetViewport(0, 0, 1200, 600);
        graph.Draw();
        Graphics::Flush();
        glFinish();
        Graphics::ResetRenderTarget();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SpatialGraph_SurfaceRebuildE6)->Arg(10)->Arg(75)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
