#pragma once

#include "RVL/Graphics/PixelFormat.h"
#include "RVL/Graphics/Vector.h"

#include <cstdint>
#include <memory>

namespace qel {

class Image;
class ImageTexture;

// An off-screen render target: a colour texture and a depth renderbuffer in
// one framebuffer. Drawn into while it is the render target of the drawing
// state; read back as an Image top row first.
class Canvas
{
public:
    // Throws Error "This format of Canvas is unsupported on the system", "An
    // unknown error occured when creating a Canvas", or for a bad channel
    // count, pixel format or a size beyond the driver's limit. The render
    // target's framebuffer is bound again afterwards in every case.
    Canvas(Vector<int, 2> size, std::uint32_t channels, PixelFormat format);
    ~Canvas();

    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // 8-bit samples with the canvas's channel count, even for float canvases.
    // Drawing must have been flushed first.
    Image GetImage() const;

    const std::shared_ptr<ImageTexture>& GetTexture() const { return m_texture; }
    std::uint32_t GetFramebuffer() const { return m_framebuffer; }
    Vector<int, 2> GetSize() const { return m_size; }
    std::uint32_t GetChannels() const { return m_channels; }

private:
    std::shared_ptr<ImageTexture> m_texture;
    std::uint32_t m_framebuffer = 0;
    std::uint32_t m_depthBuffer = 0;
    Vector<int, 2> m_size;
    std::uint32_t m_channels = 0;
};

} // namespace qel
