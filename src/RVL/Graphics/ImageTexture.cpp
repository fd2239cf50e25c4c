/*
 * Creates two-dimensional OpenGL textures, uploads pixels into them and sets how they are sampled.
 * The allocating constructors look up the GL type and format and check the size first, then
 * generate a name, reserve storage and set the filters. Later operations bind the texture again
 * and change its contents or parameters in place, with uploads going through UpdateRegion. The
 * calls need the OpenGL context current, and they leave the texture bound on unit 1.
 */
#include "RVL/Graphics/ImageTexture.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Graphics/TextureFormats.h"
#include "RVL/Image/Image.h"

#include <fmt/format.h>

#include <vector>

namespace qel {

namespace {

// Describes the source memory as one gapless block of width x height pixels. This state belongs to
// the context, not to a texture, so each upload sets it again rather than rely on what an earlier
// one left.
void SetUnpackState(int width, int height)
{
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, height);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    // Rows may start at any byte. With GL's default alignment of 4, a row of five 3-channel 8-bit
    // pixels (15 bytes) would be read as 16 and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// A driver that hands out no name leaves nothing to draw into: the
// construction fails with the text that was logged.
GLuint GenerateTexture(std::string_view what, std::int64_t width, std::int64_t height, std::int64_t channels)
{
    glActiveTexture(GL_TEXTURE1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0)
    {
        const std::string text = fmt::format("{}: {} {} {}", what, width, height, channels);
        LogError(text);
        throw Error(text);
    }
    // The name stays bound on return; the constructors' storage and parameter calls act on that
    // binding.
    glBindTexture(GL_TEXTURE_2D, texture);
    return texture;
}

// Name 0 means there is nothing to delete, and without loaded entry points there is no GL function
// to call.
void DeleteTexture(GLuint texture)
{
    if (texture != 0 && Graphics::IsLoaded())
        glDeleteTextures(1, &texture);
}

} // namespace

// The initialisers copy the image's description unchecked, and the body validates it before
// anything is allocated. The cast relies on both enumerations using the same values.
ImageTexture::ImageTexture(const Image& image, bool generateMipmaps)
    : m_size(image.GetWidth(), image.GetHeight()),
      m_pixelFormat(static_cast<PixelFormat>(image.GetSampleType())),
      m_channels(static_cast<std::uint32_t>(image.GetChannels()))
{
    const auto type = detail::SampleType(m_pixelFormat);
    if (!type)
        throw Error("bad image format");
    const auto format = detail::ChannelFormat(m_channels);
    if (!format)
        throw Error("bad image channel count: expected 1-4");
    // Must come before the name is generated: a constructor that throws never runs the destructor,
    // so a name made earlier would leak.
    detail::CheckTextureSize(m_size.x, m_size.y);
    m_glType = *type;
    m_glFormat = *format;

    m_texture = GenerateTexture("graphics engine failed to generate texture from image", m_size.x, m_size.y,
                                m_channels);
    glTexStorage2D(GL_TEXTURE_2D, 1, detail::StorageFormat(m_channels, m_pixelFormat), m_size.x, m_size.y);
    // GL's default minification filter reads mipmap levels; GL_LINEAR samples level 0 alone.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    SetUnpackState(m_size.x, m_size.y);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_size.x, m_size.y, m_glFormat, m_glType, image.GetData());
    if (generateMipmaps)
        glGenerateMipmap(GL_TEXTURE_2D);
}

// Same order as the constructor from an image, but nothing is uploaded. The size check gets the
// unsigned arguments, not the converted m_size.
ImageTexture::ImageTexture(std::uint32_t width, std::uint32_t height, std::uint32_t channels, PixelFormat format)
    : m_size(static_cast<int>(width), static_cast<int>(height)), m_pixelFormat(format), m_channels(channels)
{
    const auto type = detail::SampleType(format);
    const auto glFormat = detail::ChannelFormat(channels);
    if (!type || !glFormat)
        throw Error();
    detail::CheckTextureSize(width, height);
    m_glType = *type;
    m_glFormat = *glFormat;

    m_texture = GenerateTexture("graphics engine failed to generate texture", width, height, channels);
    glTexStorage2D(GL_TEXTURE_2D, 1, detail::StorageFormat(channels, format), m_size.x, m_size.y);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Makes no GL call and does not throw for an unknown format or channel count, but stores 0 for it.
// The destructor deletes the name, so whoever made it must not delete it too.
ImageTexture::ImageTexture(std::uint32_t texture, Vector<int, 2> size, std::uint32_t channels, PixelFormat format)
    : m_texture(texture), m_size(size), m_pixelFormat(format), m_channels(channels)
{
    m_glType = detail::SampleType(format).value_or(0);
    m_glFormat = detail::ChannelFormat(channels).value_or(0);
}

ImageTexture::~ImageTexture()
{
    DeleteTexture(m_texture);
}

void ImageTexture::Bind() const
{
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_texture);
}

// Type and format describe the caller's data, not the texture. The data must hold width x height x
// channels samples, and the rectangle must lie inside the texture, else GL reports an error and
// writes nothing.
void ImageTexture::UpdateRegion(const void* data, int x, int y, int width, int height, int channels,
                                PixelFormat format) const
{
    Assert(data != nullptr, "A call to ImageTexture::UpdateRegion passed a nullptr");
    const auto type = detail::SampleType(format);
    // Zero and negative counts are refused before the conversion, which would turn -1 into
    // 4294967295.
    const auto glFormat = channels > 0 ? detail::ChannelFormat(static_cast<std::uint32_t>(channels)) : std::nullopt;
    if (!type || !glFormat)
        throw Error();
    Bind();
    SetUnpackState(width, height);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, *glFormat, *type, data);
}

