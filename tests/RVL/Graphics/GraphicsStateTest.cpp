/*
 * Checks the state that Graphics keeps between draw calls: the batch of pending quads or lines,
 * the transform stack, colour, blend mode, scissor, projection, shader and render target. Most
 * tests call Begin with a size in pixels, draw through the static Graphics functions, then take
 * the picture from Finish and probe single pixels. Batching is watched by reading DrawCallCount
 * before a step and looking at the difference afterwards, so a flush shows as a growth of one.
 * This state is global and outlives a single picture, which is why tests that draw in a loop call
 * BeginFrame between rounds where they changed the blend mode, shader or target.
 */
#include "DrawingTarget.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Shader.h"
#include "support/ErrorText.h"
#include "support/GlContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace qel {
namespace {

using test::DrawCallCount;
using test::PixelNear;
using test::Rgba;
using ::testing::EndsWith;

class GraphicsStateTest : public test::DrawingTest
{
};

TEST_F(GraphicsStateTest, BatchHoldsFiveHundredTwelveQuadsAndTheNextOneStartsASecondDraw)
{
    struct Case
    {
        int quads;
        std::uint64_t draws;
    };
    for (const Case c : {Case{1, 1}, Case{512, 1}, Case{513, 2}, Case{1024, 2}, Case{1025, 3}})
    {
        SCOPED_TRACE(c.quads);
        // 33 rows are needed for the largest case: with 32 quads to a row, quad 1024 lands on (0,
        // 32), and the untouched pixel checked at the end is (1, 32).
        Begin(32, 33);
        const auto before = DrawCallCount();
        for (int i = 0; i < c.quads; ++i)
            Graphics::FillRectXYWH(static_cast<float>(i % 32), static_cast<float>(i / 32), 1, 1);
        const Image image = Finish();
        // Read after Finish, because the last, partly filled batch is only drawn there: 513 quads
        // give one draw of 512 and one of 1.
        EXPECT_EQ(DrawCallCount() - before, c.draws);
        // Every quad, the one that overflowed the batch included, is drawn.
        for (int i = 0; i < c.quads; ++i)
            ASSERT_TRUE(PixelNear(image, i % 32, i / 32, {255, 255, 255, 255})) << "quad " << i;
        EXPECT_TRUE(PixelNear(image, c.quads % 32, c.quads / 32, {0, 0, 0, 255}));
    }
}

TEST_F(GraphicsStateTest, ChangeOfPrimitiveFlushesTheBatchBeforeIt)
{
    Begin(16, 16);
    // y = 8.5 is the centre line of pixel row 8, so the line falls on that row and not between
    // two.
    const Vector<float, 2> line[2] = {{0, 8.5f}, {16, 8.5f}};
    const auto before = DrawCallCount();
    Graphics::FillRectXYWH(0, 0, 4, 4);
    EXPECT_EQ(DrawCallCount() - before, 0u);
    // A batch holds one kind of primitive, so the pending quad goes out as draw 1 and the line
    // waits. The next quad pushes the line out as draw 2, and Finish sends that quad as draw 3.
    Graphics::DrawLines(line, 2);
    EXPECT_EQ(DrawCallCount() - before, 1u);
    Graphics::FillRectXYWH(12, 12, 4, 4);
    EXPECT_EQ(DrawCallCount() - before, 2u);
    const Image image = Finish();
    EXPECT_EQ(DrawCallCount() - before, 3u);
    EXPECT_TRUE(PixelNear(image, 1, 1, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 5, 8, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 14, 14, {255, 255, 255, 255}));
}

TEST_F(GraphicsStateTest, EmptyBatchIsNeverDrawn)
{
    Begin(4, 4);
    const auto before = DrawCallCount();
    Graphics::Flush();
    // From here on the calls would flush a batch that held something. With nothing pending they
    // must not issue a draw of zero vertices.
    Graphics::Translate({1, 1});
    Graphics::SetBlendMode(BlendMode::Add);
    Graphics::UseShader(std::make_shared<Shader>(fs::ReadEntireFile(test::AssetPath("default_vert.glsl")),
                                                 fs::ReadEntireFile(test::AssetPath("default_frag.glsl"))));
    Graphics::BeginFrame();
    EXPECT_EQ(DrawCallCount() - before, 0u);
}

TEST_F(GraphicsStateTest, SettingTheCurrentValueAgainKeepsTheBatch)
{
    Begin(8, 8);
    const auto before = DrawCallCount();
    Graphics::SetColor(1, 0, 0, 1);
    Graphics::FillRectXYWH(0, 0, 4, 8);
    // Each of these setters must compare with the current value before flushing. If one flushed
    // regardless, the count below would be 1 and code that sets its state defensively would lose
    // its batching.
    Graphics::SetBlendMode(BlendMode::Alpha);
    Graphics::SetRenderTarget(m_canvas);
    Graphics::UseShader(Graphics::GetShader());
    // Null must not count as a change either while the shader from before is in use.
    Graphics::UseShader(nullptr);
    // Vertices carry their colour: a new colour needs no flush either.
    Graphics::SetColor(0, 0, 1, 1);
    Graphics::FillRectXYWH(4, 0, 4, 8);
    EXPECT_EQ(DrawCallCount() - before, 0u);
    const Image image = Finish();
    // Both halves, red on the left and blue on the right, go out in this one draw.
    EXPECT_EQ(DrawCallCount() - before, 1u);
    EXPECT_TRUE(PixelNear(image, 1, 4, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 6, 4, {0, 0, 255, 255}));
}

TEST_F(GraphicsStateTest, ChangingBlendModeTargetOrShaderDrawsWhatWasBatchedUnderTheOldOne)
{
    // Built from the same sources as the default shader but a separate object, so the flush
    // expected below depends on which object is set and not on what it contains.
    const auto otherShader = std::make_shared<Shader>(fs::ReadEntireFile(test::AssetPath("default_vert.glsl")),
                                                      fs::ReadEntireFile(test::AssetPath("default_frag.glsl")));
    const auto otherCanvas = std::make_shared<Canvas>(Vector<int, 2>{8, 8}, 4, PixelFormat::UInt8);
    const std::vector<std::function<void()>> changes = {
        [] { Graphics::SetBlendMode(BlendMode::Add); },
        [&] { Graphics::SetRenderTarget(otherCanvas); },
        [&] { Graphics::UseShader(otherShader); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        SCOPED_TRACE(i);
        Begin(8, 8);
        Graphics::FillRectXYWH(0, 0, 8, 8);
        // Taken after the quad is batched, so the single draw counted below can only be the flush
        // made by the change itself.
        const auto before = DrawCallCount();
        changes[i]();
        EXPECT_EQ(DrawCallCount() - before, 1u);
        // One of the changes moved the target away, so the canvas is set again before Finish. The
        // white pixel then proves that the quad was drawn to this canvas before the switch, not to
        // the other one after it.
        Graphics::SetRenderTarget(m_canvas);
        EXPECT_TRUE(PixelNear(Finish(), 4, 4, {255, 255, 255, 255}));
        // Drops the blend mode or shader set in this round, so that the next change again starts
        // from the defaults.
        Graphics::BeginFrame();
    }
}

TEST_F(GraphicsStateTest, PopRefusesToRemoveTheBottomTransform)
{
    Begin(4, 4);
    Graphics::Push();
    Graphics::Push();
    ASSERT_EQ(Graphics::GetTransformDepth(), 3u);
    // Depth 3 is the bottom transform plus two pushes, so 2 is the most that may be popped and 3
    // is the first count to refuse. The negative counts, down to the smallest int, must be refused
    // as well and not wrap round or push entries.
    for (const int count : {3, 4, -1, -2147483647 - 1})
    {
        SCOPED_TRACE(count);
        // Keeps something pending, so that a refused Pop which flushed before checking its count
        // would show up as a draw. The quads of all four rounds stay batched until Pop(0) below.
        Graphics::FillRectXYWH(0, 0, 1, 1);
        const auto before = DrawCallCount();
        EXPECT_THAT(test::ErrorText([count] { Graphics::Pop(count); }),
                    EndsWith("Attempted to pop more Transform objects than was pushed"));
        EXPECT_EQ(Graphics::GetTransformDepth(), 3u);
        EXPECT_EQ(DrawCallCount() - before, 0u);
    }
    // Pop(0) removes nothing but flushes, as every transform change does.
    const auto before = DrawCallCount();
    Graphics::Pop(0);
    EXPECT_EQ(Graphics::GetTransformDepth(), 3u);
    EXPECT_EQ(DrawCallCount() - before, 1u);
    Graphics::Pop(2);
    EXPECT_EQ(Graphics::GetTransformDepth(), 1u);
}

TEST_F(GraphicsStateTest, PushedTransformIsRestoredByPop)
{
    Graphics::Translate({5, 7});
    Graphics::Push();
    // Changes after Push touch only the pushed entry, so the translation underneath must come back
    // exactly, without rounding left over from undoing a rotation and a scale.
    Graphics::Rotate(1.0f);
    Graphics::Scale({3, 3});
    Graphics::Pop(1);
    EXPECT_EQ(Graphics::GetTransform(), Matrix4::Translate({5, 7, 0}));
    Graphics::ResetTransform();
    EXPECT_EQ(Graphics::GetTransform(), Matrix4::Identity());
    EXPECT_EQ(Graphics::GetTransformDepth(), 1u);
}

TEST_F(GraphicsStateTest, LaterTransformAppliesAfterEarlierOne)
{
    Graphics::Translate({10, 0});
    Graphics::Scale({2, 2});
    // Translation first and scale second gives (1 + 10) * 2 = 22. The opposite order would give 1
    // * 2 + 10 = 12.
    const auto p = Matrix4::TransformPoint(Graphics::GetTransform(), {1, 0});
    EXPECT_FLOAT_EQ(p.x, 22.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);

    // The same on pixels: a 1 x 1 square at (1, 0) lands on (22, 0)-(24, 2).
    Graphics::ResetTransform();
    Begin(32, 4);
    Graphics::Translate({10, 0});
    Graphics::Scale({2, 2});
    Graphics::FillRectXYWH(1, 0, 1, 1);
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, 22, 1, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 23, 1, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 21, 1, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 24, 1, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 11, 1, {0, 0, 0, 255}));
}

