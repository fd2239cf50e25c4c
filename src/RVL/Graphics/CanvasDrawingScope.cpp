/*
 * Redirects drawing to a canvas for the lifetime of one object, then puts the earlier drawing
 * state back. The constructor records that state, partly from Graphics and partly from OpenGL
 * itself, before it sets plain values for the canvas. Restore undoes this, from the destructor or
 * when the setup throws. Batched drawing is flushed before each switch of target, so that it lands
 * on the target it was meant for. Nested scopes must end in reverse order, as each restores what
 * it found.
 */
#include "RVL/Graphics/CanvasDrawingScope.h"

#include "RVL/Base/Log.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/GraphicsState.h"

#include <exception>

namespace qel {

CanvasDrawingScope::CanvasDrawingScope(std::shared_ptr<Canvas> canvas)
    : m_target(Graphics::GetRenderTarget()),
      m_blendMode(Graphics::GetBlendMode()),
      m_shader(Graphics::GetShader()),
      m_mainImage(Graphics::GetMainImage()),
      m_projection(Graphics::GetProjection()),
      m_colour(Graphics::GetColor()),
      m_transformDepth(Graphics::GetTransformDepth())
{
    // What the caller batched belongs to its own target and state.
    Graphics::Flush();
    glGetIntegerv(GL_VIEWPORT, m_viewport.data());
    m_scissorTest = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    glGetIntegerv(GL_SCISSOR_BOX, m_scissorBox.data());
    m_depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    GLint function = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    m_depthFunction = function;
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    m_depthMask = mask == GL_TRUE;
    try {
        // Read before the pointer is moved away in the next line.
        const Vector<int, 2> size = canvas->GetSize();
        Graphics::SetRenderTarget(std::move(canvas));
        Graphics::SetViewport(0, 0, size.x, size.y);
        Graphics::ClearScissor();
        Graphics::SetDepthTest(false);
        Graphics::SetBlendMode(BlendMode::Alpha);
        Graphics::UseShader(nullptr);
        // Keeps the caller's transform on the stack beneath the identity set next; Restore gets it
        // back by popping.
        Graphics::Push();
        Graphics::SetTransform(Matrix4::Identity());
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the state is put back
        // here.
        Restore();
        throw;
    }
}

CanvasDrawingScope::~CanvasDrawingScope()
{
    // An exception leaving a destructor would end the program, so it is logged instead.
    try {
        Restore();
    } catch (const std::exception& e) {
        LogError("The drawing state could not be restored after drawing off screen: {}", e.what());
    }
}

void CanvasDrawingScope::Restore()
{
    // Must run while the canvas is still the target, or the last batch would be drawn into the
    // caller's.
    Graphics::Flush();
    Graphics::SetRenderTarget(m_target);
    Graphics::SetViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    // Back as they were in the window's own coordinates: SetScissor would
    // convert them once more.
    glScissor(m_scissorBox[0], m_scissorBox[1], m_scissorBox[2], m_scissorBox[3]);
    if (m_scissorTest)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
    if (m_depthTest)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(static_cast<GLenum>(m_depthFunction));
    glDepthMask(m_depthMask ? GL_TRUE : GL_FALSE);
    Graphics::SetBlendMode(m_blendMode);
    Graphics::UseShader(m_shader);
    Graphics::SetMainImage(m_mainImage);
    Graphics::SetProjection(m_projection);
    Graphics::SetColorV(m_colour);
    const std::size_t depth = Graphics::GetTransformDepth();
    // Goes by the recorded depth, since setup may have failed before its Push and drawing may have
    // left pushes open: with 2 recorded and 4 now, two are popped.
    if (depth > m_transformDepth && m_transformDepth > 0)
        Graphics::Pop(static_cast<int>(depth - m_transformDepth));
}

} // namespace qel
