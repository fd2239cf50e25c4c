// LIBS: rvl_word
// The report's .docx writer: the time to add and save pictures of the sizes
// the report renders (1200 x 600 and 1200 x 300), and the counter
// bytes_per_picture, the size of the saved package over its picture count.
// The pictures are plot-like: flat fields with grid lines and a trace, which
// PNG compresses as it would a rendered view.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "RVL/App/Word/WordAutomation.h"
#include "RVL/Image/Image.h"
#include "support/TempDir.h"

namespace {

qel::Image PlotLike(int width, int height)
{
    qel::Image image(width, height, 3, qel::Image::kUnsigned8);
    std::uint8_t* pixels = image.GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * width + x) * 3;
            const bool grid = x % 100 == 0 || y % 50 == 0;
            const bool trace = std::abs(y - height / 2 - static_cast<int>(40 * std::sin(x * 0.05))) < 2;
            p[0] = trace ? 255 : (grid ? 90 : 20);
            p[1] = trace ? 200 : (grid ? 90 : 20);
            p[2] = trace ? 0 : (grid ? 90 : 30);
        }
    return image;
}

void ReportWithPictures(benchmark::State& state)
{
    const qel::Image spatial = PlotLike(1200, 600);
    const qel::Image spectral = PlotLike(1200, 300);
    const qel::test::TempDir folder;
    const std::string path = folder / "report.docx";
    const int entries = static_cast<int>(state.range(0));
    std::uintmax_t bytes = 0;
    for (auto _ : state)
    {
        auto word = qel::WordAutomation::Create();
        word->AddDocument();
        for (int i = 0; i < entries; ++i)
        {
            word->TypeText("Scan Data #" + std::to_string(i + 1) + "\n");
            word->InsertPicture(spectral);
            word->InsertPicture(spatial);
            word->InsertPageBreak();
        }
        if (!word->Save(path))
            state.SkipWithError(word->GetErrorText().c_str());
        bytes = std::filesystem::file_size(path);
    }
    state.counters["bytes_per_picture"] = static_cast<double>(bytes) / (2.0 * entries);
    state.SetItemsProcessed(state.iterations() * entries * 2);
}
BENCHMARK(ReportWithPictures)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
