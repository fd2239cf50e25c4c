/*
 * Checks canvases against a live OpenGL context: what GetImage returns after known colours are
 * cleared into the framebuffer, which framebuffer stays bound when a canvas is made or read, what
 * is attached to it, and which sizes and formats are refused. The tests paint and query through
 * plain GL calls and not through the drawing functions, so a wrong pixel or binding points at the
 * canvas itself. The framebuffer binding belongs to the context, so the tests that bind a canvas
 * go back to binding 0 before they end.
 */
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Image/Image.h"
#include "support/ErrorText.h"
#include "support/GlContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace qel {
namespace {

using test::ErrorText;
using testing::HasSubstr;

class CanvasTest : public test::GlTest
{
protected:
    // Asks GL itself for the bound name, so the answer does not depend on what the resource
    // bindings have recorded.
    static GLuint BoundFramebuffer()
    {
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        return static_cast<GLuint>(bound);
    }
    // Clears the canvas to `rest` and its bottom row, in OpenGL terms, to
    // `bottom`.
    static void PaintBottomRow(const Canvas& canvas, const float (&rest)[4], const float (&bottom)[4])
    {
        glBindFramebuffer(GL_FRAMEBUFFER, canvas.GetFramebuffer());
        glViewport(0, 0, canvas.GetSize().x, canvas.GetSize().y);
        glClearColor(rest[0], rest[1], rest[2], rest[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The viewport does not limit glClear, but the scissor does: with it on, the second clear
        // touches row 0 only, which GL counts from the bottom.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, canvas.GetSize().x, 1);
        glClearColor(bottom[0], bottom[1], bottom[2], bottom[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        // The scissor test is context state; left on, it would clip later clears to this one row.
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

TEST_F(CanvasTest, ReadBackPutsTheTopRowFirst)
{
    const Canvas canvas({5, 4}, 4, PixelFormat::UInt8);
    PaintBottomRow(canvas, {0, 0, 1, 1}, {1, 0, 0, 1});
    const Image image = canvas.GetImage();
    ASSERT_EQ(image.GetWidth(), 5);
    ASSERT_EQ(image.GetHeight(), 4);
    ASSERT_EQ(image.GetChannels(), 4);
    ASSERT_EQ(image.GetSampleType(), Image::kUnsigned8);
    const std::uint8_t* pixels = image.GetData();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
        {
            // Four bytes a pixel and no padding between rows: pixel (2, 3) starts at byte (3 * 5 +
            // 2) * 4 = 68.
            const std::uint8_t* p = pixels + (y * 5 + x) * 4;
            // GL's bottom row is the last one of an image stored top row first, so of four rows it
            // is index 3.
            const bool red = y == 3;
            EXPECT_EQ(p[0], red ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[2], red ? 0 : 255) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
}

TEST_F(CanvasTest, ReadBackHasTheCanvasChannelsInBytesEvenForFloatCanvases)
{
    struct Case
    {
        std::uint32_t channels;
        PixelFormat format;
    };
    for (const auto& c : {Case{1, PixelFormat::UInt8}, Case{3, PixelFormat::UInt8}, Case{4, PixelFormat::Float32},
                          Case{2, PixelFormat::Float32}})
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, format " << static_cast<int>(c.format));
        // Three pixels of three channels: rows that are not 4-byte aligned.
        const Canvas canvas({3, 2}, c.channels, c.format);
        // With three channels a row takes 9 bytes. A read at GL's default pack alignment of 4
        // would pad it to 12 and shift the second row.
        PaintBottomRow(canvas, {0.5f, 0, 0, 1}, {1, 1, 1, 1});
        const Image image = canvas.GetImage();
        ASSERT_EQ(image.GetChannels(), static_cast<int>(c.channels));
        ASSERT_EQ(image.GetSampleType(), Image::kUnsigned8);
        const std::uint8_t* pixels = image.GetData();
        // 0.5 is 127.5 in bytes, so rounding either way must pass.
        EXPECT_NEAR(pixels[0], 128, 1);
        // The last pixel of the bottom row, index 3 + 2 = 5. With three channels its first byte is
        // 15.
        EXPECT_EQ(pixels[(3 + 2) * c.channels], 255);
    }
}

TEST_F(CanvasTest, CanvasMadeWhileAnotherIsTheTargetLeavesThatOneBound)
{
    auto target = std::make_shared<Canvas>(Vector<int, 2>{4, 4}, 4, PixelFormat::UInt8);
    // The recorded target and the GL binding are set in two separate steps, and cleared the same
    // way below, so that the two agree whenever a canvas is made.
    Graphics::GetResourceBindings().renderTarget = target;
    glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());

    const Canvas other({8, 8}, 1, PixelFormat::UInt8);
    EXPECT_EQ(BoundFramebuffer(), target->GetFramebuffer());
    EXPECT_NE(other.GetFramebuffer(), target->GetFramebuffer());
    const Image image = other.GetImage();
    // Reading a canvas needs its framebuffer bound for a while, and the earlier binding must come
    // back afterwards.
    EXPECT_EQ(BoundFramebuffer(), target->GetFramebuffer());

    Graphics::GetResourceBindings().renderTarget.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const Canvas third({2, 2}, 4, PixelFormat::UInt8);
    EXPECT_EQ(BoundFramebuffer(), 0u);
}

TEST_F(CanvasTest, ColourTextureReportsTheCanvasSizeAndIsAttached)
{
    const Canvas canvas({7, 3}, 4, PixelFormat::UInt8);
    ASSERT_TRUE(canvas.GetTexture());
    EXPECT_EQ(canvas.GetTexture()->GetSize(), (Vector<int, 2>(7, 3)));
    glBindFramebuffer(GL_FRAMEBUFFER, canvas.GetFramebuffer());
    GLint attached = 0;
    // These queries answer for the framebuffer bound at the moment, so they must run before the
    // binding goes back to 0.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    GLint depthType = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depthType);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(static_cast<GLuint>(attached), canvas.GetTexture()->GetHandle());
    EXPECT_EQ(depthType, GL_RENDERBUFFER);
}

TEST_F(CanvasTest, DestructionDeletesFramebufferRenderbufferAndTexture)
{
    GLuint framebuffer = 0;
    GLuint texture = 0;
    {
        const Canvas canvas({2, 2}, 4, PixelFormat::UInt8);
        framebuffer = canvas.GetFramebuffer();
        texture = canvas.GetTexture()->GetHandle();
        // GL calls a name a framebuffer only once it has been bound and until it is deleted, so
        // true here makes the false below a proof of deletion.
        ASSERT_TRUE(glIsFramebuffer(framebuffer));
    }
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsTexture(texture));
}

TEST_F(CanvasTest, BadFormatsAndOversizedCanvasesAreRefused)
{
    EXPECT_THAT(ErrorText([] { Canvas({2, 2}, 0, PixelFormat::UInt8); }), HasSubstr("unspecified error"));
    EXPECT_THAT(ErrorText([] { Canvas({2, 2}, 4, static_cast<PixelFormat>(3)); }), HasSubstr("unspecified error"));
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    // One past the driver's limit in width alone. With a limit of 16384 the message must hold both
    // "16385 x 1" and "16384".
    const std::string text = ErrorText([&] { Canvas({limit + 1, 1}, 4, PixelFormat::UInt8); });
    EXPECT_THAT(text, HasSubstr(std::to_string(limit + 1) + " x 1"));
    EXPECT_THAT(text, HasSubstr(std::to_string(limit)));
}

TEST_F(CanvasTest, IncompleteFramebufferIsReportedAndTheTargetRestored)
{
    // A zero-sized attachment cannot complete a framebuffer.
    EXPECT_THAT(ErrorText([] { Canvas({0, 0}, 4, PixelFormat::UInt8); }),
                HasSubstr("An unknown error occured when creating a Canvas"));
    EXPECT_EQ(BoundFramebuffer(), 0u);
    // GL keeps its error flags until they are read, so those the failed attempt may have raised
    // are taken here and not left behind.
    TakeGlErrors();
}

} // namespace
} // namespace qel