// Builds a whole four-channel picture in memory and uploads it once, whatever the texture's
// channel count; the driver drops the channels it lacks. A 1024 x 1024 float texture needs 16 MiB
// for this.
void ImageTexture::Fill(Vector<float, 4> colour)
{
    const std::size_t texels = static_cast<std::size_t>(m_size.x) * static_cast<std::size_t>(m_size.y);
    if (m_pixelFormat == PixelFormat::Float32)
    {
        std::vector<float> pixels(texels * 4);
        for (std::size_t i = 0; i < texels; ++i)
            for (std::size_t c = 0; c < 4; ++c)
                pixels[i * 4 + c] = colour[c];
        UpdateRegion(pixels.data(), 0, 0, m_size.x, m_size.y, 4, m_pixelFormat);
        return;
    }
    std::uint8_t bytes[4];
    // Truncates, so 0.5 gives 127.5 and is stored as 127.
    for (std::size_t c = 0; c < 4; ++c)
        bytes[c] = static_cast<std::uint8_t>(colour[c] * 255.0f);
    std::vector<std::uint8_t> pixels(texels * 4);
    for (std::size_t i = 0; i < texels; ++i)
        for (std::size_t c = 0; c < 4; ++c)
            pixels[i * 4 + c] = bytes[c];
    UpdateRegion(pixels.data(), 0, 0, m_size.x, m_size.y, 4, m_pixelFormat);
}

void ImageTexture::GenerateMipmaps()
{
    Bind();
    glGenerateMipmap(GL_TEXTURE_2D);
}

void ImageTexture::SetFilter(int minFilter, int magFilter)
{
    Bind();
    // GL_LINEAR is GL_NEAREST + 1, so 0 and 1 select the two directly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST + minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST + magFilter);
}

void ImageTexture::SetSwizzle(int red, int green, int blue, int alpha)
{
    static constexpr GLint sources[] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE};
    // Values outside the table pass through unchanged, so a GL constant such as GL_RED also works
    // as an argument.
    const auto map = [](int v) { return v >= 0 && v < 6 ? sources[v] : static_cast<GLint>(v); };
    const GLint swizzle[4] = {map(red), map(green), map(blue), map(alpha)};
    Bind();
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

void ImageTexture::SetWrap(int mode)
{
    const GLint wrap = mode == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    Bind();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

} // namespace qel
