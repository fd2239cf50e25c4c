// LIBS: rvl_gui_graphics rvl_testsupport_gl
// A picture of an interactive window drawn off screen at 1200 x 600, as the
// clipboard copy and reports take it, on Mesa's software rasteriser through
// the toolkit's OpenGL context on a private X server: the background, a plot
// of many small cells, a colour scale and a slot drawing on top.
#include "GUI/Graphics/InteractiveWindow.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Image/Image.h"
#include "WxGlBench.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>

#include <memory>

namespace {

using namespace qel;

// A plot of 100 x 50 cells, as a colour map draws them.
class CellPlot : public IEntity
{
public:
    void Draw() override
    {
        const float w = m_size.x / 100.0f, h = m_size.y / 50.0f;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
            {
                Graphics::SetColor(x / 100.0f, y / 50.0f, 0.5f, 1.0f);
                Graphics::FillRect({x * w, y * h}, {w, h});
            }
    }
    void OnMouseDown(int) override {}
    void OnMouseMove(const Vector<float, 2>&) override {}
    void OnMouseUp(int) override {}
    Vector<float, 2> GetPosition() override { return {}; }
    Vector<float, 2> GetSize() override { return m_size; }
    void SetPosition(const Vector<float, 2>&) override {}
    void SetSize(const Vector<float, 2>& size) override { m_size = size; }

private:
    Vector<float, 2> m_size;
};

class Scale : public CellPlot
{
public:
    void Draw() override
    {
        Graphics::FillRectGradient({0, 0}, GetSize(), {1, 0, 0, 1}, {0, 0, 1, 1});
    }
};

void RenderToImage(benchmark::State& state)
{
    if (!bench::StartWxGl(state))
        return;

    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->SetClientSize(600, 300);
    auto* window = new InteractiveWindow(frame);
    window->SetBackgroundTop({0.0f, 70 / 255.0f, 120 / 255.0f, 1.0f});
    window->SetBackgroundBottom({0.0f, 0.0f, 64 / 255.0f, 1.0f});
    window->PushHorizontalSizer(1, 0, 8);
    window->AddElement(new CellPlot, 1, 10);
    window->AddElement(new Scale, 0.01f, 48);
    window->renderedSignal.connect([](float) {
        Graphics::SetColor(1, 1, 1, 1);
        Graphics::FillRect({100, 100}, {40, 40});
    });
    frame->Show();

    for (auto _ : state)
    {
        Image image = window->RenderToImage({1200, 600}, 1);
        benchmark::DoNotOptimize(image.GetData());
    }
    state.SetItemsProcessed(state.iterations());
    frame->Destroy();
    wxTheApp->ProcessIdle();
}
BENCHMARK(RenderToImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
