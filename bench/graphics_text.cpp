// LIBS: rvl_graphics rvl_testsupport_gl
// Text on the headless software context: rendering a face into its atlas at
// the sizes labels and titles use, and laying out and uploading a block of
// 10,000 glyphs (every tick label and cell caption of a busy plot).
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Text.h"
#include "GlBench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace qel;

void BM_FontAtlas(benchmark::State& state)
{
    if (!bench::HaveGlContext(state))
        return;
    const std::string path = test::AssetPath("fonts/ARIAL.ttf");
    int side = 0;
    for (auto _ : state)
    {
        const Font font(path, static_cast<std::uint32_t>(state.range(0)));
        glFinish();
        side = font.GetAtlas()->GetWidth();
    }
    state.counters["atlas_side"] = side;
}
BENCHMARK(BM_FontAtlas)->Arg(12)->Arg(16)->Arg(36)->Arg(96)->Unit(benchmark::kMillisecond);

// 400 labels of 25 glyphs each, laid out afresh and uploaded every pass.
void BM_TextLayoutAndUpdate_10000Glyphs(benchmark::State& state)
{
    if (!bench::HaveGlContext(state))
        return;
    const auto font = std::make_shared<Font>(test::AssetPath("fonts/ARIAL.ttf"), 16);
    Text text(font);
    const std::string label = "-123.45 dBm @ 1.2345 GHz";
    for (auto _ : state)
    {
        text.Clear();
        for (int i = 0; i < 400; ++i)
            text.AddString(label + "x", {1, 1, 1, 1}, {static_cast<float>(i % 8) * 150, static_cast<float>(i / 8) * 18},
                           0.0f, {1, 1});
        text.UpdateMesh(false);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TextLayoutAndUpdate_10000Glyphs)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
