#include "DrawingTarget.h"
#include "RVL/Graphics/CanvasDrawingScope.h"
#include "RVL/Graphics/GL.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qel {
namespace {

using test::PixelNear;

class CanvasDrawingScopeTest : public test::DrawingTest
{
protected:
    // An 8 x 8 canvas filled white from inside a scope.
    static Image FillInScope()
    {
        const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{8, 8}, 4, PixelFormat::UInt8);
        {
            const CanvasDrawingScope scope(canvas);
            Graphics::SetOrtho2D({8, 8});
            Graphics::Clear(0, 0, 0, 255);
            Graphics::SetColor(1, 1, 1, 1);
            Graphics::FillRectXYWH(0, 0, 8, 8);
            Graphics::Flush();
        }
        return canvas->GetImage();
    }
};

// A window mid-way through its drawing: a scissor over part of it, a
// transform of its own and its own colour. Drawn into the scope's canvas,
// none of that applies; afterwards the window draws on as before, into
// its own target, also when the drawing in the scope fails.
TEST_F(CanvasDrawingScopeTest, DrawsFromACleanStateAndGivesTheCallersStateBack)
{
    Begin(32, 32);
    Graphics::Push();
    Graphics::Translate({2, 2});
    Graphics::Scale({2, 2});
    Graphics::SetScissor({0, 0}, {16, 16});
    Graphics::SetColor(1, 0, 0, 1);
    Graphics::FillRectXYWH(0, 0, 1, 1); // batched: lands in the window at (4, 4)
    const Matrix4 transform = Graphics::GetTransform();
    const std::size_t depth = Graphics::GetTransformDepth();

    const Image inside = FillInScope();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{7, 7}, std::pair{0, 7}, std::pair{7, 0}})
        EXPECT_TRUE(PixelNear(inside, x, y, {255, 255, 255, 255}));
    EXPECT_THROW(
        {
            const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{8, 8}, 4, PixelFormat::UInt8);
            const CanvasDrawingScope scope(canvas);
            Graphics::Translate({100, 100});
            throw std::runtime_error("failed half-way");
        },
        std::runtime_error);

    EXPECT_EQ(Graphics::GetTransform(), transform);
    EXPECT_EQ(Graphics::GetTransformDepth(), depth);
    EXPECT_EQ(Graphics::GetColor(), (Vector<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(Graphics::GetRenderTarget(), m_canvas);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // The window's transform and scissor still apply: the rectangle from
    // (4, 4) to (20, 20) is cut at 16.
    Graphics::FillRectXYWH(0, 0, 8, 8);
    const Image window = Finish();
    EXPECT_TRUE(PixelNear(window, 5, 5, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(window, 15, 15, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(window, 17, 17, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(window, 2, 2, {0, 0, 0, 255}));
    Graphics::ClearScissor();
    Graphics::Pop(1);
}

// The 3-D view's depth test, with its own function, survives drawing off
// screen, where depth testing is off.
TEST_F(CanvasDrawingScopeTest, KeepsTheCallersDepthTestAndFunction)
{
    Begin(8, 8);
    Graphics::SetDepthTest(true);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    {
        const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{4, 4}, 4, PixelFormat::UInt8);
        const CanvasDrawingScope scope(canvas);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    }
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLint function = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    EXPECT_EQ(function, GL_LEQUAL);
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);
    glDepthMask(GL_TRUE);
    Graphics::SetDepthTest(false);
    Finish();
}

} // namespace
} // namespace qel