TEST_F(GraphicsStateTest, ColourBytesAreTruncatedAndHeldToTheirRange)
{
    struct Case
    {
        float value;
        int byte;
    };
    // 0.5 * 255 = 127.5 and 0.999 * 255 = 254.7 tell truncation from rounding, which would give
    // 128 and 255. The last three values lie outside the range: 1.5 is held at 255, while -0.25
    // and NaN become 0.
    for (const Case c : {Case{0.5f, 127}, Case{1.0f, 255}, Case{0.0f, 0}, Case{0.999f, 254}, Case{1.5f, 255},
                         Case{-0.25f, 0}, Case{NAN, 0}})
    {
        SCOPED_TRACE(c.value);
        Graphics::SetColor(c.value, c.value, c.value, 1.0f);
        const auto bytes = Graphics::GetColorBytes();
        EXPECT_EQ(bytes.x, c.byte);
        EXPECT_EQ(bytes.z, c.byte);
        EXPECT_EQ(bytes.w, 255);
    }
    Graphics::SetColorV({0.25f, 0.5f, 0.75f, 1.0f});
    // The colour is also kept as floats: 0.5 comes back exactly, which it could not if it were
    // rebuilt from the byte 127.
    const auto colour = Graphics::GetColor();
    EXPECT_EQ(colour.y, 0.5f);
    EXPECT_EQ(colour.z, 0.75f);
}

