#pragma once

#include "RVL/Graphics/Vector.h"

#include <wx/glcanvas.h>

#include <chrono>

namespace qel {

// Base of an OpenGL window whose whole content a subclass draws in OnRender.
// On each paint the shared context is made current on the window and the
// viewport covers it; the batch is flushed afterwards and the buffers are
// swapped only when OnRender asks for it, so a subclass that draws nothing
// leaves the previous picture on screen. GUI thread only.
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

    Vector<float, 2> GetClientSizeF() const;

private:
    void OnPaint(wxPaintEvent& event);

    std::chrono::steady_clock::time_point m_lastPaint;
    // The size of the last frame drawn on the screen; none yet.
    wxSize m_frameSize{0, 0};
};

} // namespace qel
