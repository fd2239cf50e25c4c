// LIBS: rvl_graphics rvl_testsupport_gl
// The scanner grid on the headless software context: a frame that rebuilds
// everything (meshes, state and height textures) and draws every 2-D layer,
// and a frame that only draws, for the rail arm's 121 x 41 cells and for a
// 500 x 500 grid. Labels are off: their cost is the text layout's.
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"
#include "GlBench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace qel;

constexpr int kWidth = 1200;
constexpr int kHeight = 600;

void Frames(benchmark::State& state, Vector<int, 2> cells, bool rebuild)
{
    if (!bench::HaveGlContext(state))
        return;
    const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{kWidth, kHeight}, 4, PixelFormat::UInt8);
    ScannerGrid grid;
    grid.ConfigureRail({0, 0}, cells);
    grid.SetLabelFontSize(0);
    grid.SetSize({kWidth, kHeight});
    std::int16_t height = 0;
    std::uint64_t draws = 0;
    for (auto _ : state)
    {
        if (rebuild)
            grid.SetAllHeights(++height);
        const auto before = test::DrawCallCount();
        Graphics::BeginFrame();
        Graphics::SetRenderTarget(canvas);
        Graphics::SetViewport(0, 0, kWidth, kHeight);
        Graphics::SetOrtho2D({kWidth, kHeight});
        Graphics::Clear(0, 0, 64, 255);
        Graphics::SetColor(1, 1, 1, 1);
        grid.DrawCellTiles();
        grid.DrawCellStates();
        grid.DrawGridLines();
        Graphics::ResetRenderTarget();
        glFinish();
        draws = test::DrawCallCount() - before;
    }
    state.counters["draw_calls"] = static_cast<double>(draws);
    state.counters["cells"] = static_cast<double>(cells.x) * cells.y;
}

void BM_ScannerGrid_RebuildAndDraw_121x41(benchmark::State& state)
{
    Frames(state, {121, 41}, true);
}
BENCHMARK(BM_ScannerGrid_RebuildAndDraw_121x41)->Unit(benchmark::kMillisecond);

void BM_ScannerGrid_RebuildAndDraw_500x500(benchmark::State& state)
{
    Frames(state, {500, 500}, true);
}
BENCHMARK(BM_ScannerGrid_RebuildAndDraw_500x500)->Unit(benchmark::kMillisecond);

void BM_ScannerGrid_Draw_121x41(benchmark::State& state)
{
    Frames(state, {121, 41}, false);
}
BENCHMARK(BM_ScannerGrid_Draw_121x41)->Unit(benchmark::kMillisecond);

void BM_ScannerGrid_Draw_500x500(benchmark::State& state)
{
    Frames(state, {500, 500}, false);
}
BENCHMARK(BM_ScannerGrid_Draw_500x500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
