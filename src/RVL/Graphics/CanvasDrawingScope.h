#pragma once

#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/Matrix4.h"
#include "RVL/Graphics/Vector.h"

#include <array>
#include <cstddef>
#include <memory>

namespace qel {

class Canvas;
class ImageTexture;
class Shader;

// Draws into an off-screen canvas from the middle of someone else's drawing
// without leaving a trace in it, so that what is drawn does not depend on
// which window happens to be painting. While the scope lives the canvas is
// the render target and the state is that of a new frame: the viewport over
// the whole canvas, no scissor, no depth test, alpha blending, the default
// shader and the identity model transform (on a level of its own). When it
// goes, also by an exception, the caller's render target, viewport, scissor
// test and box, depth test with its function and mask, blend mode, shader
// with its main image, projection, colour and model transform come back.
// GUI thread, with the application's context current.
class CanvasDrawingScope
{
public:
    explicit CanvasDrawingScope(std::shared_ptr<Canvas> canvas);
    ~CanvasDrawingScope();

    CanvasDrawingScope(const CanvasDrawingScope&) = delete;
    CanvasDrawingScope& operator=(const CanvasDrawingScope&) = delete;

private:
    void Restore();

    std::shared_ptr<Canvas> m_target;
    std::array<int, 4> m_viewport{};
    bool m_scissorTest = false;
    std::array<int, 4> m_scissorBox{};
    bool m_depthTest = false;
    int m_depthFunction = 0;
    bool m_depthMask = true;
    BlendMode m_blendMode = BlendMode::Alpha;
    std::shared_ptr<Shader> m_shader;
    std::shared_ptr<ImageTexture> m_mainImage;
    Matrix4 m_projection;
    Vector<float, 4> m_colour;
    std::size_t m_transformDepth = 0;
};

} // namespace qel
