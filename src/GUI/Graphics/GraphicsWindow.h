#pragma once

#include "RVL/Graphics/Vector.h"

#include <wx/glcanvas.h>

#include <chrono>

namespace qel {

// Base of an OpenGL window whose whole content a subclass draws in OnRender.
// On each paint the shared context is made current on the window, the
// viewport covers its framebuffer and lines are as wide as the framebuffer's
// scale; the batch is flushed afterwards and the buffers are swapped only
// when OnRender asks for it, so a subclass that draws nothing leaves the
// previous picture on screen. A subclass draws in framebuffer pixels
// (FramebufferPixels.h) and maps mouse positions onto them. GUI thread only.
class GraphicsWindow : public wxGLCanvas
{
public:
    explicit GraphicsWindow(wxWindow* parent);
    ~GraphicsWindow() override;

protected:
    // Seconds since the previous paint (since construction for the first);
    // returns whether the buffers are to be swapped. The subclass sets up
    // what else it needs (frame, projection). The base draws nothing.
    virtual bool OnRender(double seconds);

    Vector<float, 2> GetFramebufferSizeF() const;
    float GetFramebufferScale() const;
    Vector<float, 2> ToFramebuffer(wxPoint position) const;

private:
    void OnPaint(wxPaintEvent& event);

    std::chrono::steady_clock::time_point m_lastPaint;
    // The framebuffer size of the last frame drawn on the screen; none yet.
    wxSize m_frameSize{0, 0};
};

} // namespace qel
