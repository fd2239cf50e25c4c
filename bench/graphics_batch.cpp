// LIBS: rvl_graphics rvl_testsupport_gl
// Frames of the batch renderer on the headless software context: a plot
// frame of many small rectangles (cells, markers) and one of a long trace
// drawn as a line list. Each reports the draw calls a frame costs.
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Graphics.h"
#include "GlBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qel;

constexpr int kWidth = 1200;
constexpr int kHeight = 600;

// One frame into an off-screen canvas as a window would draw it; the
// frame ends when the canvas holds the picture.
void Frames(benchmark::State& state, const std::function<void()>& draw)
{
    if (!bench::HaveGlContext(state))
        return;
    const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{kWidth, kHeight}, 4, PixelFormat::UInt8);
    std::uint64_t draws = 0;
    for (auto _ : state)
    {
        const auto before = test::DrawCallCount();
        Graphics::BeginFrame();
        Graphics::SetRenderTarget(canvas);
        Graphics::SetViewport(0, 0, kWidth, kHeight);
        Graphics::SetOrtho2D({kWidth, kHeight});
        Graphics::Clear(0, 0, 64, 255);
        draw();
        Graphics::ResetRenderTarget();
        glFinish();
        draws = test::DrawCallCount() - before;
    }
    state.counters["draw_calls"] = static_cast<double>(draws);
}

void BM_Frame_FillRect_10000(benchmark::State& state)
{
    Frames(state, [] {
        for (int i = 0; i < 10000; ++i)
        {
            Graphics::SetColor(static_cast<float>(i % 7) / 7.0f, 0.5f, 1.0f, 1.0f);
            Graphics::FillRectXYWH(static_cast<float>(i % 100) * 12, static_cast<float>(i / 100) * 6, 10, 5);
        }
    });
}
BENCHMARK(BM_Frame_FillRect_10000)->Unit(benchmark::kMillisecond);

void BM_Frame_DrawLines_100000(benchmark::State& state)
{
    std::vector<Vector<float, 2>> points;
    points.reserve(100000);
    for (int i = 0; i < 50000; ++i)
    {
        const float x0 = static_cast<float>(i) * kWidth / 50000.0f;
        const float x1 = static_cast<float>(i + 1) * kWidth / 50000.0f;
        points.push_back({x0, 300 + 200 * std::sin(x0 / 30)});
        points.push_back({x1, 300 + 200 * std::sin(x1 / 30)});
    }
    Frames(state, [&] { Graphics::DrawLines(points.data(), points.size()); });
}
BENCHMARK(BM_Frame_DrawLines_100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
