/*
 * Hosts an element tree in an OpenGL canvas. Changes to the tree and size events only mark the
 * layout as stale; Render, which both OnPaint and RenderToImage go through, lays the tree out when
 * it is marked or when the size or scale differs from the last drawing. Both callers must set up
 * the target, viewport, projection and line width first, since Render only draws the background,
 * the tree and what the signal's slots add, then flushes. Mouse positions reach the tree in the
 * same framebuffer pixels as the layout.
 */
#include "GUI/Graphics/InteractiveWindow.h"

#include "GUI/Graphics/FramebufferPixels.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "RVL/Base/Error.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Image/Image.h"
#include "RVL/System/Clipboard.h"

#include <wx/dcclient.h>

#include <memory>

namespace qel {

namespace {

// A NaN component counts as a change, so that a NaN size is never kept.
bool SameSize(Vector<float, 2> a, Vector<float, 2> b)
{
    return a.x == b.x && a.y == b.y;
}

// Puts the window's framebuffer back even when drawing into a picture
// fails, so that the next paint reaches the screen.
struct RenderTargetScope
{
    explicit RenderTargetScope(std::shared_ptr<Canvas> canvas) { Graphics::SetRenderTarget(std::move(canvas)); }
    ~RenderTargetScope() { Graphics::ResetRenderTarget(); }
    RenderTargetScope(const RenderTargetScope&) = delete;
    RenderTargetScope& operator=(const RenderTargetScope&) = delete;
};

} // namespace

InteractiveWindow::InteractiveWindow(wxWindow* parent)
    : wxGLCanvas(parent, SharedGLContext::GetGLAttributes(), wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
                 "GLCanvas", wxNullPalette)
{
    MakeContextCurrent();
    // The paint handler covers the whole window, so the toolkit must not erase it first, which
    // would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_SIZE, &InteractiveWindow::OnSize, this);
    Bind(wxEVT_PAINT, &InteractiveWindow::OnPaint, this);
    Bind(wxEVT_KEY_DOWN, &InteractiveWindow::OnKeyDown, this);
    Bind(wxEVT_LEFT_DOWN, &InteractiveWindow::OnLeftDown, this);
    Bind(wxEVT_MOTION, &InteractiveWindow::OnMouseMoved, this);
    Bind(wxEVT_LEFT_UP, &InteractiveWindow::OnMouseReleased, this);
    Bind(wxEVT_LEAVE_WINDOW, &InteractiveWindow::OnLeaveWindow, this);
    Bind(wxEVT_MOUSEWHEEL, &InteractiveWindow::OnMouseWheel, this);
}

InteractiveWindow::~InteractiveWindow()
{
    // Entities free their OpenGL resources as they go.
    MakeContextCurrent();
}

// True does not mean that this window is bound: an unrealized window gets the hidden canvas
// instead, which is enough for drawing off screen and freeing resources.
bool InteractiveWindow::MakeContextCurrent()
{
    const SharedGLContext* shared = SharedGLContext::Get();
    return shared != nullptr && shared->MakeCurrent(*this);
}

void InteractiveWindow::AddElement(IEntity* entity, float proportion, float minimum)
{
    // Only marks the layout when the tree reports a change; the rectangles are worked out in the
    // next Render, so adding many elements costs one layout.
    if (m_tree.AddElement(entity, proportion, minimum, [this] { Refresh(false); }))
        m_layoutDirty = true;
}

void InteractiveWindow::PushHorizontalSizer(float proportion, float minimum, float spacing)
{
    if (m_tree.PushHorizontalSizer(proportion, minimum, spacing))
        m_layoutDirty = true;
}

void InteractiveWindow::PopSizer()
{
    m_tree.PopSizer();
}

void InteractiveWindow::AddDrawCallback(ElementTree::DrawCallback callback, float proportion, float minimum)
{
    if (m_tree.AddDrawCallback(std::move(callback), proportion, minimum))
        m_layoutDirty = true;
}

void InteractiveWindow::SetBackgroundTop(Vector<float, 4> colour)
{
    m_backgroundTop = colour;
    Refresh();
}

void InteractiveWindow::SetBackgroundBottom(Vector<float, 4> colour)
{
    m_backgroundBottom = colour;
    Refresh();
}

void InteractiveWindow::Render(Vector<float, 2> size, float scale)
{
    // The last size and scale are shared by screen and pictures. After an 800 x 600 picture from a
    // 1000 x 500 window, the next paint finds a different size and lays the tree out again;
    // otherwise the screen would keep the picture's rectangles.
    if (!SameSize(size, m_lastSize) || scale != m_lastScale)
    {
        m_lastSize = size;
        m_lastScale = scale;
        m_layoutDirty = true;
    }
    if (m_layoutDirty)
    {
        m_tree.Layout(m_lastSize, m_lastScale);
        m_layoutDirty = false;
    }
    MakeContextCurrent();
    if (m_debug)
    {
        Graphics::FillRectGradient({0.0f, 0.0f}, size, {0.5f, 0.5f, 0.5f, 1.0f}, {0.2f, 0.2f, 0.2f, 1.0f});
        m_tree.DrawLayoutDebug();
    }
    else
    {
        Graphics::FillRectGradient({0.0f, 0.0f}, size, m_backgroundTop, m_backgroundBottom);
    }
    m_tree.Draw();
    renderedSignal(scale);
    Graphics::Flush();
}

Image InteractiveWindow::RenderToImage(Vector<int, 2> size, float scale)
{
    const wxSize framebuffer = FramebufferSize(*this);
    // Each component is replaced on its own: {-1, 300} with a framebuffer of 1200 x 800 becomes
    // 1200 x 300. Zero is not replaced.
    if (size.x < 0)
        size.x = framebuffer.x;
    if (size.y < 0)
        size.y = framebuffer.y;
    if (!MakeContextCurrent())
        throw Error("No OpenGL context is available to draw the picture.");

    const auto canvas = std::make_shared<Canvas>(size, 3, PixelFormat::UInt8);
    {
        RenderTargetScope target(canvas);
        Graphics::SetViewport(0, 0, size.x, size.y);
        // A picture can be asked for between paints and does not go through BeginFrame, so the
        // shader, transform, scissor and blend mode left by earlier drawing are replaced here.
        Graphics::UseShader(nullptr);
        Graphics::ResetTransform();
        Graphics::ClearScissor();
        Graphics::SetBlendMode(BlendMode::Alpha);
        Graphics::SetLineWidth(scale);
        const Vector<float, 2> sizeF{static_cast<float>(size.x), static_cast<float>(size.y)};
        Graphics::SetOrtho2D(sizeF);
        Render(sizeF, scale);
    }
    // Render has flushed the batch by now, so the picture is complete. The local pointer keeps the
    // canvas alive after the scope has put the window's framebuffer back.
    return canvas->GetImage();
}

void InteractiveWindow::CopyImageToClipboard(Vector<int, 2> size)
{
    // Drawn as the window draws: a picture of the window's own size is what
    // the screen shows.
    Clipboard::SetImage(RenderToImage(size, FramebufferScale(*this)));
}

void InteractiveWindow::OnSize(wxSizeEvent&)
{
    // The layout waits for Render, so several size events before a paint cost only one.
    m_layoutDirty = true;
}

void InteractiveWindow::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const SharedGLContext* shared = SharedGLContext::Get();
    const wxSize framebuffer = FramebufferSize(*this);
    if (shared == nullptr || !shared->MakeCurrentForFrame(*this, framebuffer != m_frameSize))
        return;
    // Follows the window's own drawable only; RenderToImage leaves it alone, though it does change
    // m_lastSize.
    m_frameSize = framebuffer;
    const float scale = FramebufferScale(*this);
    const Vector<float, 2> size{static_cast<float>(framebuffer.x), static_cast<float>(framebuffer.y)};
    Graphics::SetViewport(0, 0, framebuffer.x, framebuffer.y);
    Graphics::BeginFrame();
    Graphics::SetLineWidth(scale);
    Graphics::SetOrtho2D(size);
    Render(size, scale);
    SwapBuffers();
}

