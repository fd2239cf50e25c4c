// LIBS: rvl_gui rvl_testsupport_gl
// The overlay dialog's work on the GUI thread.
//
// OverlayList/N: one paint of the overlay list (200 x 500 pixels) with 50
// picture overlays, scrolled by N pixels, into an off-screen canvas on
// Mesa's software rasteriser, finished on the GPU; counter draw_calls.
//
// GerberImport: importing a generated 20 MB Gerber copper layer from a file,
// as "New overlay from file" does (read, parse, tessellate). Counters:
// input_MB, bytes_per_second, and peak_rss_MB, the peak resident memory of a
// fresh process that only imports the file once (run as this program with
// "--import-file=PATH"), so that nothing else this program holds counts.
#include "GUI/Overlay/OverlayImport.h"
#include "GUI/Overlay/OverlayListPainter.h"
#include "RVL/App/Data/Overlay.h"
#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Image/Image.h"
#include "support/GerberLayers.h"
#include "support/GlContext.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <glad/gl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace qel;

constexpr std::string_view kImportFlag = "--import-file=";

// A board picture as the list draws it: one texture, drawn into its row.
class PictureOverlay final : public Overlay
{
public:
    explicit PictureOverlay(std::shared_ptr<ImageTexture> texture) : m_texture(std::move(texture)) {}
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<PictureOverlay>(*this); }
    std::string_view TypeTag() const override { return "BenchPicture"; }
    void Draw(std::array<float, 2> p, float, std::array<float, 2> s) override
    {
        Graphics::DrawTextureRegion(m_texture, {p[0], p[1]}, {s[0], s[1]}, {0.0f, 0.0f}, {1.0f, 1.0f});
    }
    std::array<float, 2> GetSize() const override
    {
        return {static_cast<float>(m_texture->GetWidth()), static_cast<float>(m_texture->GetHeight())};
    }

private:
    std::shared_ptr<ImageTexture> m_texture;
};

void BM_OverlayList(benchmark::State& state)
{
    std::string failure;
    if (test::SharedGlContext(&failure) == nullptr) {
        state.SkipWithError(("no OpenGL 4.3 core context: " + failure).c_str());
        return;
    }
    constexpr int kWidth = 200, kHeight = 500;
    Image picture(640, 400, 3, Image::kUnsigned8);
    picture.Fill(0.4f);
    const auto texture = std::make_shared<ImageTexture>(picture, true);
    OverlayList overlays;
    for (int i = 0; i < 50; ++i)
        overlays.push_back(std::make_shared<PictureOverlay>(texture));
    const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{kWidth, kHeight}, 4, PixelFormat::UInt8);
    const int scroll = static_cast<int>(state.range(0));
    std::uint64_t draws = 0;
    for (auto _ : state) {
        const auto before = test::DrawCallCount();
        Graphics::BeginFrame();
        Graphics::SetRenderTarget(canvas);
        Graphics::SetViewport(0, 0, kWidth, kHeight);
        Graphics::SetOrtho2D({kWidth, kHeight});
        PaintOverlayList({kWidth, kHeight}, overlays, overlays[3].get(), scroll, {0.94f, 0.94f, 0.94f, 1.0f});
        Graphics::Flush();
        Graphics::ResetRenderTarget();
        glFinish();
        draws = test::DrawCallCount() - before;
    }
    state.counters["draw_calls"] = static_cast<double>(draws);
}
BENCHMARK(BM_OverlayList)->Arg(0)->Arg(3000)->Unit(benchmark::kMicrosecond);

// The peak resident memory in MB of a fresh copy of this program importing
// the file once; a negative value when it could not be measured.
double ImportPeakMB(const std::string& path)
{
    int out[2];
    if (pipe(out) != 0)
        return -1.0;
    std::string self = "/proc/self/exe", flag = std::string(kImportFlag) + path;
    char* argv[] = {self.data(), flag.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string reply;
    char buffer[128];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    double peak = -1.0;
    // The figure is the last line: the log's own farewell may come first.
    const auto lastLine = reply.find_last_of('\n', reply.size() > 1 ? reply.size() - 2 : 0);
    const std::string figure = lastLine == std::string::npos ? reply : reply.substr(lastLine + 1);
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(figure.c_str(), "%lf", &peak) != 1)
        return -1.0;
    return peak;
}

void BM_GerberImport(benchmark::State& state)
{
    test::TempDir dir;
    const std::string path = dir / "copper.gbr";
    const std::string layer = test::MakeGerberLayer(test::GerberLayerKind::Traces, 20u << 20);
    fs::WriteFile(path, layer);
    for (auto _ : state) {
        auto overlay = ImportOverlayFile(path, 16384);
        benchmark::DoNotOptimize(overlay);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layer.size()));
    state.counters["input_MB"] = static_cast<double>(layer.size()) / (1 << 20);
    state.counters["peak_rss_MB"] = ImportPeakMB(path);
}
BENCHMARK(BM_GerberImport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    StopLogging(); // the reader's progress lines are not what we time
    if (argc == 2 && std::string_view(argv[1]).starts_with(kImportFlag)) {
        const auto overlay = ImportOverlayFile(argv[1] + kImportFlag.size(), 16384);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
        return overlay ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