TEST_F(GraphicsStateTest, ScissorCountsFromTheTopLeft)
{
    Graphics::SetViewport(0, 0, 800, 600);
    Graphics::SetScissor({10, 20}, {100, 50});
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 10);
    // OpenGL measures the box from the bottom of the viewport, so the lower edge is 600 - 20 - 50
    // = 530.
    EXPECT_EQ(box[1], 530);
    EXPECT_EQ(box[2], 100);
    EXPECT_EQ(box[3], 50);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    Graphics::ClearScissor();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    Begin(40, 30);
    Graphics::SetScissor({10, 5}, {20, 10});
    Graphics::FillRectXYWH(0, 0, 40, 30);
    // The rectangle is still pending here, so clearing must flush it first. If the test were
    // switched off before the draw, the whole canvas would turn white. The box covers x 10 to 29
    // and y 5 to 14, and the probes sit on both sides of its edges.
    Graphics::ClearScissor();
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, 10, 5, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 29, 14, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 9, 5, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 10, 4, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 30, 14, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 29, 15, {0, 0, 0, 255}));
}

TEST_F(GraphicsStateTest, EachBlendModeCombinesSourceAndDestinationAsItShould)
{
    // Destination 0.4 grey, opaque; source (1, 0.5, 0, 0.5), stored as bytes.
    const float d = 102 / 255.0f;
    // 0.5 is stored as the truncated byte 127, so the expected values start from 127 / 255 and not
    // from one half.
    const float r = 1.0f, g = 127 / 255.0f, b = 0.0f, a = 127 / 255.0f;
    // Holds a blended value to 0 to 1 and rounds it to a byte. Red under Alpha is 127 + 102 * 128
    // / 255 = 178.2, so 178; red under Subtract is 102 - 127, below zero, so 0.
    const auto clamp = [](float v) { return static_cast<int>(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255)); };
    struct Case
    {
        BlendMode mode;
        Rgba expected;
    };
    // The alpha channel has its own arithmetic. Under Alpha the source alpha counts in full, so an
    // opaque destination stays opaque: 127 + 128 = 255. Under Add and Subtract it is multiplied by
    // itself, so Subtract leaves 255 - 127 * 127 / 255 = 191.7, stored as 192.
    const Case cases[] = {
        {BlendMode::Alpha, {clamp(r * a + d * (1 - a)), clamp(g * a + d * (1 - a)), clamp(b * a + d * (1 - a)),
                            clamp(a + 1 * (1 - a))}},
        {BlendMode::None, {clamp(r), clamp(g), clamp(b), clamp(a)}},
        {BlendMode::Add, {clamp(r * a + d), clamp(g * a + d), clamp(b * a + d), clamp(a * a + 1)}},
        {BlendMode::Subtract, {clamp(d - r * a), clamp(d - g * a), clamp(d - b * a), clamp(1 - a * a)}},
        {BlendMode::Multiply, {clamp(r * d), clamp(g * d), clamp(b * d), clamp(a * 1)}},
        // Unknown values blend as alpha does.
        {static_cast<BlendMode>(9), {clamp(r * a + d * (1 - a)), clamp(g * a + d * (1 - a)),
                                     clamp(b * a + d * (1 - a)), clamp(a + 1 * (1 - a))}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Begin(4, 4);
        Graphics::Clear(102, 102, 102, 255);
        Graphics::SetBlendMode(c.mode);
        Graphics::SetColor(1.0f, 0.5f, 0.0f, 0.5f);
        Graphics::FillRectXYWH(0, 0, 4, 4);
        EXPECT_TRUE(PixelNear(Finish(), 2, 2, c.expected, 2));
        Graphics::BeginFrame();
    }
}

