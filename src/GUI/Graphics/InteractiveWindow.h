#pragma once

#include "RVL/Graphics/ElementTree.h"
#include "RVL/Graphics/Vector.h"

#include <boost/signals2/signal.hpp>

#include <wx/glcanvas.h>

namespace qel {

class IEntity;
class Image;

// The OpenGL window that hosts plot entities: a tree of sizers divides the
// window among them, a vertical gradient lies behind them, mouse input is
// routed to them, and owners can draw on top of them from the rendered
// signal. F9 shows the layout. The window owns the entities added to it.
// The tree is laid out and drawn in the framebuffer's pixels, at the
// framebuffer's scale, and mouse positions are mapped onto them
// (FramebufferPixels.h), so that the picture fills the window and looks the
// same on a high-density screen. GUI thread only; it draws with the
// application's shared context.
class InteractiveWindow : public wxGLCanvas
{
public:
    using Object = ElementTree::Object;
    using Sizer = ElementTree::Sizer;

    explicit InteractiveWindow(wxWindow* parent);
    ~InteractiveWindow() override;

    // Takes ownership; a null entity is ignored. The entity's redraw signal
    // asks this window to repaint.
    void AddElement(IEntity* entity, float proportion, float minimum);
    // Appends a horizontal sizer to the current one and makes it current.
    void PushHorizontalSizer(float proportion, float minimum, float spacing);
    void PopSizer();
    // Draws `callback` over the rectangle the layout gives it, in tree order.
    void AddDrawCallback(ElementTree::DrawCallback callback, float proportion, float minimum);

    void SetBackgroundTop(Vector<float, 4> colour);
    void SetBackgroundBottom(Vector<float, 4> colour);

    // The window's picture at `size` pixels (a negative component takes the
    // framebuffer's), laid out and drawn off screen at `scale` pixels per
    // logical pixel with three 8-bit channels; the rendered signal fires for
    // it as for the screen. A picture whose look must not depend on the
    // desktop (a report's) takes 1; a copy of what the screen shows takes
    // the framebuffer's scale. Throws Error when the canvas cannot be made,
    // or when no OpenGL context is available.
    Image RenderToImage(Vector<int, 2> size, float scale);
    // A copy of what the window shows: RenderToImage at the framebuffer's
    // scale, then the picture onto the clipboard. Throws Error when the
    // clipboard cannot take it.
    void CopyImageToClipboard(Vector<int, 2> size);

    const ElementTree& GetTree() const { return m_tree; }
    bool IsDebugView() const { return m_debug; }
    bool IsLayoutDirty() const { return m_layoutDirty; }

    // After every drawing of the tree, with the drawing state still set up
    // and before the batch is flushed: what slots batch lands on top, at the
    // scale (pixels per logical pixel) of that drawing, which is not the
    // screen's for a picture.
    boost::signals2::signal<void(float scale)> renderedSignal;

private:
    void Render(Vector<float, 2> size, float scale);
    bool MakeContextCurrent();

    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnMouseMoved(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMouseReleased(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

    ElementTree m_tree;
    Vector<float, 4> m_backgroundTop{0.2f, 0.2f, 0.2f, 1.0f};
    Vector<float, 4> m_backgroundBottom{0.1f, 0.1f, 0.1f, 1.0f};
    Vector<float, 2> m_lastSize{0.0f, 0.0f};
    float m_lastScale = 1.0f;
    // The framebuffer size of the last frame drawn on the screen; none yet.
    wxSize m_frameSize{0, 0};
    bool m_debug = false;
    bool m_layoutDirty = true;
};

} // namespace qel