void InteractiveWindow::OnKeyDown(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_F9)
    {
        m_debug = !m_debug;
        Refresh();
        return;
    }
    // F9 is used up above; other keys go on to the toolkit's further handling.
    event.Skip();
}

void InteractiveWindow::OnMouseMoved(wxMouseEvent& event)
{
    event.Skip();
    m_tree.MouseMoved(ToFramebuffer(*this, event.GetPosition()));
}

void InteractiveWindow::OnLeftDown(wxMouseEvent& event)
{
    // Skipped so that the toolkit's default handling of a press still runs, which can give the
    // window the keyboard focus that F9 needs.
    event.Skip();
    // No position is passed here, so the tree has to go by the last MouseMoved.
    m_tree.LeftDown();
}

void InteractiveWindow::OnMouseReleased(wxMouseEvent& event)
{
    event.Skip();
    m_tree.MouseReleased();
}

void InteractiveWindow::OnLeaveWindow(wxMouseEvent& event)
{
    // Leaving counts as a release, so the tree is not left with a pressed button when the real
    // release happens outside the window.
    OnMouseReleased(event);
}

void InteractiveWindow::OnMouseWheel(wxMouseEvent& event)
{
    event.Skip();
    // Smooth scrolling and touchpads send events without a whole step;
    // taken as steps they would zoom on every touch of the pad.
    const int rotation = event.GetWheelRotation();
    if (rotation == 0 || event.GetWheelDelta() == 0)
        return;
    const float magnitude = static_cast<float>(event.GetWheelDelta()) / 120.0f;
    const float amount = rotation > 0 ? magnitude : -magnitude;
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
        m_tree.MouseWheel({amount, 0.0f});
    else
        m_tree.MouseWheel({0.0f, amount});
}

} // namespace qel
