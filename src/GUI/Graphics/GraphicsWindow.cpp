/*
 * Runs the paint cycle of an OpenGL canvas: OnPaint times the interval since the last paint, binds
 * the shared context, sets the viewport and line width, and hands over to the virtual OnRender,
 * whose result decides on the swap.
 */
#include "GUI/Graphics/GraphicsWindow.h"

#include "GUI/Graphics/FramebufferPixels.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "RVL/Graphics/Graphics.h"

#include <wx/dcclient.h>

namespace qel {

GraphicsWindow::GraphicsWindow(wxWindow* parent)
    : wxGLCanvas(parent, SharedGLContext::GetGLAttributes(), wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
                 "GLCanvas", wxNullPalette),
      m_lastPaint(std::chrono::steady_clock::now())
{
    if (const SharedGLContext* shared = SharedGLContext::Get())
        shared->MakeCurrent(*this);
    Bind(wxEVT_PAINT, &GraphicsWindow::OnPaint, this);
}

GraphicsWindow::~GraphicsWindow()
{
    // Subclasses' resources go with the context current.
    if (const SharedGLContext* shared = SharedGLContext::Get())
        shared->MakeCurrent(*this);
}

bool GraphicsWindow::OnRender(double)
{
    return false;
}

Vector<float, 2> GraphicsWindow::GetFramebufferSizeF() const
{
    return FramebufferSizeF(*this);
}

float GraphicsWindow::GetFramebufferScale() const
{
    return FramebufferScale(*this);
}

Vector<float, 2> GraphicsWindow::ToFramebuffer(wxPoint position) const
{
    // Qualified, because the member of the same name hides the free function.
    return qel::ToFramebuffer(*this, position);
}

void GraphicsWindow::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const auto now = std::chrono::steady_clock::now();
    const double seconds =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_lastPaint).count()) / 1e9;
    // Moved on before the early return below, so a paint that cannot draw still ends its interval.
    m_lastPaint = now;

    const SharedGLContext* shared = SharedGLContext::Get();
    const wxSize size = FramebufferSize(*this);
    if (shared == nullptr || !shared->MakeCurrentForFrame(*this, size != m_frameSize))
        return;
    // Kept only once the context is bound: after a failed paint a changed size still differs, so
    // the next paint asks for the resize handling again.
    m_frameSize = size;
    Graphics::SetViewport(0, 0, size.x, size.y);
    Graphics::SetLineWidth(FramebufferScale(*this));
    const bool swap = OnRender(seconds);
    Graphics::Flush();
    if (swap)
        SwapBuffers();
}

} // namespace qel
