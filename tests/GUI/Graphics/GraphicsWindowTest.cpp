// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include "GUI/Graphics/GraphicsWindow.h"
#include "GlWindowTest.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Image/Image.h"

#include <gtest/gtest.h>

#include <wx/sizer.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

// Batched drawing reaches the driver only through glDrawElements: counting
// its calls shows whether a paint flushed the batch.
int elementDraws = 0;

void CountElementDraws()
{
    static decltype(glad_glDrawElements) original = nullptr;
    if (original != nullptr)
        return;
    original = glad_glDrawElements;
    glad_glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
        ++elementDraws;
        original(mode, count, type, indices);
    };
}

// Batches a rectangle in every render and reports what it was given.
class ProbeWindow : public GraphicsWindow
{
public:
    ProbeWindow(wxWindow* parent, bool swap) : GraphicsWindow(parent), m_swap(swap) {}

    bool SwapBuffers() override
    {
        ++swaps;
        return GraphicsWindow::SwapBuffers();
    }

    std::vector<double> elapsed;
    std::array<GLint, 4> viewport{};
    int swaps = 0;
    int drawsInRender = 0;

protected:
    bool OnRender(double seconds) override
    {
        elapsed.push_back(seconds);
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        Graphics::BeginFrame();
        Graphics::SetOrtho2D(GetFramebufferSizeF());
        Graphics::SetColor(0.0f, 1.0f, 0.0f, 1.0f);
        const int before = elementDraws;
        Graphics::FillRect({0, 0}, GetFramebufferSizeF());
        drawsInRender = elementDraws - before;
        return m_swap;
    }

private:
    bool m_swap;
};

// Does not override OnRender: the base draws nothing and never swaps.
class PlainWindow : public GraphicsWindow
{
public:
    using GraphicsWindow::GraphicsWindow;
    bool SwapBuffers() override
    {
        ++swaps;
        return GraphicsWindow::SwapBuffers();
    }
    int swaps = 0;
};

class GraphicsWindowTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            CountElementDraws();
    }
};

TEST_F(GraphicsWindowTest, RenderThatDeclinesTheSwapIsStillFlushedAndNeverSwapped)
{
    auto* window = new ProbeWindow(Frame(320, 240), false);
    const int drawsBefore = elementDraws;
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return window->elapsed.size() >= 1; }));
    window->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return window->elapsed.size() >= 2; }));

    EXPECT_EQ(window->drawsInRender, 0) << "the rectangle waits in the batch while OnRender runs";
    EXPECT_GE(elementDraws - drawsBefore, 2) << "every paint flushes the batch after OnRender";
    EXPECT_EQ(window->swaps, 0);
}

TEST_F(GraphicsWindowTest, RenderThatAsksForTheSwapSwapsOncePerPaintOverTheWholeWindow)
{
    auto* window = new ProbeWindow(Frame(320, 240), true);
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return window->elapsed.size() >= 1; }));
    EXPECT_EQ(window->swaps, static_cast<int>(window->elapsed.size()));
    // The framebuffer has the screen's pixels, Scale times the window's.
    const wxSize size = window->GetSize() * Scale(*window);
    EXPECT_EQ(window->viewport, (std::array<GLint, 4>{0, 0, size.x, size.y}));
}

TEST_F(GraphicsWindowTest, FirstPaintGetsTheTimeSinceConstructionAndLaterOnesTheTimeBetweenPaints)
{
    const auto beforeConstruction = Clock::now();
    auto* window = new ProbeWindow(Frame(320, 240), true);
    const auto afterConstruction = Clock::now();
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return window->elapsed.size() >= 1; }));
    const auto afterFirst = Clock::now();
    window->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return window->elapsed.size() >= 2; }));
    const auto afterSecond = Clock::now();

    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    EXPECT_GT(window->elapsed[0], 0.0);
    EXPECT_LE(window->elapsed[0], seconds(afterFirst - beforeConstruction));
    EXPECT_GT(window->elapsed[1], 0.0);
    EXPECT_LE(window->elapsed[1], seconds(afterSecond - afterConstruction));
}

// A window made while the toolkit has it at 1 x 1, in the place of one of
// the same size, is first painted at that size; its pictures must reach the
// screen whole without a later paint to mend them.
TEST_F(GraphicsWindowTest, WindowThatReplacesAnotherShowsItsWholePictureOnTheScreen)
{
    GraphicsWindow* window = new ProbeWindow(Frame(320, 240), true);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(window, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    for (int replacement = 1; replacement <= 3; ++replacement)
    {
        SCOPED_TRACE("replacement " + std::to_string(replacement));
        frame->Freeze();
        window->Destroy();
        auto* probe = new ProbeWindow(frame, true);
        window = probe;
        sizer->Add(window, 1, wxEXPAND);
        frame->Layout();
        frame->Thaw();
        ASSERT_TRUE(PumpUntil([&] { return !probe->elapsed.empty(); })) << "the new window was never painted";

        // Places in the window's (logical) pixels, read in the screen's.
        const int s = Scale(*window);
        Image shot;
        const auto green = [&](int x, int y) {
            const std::uint8_t* pixel = shot.GetData() + (static_cast<std::size_t>(y) * shot.GetWidth() + x) * 3;
            return pixel[0] < 8 && pixel[1] > 247 && pixel[2] < 8;
        };
        EXPECT_TRUE(PumpUntil(
            [&] {
                shot = ScreenPicture(*window);
                return green(2 * s, 2 * s) && green(160 * s, 120 * s) && green(320 * s - 3, 240 * s - 3);
            },
            std::chrono::seconds(20)))
            << "the window's rectangle is not on the screen";
    }
}

TEST_F(GraphicsWindowTest, WindowWithoutItsOwnRenderNeverSwaps)
{
    auto* window = new PlainWindow(Frame(200, 100));
    int paints = 0;
    window->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return paints >= 1; }));
    window->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return paints >= 2; }));
    EXPECT_EQ(window->swaps, 0);
}

} // namespace
} // namespace qel