TEST_F(GraphicsStateTest, NothingIsVisibleBeforeAProjectionIsSet)
{
    Begin(8, 8);
    // A zero matrix sends every vertex to the same point with w = 0, so even a rectangle far
    // larger than the canvas covers no pixel.
    Graphics::SetProjection(Matrix4::Zero());
    Graphics::FillRectXYWH(-100, -100, 200, 200);
    const Image image = Finish();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_TRUE(PixelNear(image, x, y, {0, 0, 0, 255}));
}

TEST_F(GraphicsStateTest, OrthoMapsItsCornersToTheViewportCorners)
{
    Begin(20, 10);
    // The second argument is the far corner and not a size: 100 units span 20 pixels, so the 50 by
    // 25 rectangle below covers 10 by 5 pixels.
    Graphics::SetOrtho({100, 50}, {200, 100});
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    // The world's (100, 50)-(150, 75) is the top-left quarter.
    Graphics::FillRectXYWH(100, 50, 50, 25);
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, 0, 0, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 9, 4, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 10, 4, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 9, 5, {0, 0, 0, 255}));

    Graphics::SetPerspective({20, 10}, 1.0f, {0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 0.1f, 100.0f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // The aspect ratio comes from the size passed in, 20 / 10 = 2. LookAt stands on the right of
    // the product because points go through the view first and the perspective second.
    const Matrix4 expected = Matrix4::Multiply(Matrix4::Perspective(1.0f, 2.0f, 0.1f, 100.0f),
                                               Matrix4::LookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
    EXPECT_EQ(Graphics::GetProjection(), expected);
    Graphics::SetOrtho2D({20, 10});
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(GraphicsStateTest, BeginFrameReturnsToTheWindowWithTheDefaultsOfAFrame)
{
    Begin(8, 8);
    Graphics::Translate({3, 3});
    Graphics::SetBlendMode(BlendMode::Add);
    Graphics::SetScissor({0, 0}, {2, 2});
    Graphics::UseShader(std::make_shared<Shader>(fs::ReadEntireFile(test::AssetPath("default_vert.glsl")),
                                                 fs::ReadEntireFile(test::AssetPath("default_frag.glsl"))));
    Graphics::SetColor(1, 0, 0, 1);
    // The translation by (3, 3) puts this rectangle on (0, 0)-(8, 8), the whole canvas, so only
    // the 2 by 2 scissor keeps pixel (3, 3) black.
    Graphics::FillRectXYWH(-3, -3, 8, 8);
    const Matrix4 projection = Graphics::GetProjection();

    Graphics::BeginFrame();
    EXPECT_EQ(Graphics::GetRenderTarget(), nullptr);
    EXPECT_EQ(Graphics::GetShader(), Graphics::GetDefaultShader());
    EXPECT_EQ(Graphics::GetTransform(), Matrix4::Identity());
    EXPECT_EQ(Graphics::GetBlendMode(), BlendMode::Alpha);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    // Projection and colour are not among the things reset: the matrix is the one saved above, and
    // green is still 0 from the red set earlier.
    EXPECT_EQ(Graphics::GetProjection(), projection);
    EXPECT_EQ(Graphics::GetColor().y, 0.0f);
    // Starts at -1 so that the 0 expected below, the window's framebuffer, must have come from the
    // query.
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 0);
    // What was batched for the canvas reached it, under its scissor and
    // blend mode, before the target was left.
    const Image image = m_canvas->GetImage();
    EXPECT_TRUE(PixelNear(image, 1, 1, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 3, 3, {0, 0, 0, 255}));
}

TEST_F(GraphicsStateTest, NewShaderGetsTheMainImageAndTheTransformAtItsFirstDraw)
{
    Begin(8, 8);
    Graphics::Translate({4, 0});
    const auto shader = std::make_shared<Shader>(fs::ReadEntireFile(test::AssetPath("default_vert.glsl")),
                                                 fs::ReadEntireFile(test::AssetPath("default_frag.glsl")));
    Graphics::UseShader(shader);
    EXPECT_EQ(Graphics::GetShader(), shader);
    // The white texture is assigned by UseShader itself, before anything is drawn, so untextured
    // shapes come out in their plain colour.
    EXPECT_EQ(shader->FindUniform("MainImage")->texture, Graphics::GetWhiteTexture());
    // The translation was set before this shader was in use. The rectangle reaches x 4 to 8 only
    // if the new shader is given the current transform; otherwise pixel (2, 4) would be white.
    Graphics::FillRectXYWH(0, 0, 4, 8);
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, 5, 4, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 2, 4, {0, 0, 0, 255}));
}

TEST_F(GraphicsStateTest, LineSmoothingChangeReachesLinesAlreadyBatched)
{
    Begin(8, 8);
    const Vector<float, 2> line[2] = {{0, 4.5f}, {8, 4.5f}};
    Graphics::DrawLines(line, 2);
    const auto before = DrawCallCount();
    // Smoothing applies to a whole draw call, so the pending line has to go out under the old
    // setting before it changes.
    Graphics::SetLineSmooth(false);
    EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
    EXPECT_EQ(DrawCallCount() - before, 1u);
    Graphics::SetLineSmooth(true);
    EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
    EXPECT_TRUE(PixelNear(Finish(), 3, 4, {255, 255, 255, 255}));
}

} // namespace
} // namespace qel
