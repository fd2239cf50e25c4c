#pragma once

#include "RVL/Graphics/Vector.h"

#include <wx/gdicmn.h>

class wxWindow;

namespace qel {

// GTK sizes windows and reports mouse positions in logical pixels and scales
// them onto the screen itself (GDK_SCALE, a 200 % desktop); an OpenGL
// window's framebuffer has the screen's physical pixels, the window's content
// scale factor more each way. OpenGL draws, clips and reads back in the
// framebuffer's pixels, so the OpenGL windows draw their pictures in those
// pixels and map the toolkit's sizes and positions onto them with these.

// Framebuffer pixels per logical pixel, 1 on an ordinary screen.
float FramebufferScale(const wxWindow& window);
// The framebuffer's size: the client size times the scale.
wxSize FramebufferSize(const wxWindow& window);
Vector<float, 2> FramebufferSizeF(const wxWindow& window);
// A position in the window's client area (a mouse event's) in framebuffer
// pixels.
Vector<float, 2> ToFramebuffer(const wxWindow& window, wxPoint position);

} // namespace qel
