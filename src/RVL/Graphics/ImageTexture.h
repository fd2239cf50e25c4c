#pragma once

#include "RVL/Graphics/PixelFormat.h"
#include "RVL/Graphics/Vector.h"

#include <cstdint>

namespace qel {

class Image;

// A two-dimensional texture of 1 to 4 channels of 8-bit or float samples
// with immutable single-level storage. Row 0 of uploaded data is texture
// row v = 0, the top of a drawn quad, so images go up top row first.
// Every operation binds the texture on unit 1, the working unit: the units
// used for drawing (0, and 2 and up) are left as they are.
class ImageTexture
{
public:
    // Throws Error "bad image format", "bad image channel count: expected
    // 1-4", or one naming the size and the driver's limit when the picture
    // is larger than the driver can hold.
    ImageTexture(const Image& image, bool generateMipmaps);
    // Contents undefined until written. Throws Error for a bad channel count
    // or pixel format and for sizes beyond the driver's limit.
    ImageTexture(std::uint32_t width, std::uint32_t height, std::uint32_t channels, PixelFormat format);
    ~ImageTexture();

    ImageTexture(const ImageTexture&) = delete;
    ImageTexture& operator=(const ImageTexture&) = delete;

    // Writes width x height tightly packed pixels at (x, y); their channel
    // count and format may differ from the texture's (the driver converts).
    void UpdateRegion(const void* data, int x, int y, int width, int height, int channels,
                      PixelFormat format) const;
    // Every texel to the colour (8-bit: components x 255, truncated).
    void Fill(Vector<float, 4> colour);
    void GenerateMipmaps();
    // 0 nearest, 1 linear, for minification and magnification.
    void SetFilter(int minFilter, int magFilter);
    // Sources per output channel: 0 red, 1 green, 2 blue, 3 alpha, 4 zero,
    // 5 one.
    void SetSwizzle(int red, int green, int blue, int alpha);
    // 1 clamps to the edge, anything else repeats.
    void SetWrap(int mode);

    Vector<int, 2> GetSize() const { return m_size; }
    int GetWidth() const { return m_size.x; }
    int GetHeight() const { return m_size.y; }
    std::uint32_t GetHandle() const { return m_texture; }
    PixelFormat GetPixelFormat() const { return m_pixelFormat; }
    std::uint32_t GetChannels() const { return m_channels; }

private:
    friend class Canvas;
    // Takes over a texture name made elsewhere (a canvas's colour buffer).
    ImageTexture(std::uint32_t texture, Vector<int, 2> size, std::uint32_t channels, PixelFormat format);

    void Bind() const;

    std::uint32_t m_texture = 0;
    Vector<int, 2> m_size;
    PixelFormat m_pixelFormat = PixelFormat::UInt8;
    std::uint32_t m_glFormat = 0;
    std::uint32_t m_glType = 0;
    std::uint32_t m_channels = 0;
};

} // namespace qel
