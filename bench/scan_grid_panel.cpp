// LIBS: rvl_gui rvl_testsupport_gl
// The scanner page's grid and previews on Mesa's software rasteriser
// through the toolkit's OpenGL context on a private X server: one frame of
// the scan-grid canvas for the Magician on its rail (121 x 41 cells, every
// cell with a height) over a board overlay; the E6 altitude rule over a
// fully selected 77 x 77 map; and the processor time that the idle live
// tracking preview (15 ms) and camera snapshot preview (1 ms) take per
// second of wall time, without a camera.
#include "RVL/Graphics/GL.h"

#include "App/Node/ScannerNodeProperties.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "GUI/Positioner/CameraImportDialog.h"
#include "GUI/Positioner/LinkoraParametersCanvas.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/LiveTrackingParametersPanel.h"
#include "GUI/Positioner/ScanGridRules.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingParameters.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Image/Image.h"
#include "support/AtSourceRoot.h"
#include "WxGlBench.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace qel;

// A board: a green plate with copper pads.
class Board final : public Overlay
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<Board>(*this); }
    std::string_view TypeTag() const override { return "BenchBoard"; }
    std::string SerializeBinary() const override { return {}; }
    void Draw(std::array<float, 2> p, float, std::array<float, 2> s) override
    {
        Graphics::SetColor(0.1f, 0.5f, 0.2f, 1.0f);
        Graphics::FillRect({p[0], p[1]}, {s[0], s[1]});
        Graphics::SetColor(0.8f, 0.5f, 0.2f, 1.0f);
        for (int i = 0; i < 20; ++i)
            Graphics::FillRect({p[0] + s[0] * (i % 5) / 5.0f, p[1] + s[1] * (i / 5) / 4.0f}, {8.0f, 8.0f});
    }
};

void CanvasFrame(benchmark::State& state)
{
    if (!bench::StartWxGl(state))
        return;
    test::AtSourceRoot atRoot;
    ScannerNodeProperties properties;
    auto parameters = std::make_unique<DobotMagicianParameters>();
    parameters->SetUseRail(true);
    properties.scannerParameters = std::move(parameters);
    properties.overlay = std::make_shared<Board>();
    properties.placement.position = {0.1f, 0.05f, 0.0f};
    properties.placement.size = {0.5f, 0.15f, 0.0f};

    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->SetClientSize(1100, 800);
    auto* panel = new LinkoraParametersPanel(frame, nullptr, &properties, nullptr);
    LinkoraParametersCanvas* canvas = panel->GetCanvas();
    canvas->SetPointerSource([] { return wxPoint(300, 200); });
    ScannerGrid& grid = canvas->GetGrid();
    const auto size = grid.GetGridSize();
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            grid.SetHeight({x - grid.GetCellOffset().x, y - grid.GetCellOffset().y},
                           static_cast<std::int16_t>((x * 7 + y * 13) % 400));
    SelectAllCells(grid, GridCellKind::SelectionWithHeights, 100, false, false);

    SharedGLContext::Get()->MakeCurrent(*canvas);
    const auto target = std::make_shared<Canvas>(Vector<int, 2>{1000, 600}, 3, PixelFormat::UInt8);
    for (auto _ : state)
    {
        Graphics::SetRenderTarget(target);
        Graphics::SetViewport(0, 0, 1000, 600);
        canvas->Render({1000.0f, 600.0f});
        Graphics::Flush();
        Graphics::ResetRenderTarget();
        glFinish();
        // Every frame is drawn again in full, as a hover or drag does.
        MarkGridChanged(grid);
    }
    state.SetItemsProcessed(state.iterations());
    frame->Destroy();
    wxTheApp->ProcessIdle();
}
BENCHMARK(CanvasFrame)->Unit(benchmark::kMillisecond);

void AltitudeRule(benchmark::State& state)
{
    DobotMagicianE6Parameters parameters;
    parameters.orientation = {0.9659258, 0.2588190, 0.0, 0.0};
    GridData<ScannerCellState> states(77, 77, ScannerCellState::Selected);
    GridData<std::int16_t> heights(77, 77, 0);
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 77; ++x)
            heights.At(x, y) = static_cast<std::int16_t>((x * 31 + y * 17) % 900);
    const double minimum = GetPlaneMinimumHeight(parameters.orientation);
    for (auto _ : state)
    {
        auto close = FindCellsTooClose(parameters, states, heights, {38, 38}, minimum);
        double low = 0.0, high = 0.0;
        SelectedHeightRange(parameters, states, heights, {38, 38}, low, high);
        benchmark::DoNotOptimize(close.data());
        benchmark::DoNotOptimize(low);
    }
    state.SetItemsProcessed(state.iterations() * 77 * 77);
}
BENCHMARK(AltitudeRule)->Unit(benchmark::kMicrosecond);

double ProcessSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop (which sleeps while nothing is due) for a quarter of
// a second per iteration and reports the processor time used per second of
// wall time.
template <class MakeWindow>
void IdlePreview(benchmark::State& state, MakeWindow&& make)
{
    if (!bench::StartWxGl(state))
        return;
    test::AtSourceRoot atRoot;
    wxWindow* window = make();
    window->Show();
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state)
    {
        const double cpuBefore = ProcessSeconds();
        const auto start = std::chrono::steady_clock::now();
        wxEventLoop loop;
        wxTimer stop;
        stop.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
        stop.StartOnce(250);
        loop.Run();
        cpu += ProcessSeconds() - cpuBefore;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cpu_per_wall_second"] = wall > 0.0 ? cpu / wall : 0.0;
    window->Destroy();
    wxTheApp->ProcessIdle();
}

void LiveTrackingPreviewIdle(benchmark::State& state)
{
    static LiveTrackingParameters parameters;
    IdlePreview(state, [] {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
        frame->SetClientSize(900, 560);
        new LiveTrackingParametersPanel(frame, parameters);
        return frame;
    });
}
BENCHMARK(LiveTrackingPreviewIdle)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void SnapshotPreviewIdle(benchmark::State& state)
{
    IdlePreview(state, [] { return new CameraImportDialog(nullptr); });
}
BENCHMARK(SnapshotPreviewIdle)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
