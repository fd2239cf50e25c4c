/*
 * Builds an off-screen framebuffer from a colour texture and a depth renderbuffer, and reads its
 * pixels back into an Image. Construction, reading and destruction all need the OpenGL context to
 * be current. Creating and reading bind the canvas's framebuffer for a short time, then bind that
 * of the current render target again. Other state they touch, such as the active texture unit and
 * the pixel packing, stays changed.
 */
#include "RVL/Graphics/Canvas.h"

#include "RVL/Base/Error.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/TextureFormats.h"
#include "RVL/Image/Image.h"

namespace qel {

namespace {

GLuint RenderTargetFramebuffer()
{
    const auto target = Graphics::GetRenderTarget();
    // Framebuffer 0 is the default one, used when no canvas is the target.
    return target ? target->GetFramebuffer() : 0;
}

} // namespace

Canvas::Canvas(Vector<int, 2> size, std::uint32_t channels, PixelFormat format) : m_size(size), m_channels(channels)
{
    const auto glFormat = detail::ChannelFormat(channels);
    const auto type = detail::SampleType(format);
    // Thrown before any OpenGL object exists, so there is nothing to release.
    if (!glFormat || !type)
        throw Error();
    detail::CheckTextureSize(size.x, size.y);

    glActiveTexture(GL_TEXTURE1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Owned from here on, so that a failure below deletes it.
    m_texture.reset(new ImageTexture(texture, size, channels, format));
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(*glFormat), size.x, size.y, 0, *glFormat, *type, nullptr);
    // The default minifying filter expects mipmaps; without this line the texture, which has only
    // level 0, would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    glGenRenderbuffers(1, &m_depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, size.x, size.y);

    const GLuint previous = RenderTargetFramebuffer();
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    // Asks about the framebuffer bound now, so it must come before the previous one is bound
    // again.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, previous);

    if (status == GL_FRAMEBUFFER_COMPLETE)
        return;
    // A constructor that throws gets no destructor call, so these two are deleted by hand;
    // m_texture releases the texture itself.
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteRenderbuffers(1, &m_depthBuffer);
    if (status == GL_FRAMEBUFFER_UNSUPPORTED)
        throw Error("This format of Canvas is unsupported on the system");
    throw Error("An unknown error occured when creating a Canvas");
}

Canvas::~Canvas()
{
    // The colour texture is left to its shared pointer, as holders of GetTexture's result may
    // outlive the canvas.
    if (m_depthBuffer != 0)
        glDeleteRenderbuffers(1, &m_depthBuffer);
    if (m_framebuffer != 0)
        glDeleteFramebuffers(1, &m_framebuffer);
}

Image Canvas::GetImage() const
{
    const GLuint previous = RenderTargetFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glPixelStorei(GL_PACK_ROW_LENGTH, m_size.x);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, m_size.y);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_IMAGES, 0);
    // Packs rows without padding: 5 pixels of 3 channels take 15 bytes, which the default
    // alignment of 4 would stretch to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    Image image(m_size.x, m_size.y, static_cast<std::int32_t>(m_channels), Image::kUnsigned8);
    const auto glFormat = detail::ChannelFormat(m_channels);
    if (!glFormat)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, previous);
        throw Error("invalid channel count when exporting image");
    }
    glReadPixels(0, 0, m_size.x, m_size.y, *glFormat, GL_UNSIGNED_BYTE, image.GetData());
    glBindFramebuffer(GL_FRAMEBUFFER, previous);
    // OpenGL delivers the bottom row first.
    image.FlipVertically();
    return image;
}

} // namespace qel
