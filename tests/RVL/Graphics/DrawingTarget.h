#pragma once

#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Image/Image.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>

namespace qel::test {

using Rgba = std::array<int, 4>;

inline Rgba PixelAt(const Image& image, int x, int y)
{
    const std::uint8_t* p = image.GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline ::testing::AssertionResult PixelNear(const Image& image, int x, int y, Rgba expected, int tolerance = 1)
{
    const Rgba actual = PixelAt(image, x, y);
    for (int i = 0; i < 4; ++i)
        if (actual[i] < expected[i] - tolerance || actual[i] > expected[i] + tolerance)
            return ::testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") is (" << actual[0] << ", " << actual[1] << ", " << actual[2]
                   << ", " << actual[3] << "), expected (" << expected[0] << ", " << expected[1] << ", "
                   << expected[2] << ", " << expected[3] << ")";
    return ::testing::AssertionSuccess();
}

// Drawing through the drawing state into an off-screen canvas, as a window
// copying its picture does: target, viewport and y-down pixel projection,
// an opaque black background; Finish flushes into the canvas and reads it.
class DrawingTest : public GlTest
{
protected:
    void Begin(int width, int height)
    {
        m_canvas = std::make_shared<Canvas>(Vector<int, 2>{width, height}, 4, PixelFormat::UInt8);
        Graphics::SetRenderTarget(m_canvas);
        Graphics::SetViewport(0, 0, width, height);
        Graphics::SetOrtho2D({static_cast<float>(width), static_cast<float>(height)});
        Graphics::Clear(0, 0, 0, 255);
    }

    Image Finish()
    {
        Graphics::ResetRenderTarget();
        return m_canvas->GetImage();
    }

    std::shared_ptr<Canvas> m_canvas;
};

} // namespace qel::test
