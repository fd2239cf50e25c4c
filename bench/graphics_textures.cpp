// LIBS: rvl_graphics rvl_testsupport_gl
// Texture uploads and canvas read-back on the headless software context:
// the colour-map data of the spatial plots (float, 2048 x 2048), camera
// frames (RGBA8) and the picture a report copies of a view (1200 x 600).
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Image/Image.h"
#include "GlBench.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace qel;

// Times full-surface texture uploads and canvas read-back, one operation per iteration, with
// buffers, textures and the canvas made before the timed loop. The two upload cases share this
// template, whose Sample must match format in size, as the pixel buffer is sized from Sample
// alone. Each case returns early without a GL context, before it creates any GL object.
template <class Sample>
void UpdateRegion(benchmark::State& state, std::uint32_t channels, PixelFormat format)
{
    if (!bench::HaveGlContext(state))
        return;
    constexpr int side = 2048;
    const ImageTexture texture(side, side, channels, format);
    std::vector<Sample> pixels(std::size_t{side} * side * channels);
    // The remainder stays within 0 to 250, so it fits a std::uint8_t unwrapped.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<Sample>(i % 251);
    for (auto _ : state)
    {
        texture.UpdateRegion(pixels.data(), 0, 0, side, side, static_cast<int>(channels), format);
        // GL may return before the upload is done; waiting here charges its full cost to this
        // iteration.
        glFinish();
    }
    // Both cases move 2048 x 2048 x 4 = 16,777,216 bytes per iteration, so their rates compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(pixels.size() * sizeof(Sample)));
}

void BM_UpdateRegion_R32F_2048(benchmark::State& state)
{
    UpdateRegion<float>(state, 1, PixelFormat::Float32);
}
BENCHMARK(BM_UpdateRegion_R32F_2048)->Unit(benchmark::kMillisecond);

void BM_UpdateRegion_RGBA8_2048(benchmark::State& state)
{
    UpdateRegion<std::uint8_t>(state, 4, PixelFormat::UInt8);
}
BENCHMARK(BM_UpdateRegion_RGBA8_2048)->Unit(benchmark::kMillisecond);

void BM_CanvasGetImage_1200x600(benchmark::State& state)
{
    if (!bench::HaveGlContext(state))
        return;
    const Canvas canvas({1200, 600}, 4, PixelFormat::UInt8);
    glBindFramebuffer(GL_FRAMEBUFFER, canvas.GetFramebuffer());
    glClearColor(0.0f, 0.27f, 0.47f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (auto _ : state)
    {
        Image image = canvas.GetImage();
        benchmark::DoNotOptimize(image.GetData());
    }
    // 2,880,000 bytes per picture; keep these factors in step with the canvas's size and channels
    // above.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1200 * 600 * 4);
}
BENCHMARK(BM_CanvasGetImage_1200x600)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
