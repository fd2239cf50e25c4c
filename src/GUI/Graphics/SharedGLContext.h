#pragma once

#include <functional>
#include <memory>

class wxGLAttributes;
class wxGLCanvas;
class wxGLContext;
class wxGLContextAttrs;

namespace qel {

// The application's one OpenGL context, which every OpenGL window makes
// current on itself before it draws, so that all windows share textures,
// meshes, shaders and the drawing state. GTK makes a context current only on
// a realized window, and windows are realized only once shown; so the context
// is created on a hidden canvas of its own, realized without being shown,
// where the drawing state is loaded and where it is made current whenever no
// shown window is at hand (off-screen pictures of hidden windows, resources
// freed after their windows are gone).
//
// The application object owns the one instance from start-up to shutdown;
// the windows find it through Get. GUI thread only.
class SharedGLContext
{
public:
    // Every OpenGL canvas of the application: RGBA, double buffering, no
    // multisample buffers, a 16-bit depth buffer.
    static const wxGLAttributes& GetGLAttributes();
    // The context: OpenGL 4.3 core profile.
    static const wxGLContextAttrs& GetGLContextAttributes();

    // Creates the context and runs `loadGraphics` with it current (by
    // default Graphics::Load, which reads its shaders from "assets" under
    // the working folder). Throws Error when the display offers no OpenGL
    // 4.3 core context, or when another instance is alive.
    explicit SharedGLContext(std::function<void()> loadGraphics = {});
    ~SharedGLContext();
    SharedGLContext(const SharedGLContext&) = delete;
    SharedGLContext& operator=(const SharedGLContext&) = delete;

    // The live instance, or null.
    static SharedGLContext* Get();

    wxGLContext& GetContext() const { return *m_context; }

    // Makes the context current on `window` when it is realized, otherwise
    // on the hidden canvas; false only when neither can take it.
    bool MakeCurrent(const wxGLCanvas& window) const;
    bool MakeCurrentOnHost() const;
    // Makes the context current on the realized `window` to draw a frame on
    // it; false when it cannot. `resized`: the frame's size differs from
    // that of the window's previous frame (true for its first). Some drivers
    // learn a window's size only as the context is bound to it: Mesa's
    // software path over GLX without DRI (Xvfb, remote desktops) keeps the
    // buffers of the size the window had then, and replaces them only when
    // a later draw call happens to check, in the middle of a frame, so that
    // what was drawn before is lost: a window bound while the toolkit still
    // has it at 1 x 1 would show its first frames without their background.
    // So a resized window has the context bound to the hidden canvas first:
    // binding it back makes the driver read the window's size before
    // anything is drawn. (Not on every frame: the two bindings cost far more
    // than one, and windows that repaint all the time would feel it.)
    bool MakeCurrentForFrame(const wxGLCanvas& window, bool resized) const;

    // Whether the toolkit has created the window's native drawable.
    static bool IsRealized(const wxGLCanvas& window);

private:
    // The hidden window and its canvas.
    struct Host;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<wxGLContext> m_context;
};

} // namespace qel
