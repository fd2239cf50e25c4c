#include "GUI/Graphics/SharedGLContext.h"

#include "RVL/Base/Error.h"
#include "RVL/Graphics/Graphics.h"

#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <dlfcn.h>

#include <utility>

namespace qel {

namespace {

SharedGLContext* instance = nullptr;

// The hidden window of the context. It must not keep the program running
// once the last visible window is closed; the toolkit then closes it with
// the others, and the weak references of the context see it go.
class HostFrame : public wxFrame
{
public:
    HostFrame()
        : wxFrame(nullptr, wxID_ANY, "OpenGL", wxDefaultPosition, wxSize(16, 16), wxFRAME_NO_TASKBAR | wxBORDER_NONE)
    {
    }
    bool ShouldPreventAppExit() const override { return false; }
};

// Creates the canvas's native window without showing anything on screen.
// The toolkit library is in the process already (the window toolkit links
// it), so its realize call is looked up there rather than linked against a
// second copy of its headers. Where it cannot be found the host frame is
// shown and hidden at once, which realizes it as well.
void RealizeWithoutShowing(wxFrame& frame, wxGLCanvas& canvas)
{
    using RealizeFunction = void (*)(GtkWidget*);
    const auto realize = reinterpret_cast<RealizeFunction>(::dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
    if (realize != nullptr && canvas.m_wxwindow != nullptr)
        realize(canvas.m_wxwindow);
    if (!SharedGLContext::IsRealized(canvas))
    {
        frame.Show();
        frame.Hide();
    }
}

} // namespace

// Weak: the toolkit closes the hidden window itself when the program's last
// window goes.
struct SharedGLContext::Host
{
    wxWeakRef<wxFrame> frame;
    wxWeakRef<wxGLCanvas> canvas;
};

const wxGLAttributes& SharedGLContext::GetGLAttributes()
{
    static const wxGLAttributes attributes = [] {
        wxGLAttributes a;
        a.PlatformDefaults().RGBA().DoubleBuffer().Depth(16).SampleBuffers(0).EndList();
        return a;
    }();
    return attributes;
}

const wxGLContextAttrs& SharedGLContext::GetGLContextAttributes()
{
    static const wxGLContextAttrs attributes = [] {
        wxGLContextAttrs a;
        a.PlatformDefaults().CoreProfile().OGLVersion(4, 3).EndList();
        return a;
    }();
    return attributes;
}

SharedGLContext::SharedGLContext(std::function<void()> loadGraphics)
{
    if (instance != nullptr)
        throw Error("The shared OpenGL context exists already.");
    // The toolkit's OpenGL canvases speak GLX only; on any other display
    // their native window calls would fail without a word.
    if (wxGetDisplayInfo().type != wxDisplayX11)
        throw Error("OpenGL windows need an X11 display (start the program with GDK_BACKEND=x11).");
    if (!wxGLCanvas::IsDisplaySupported(GetGLAttributes()))
        throw Error("The display offers no OpenGL pixel format with double buffering and a depth buffer.");

    m_host = std::make_unique<Host>();
    auto* frame = new HostFrame;
    m_host->frame = frame;
    try
    {
        auto* canvas = new wxGLCanvas(frame, GetGLAttributes(), wxID_ANY, wxDefaultPosition, wxSize(16, 16));
        m_host->canvas = canvas;
        RealizeWithoutShowing(*frame, *canvas);
        if (!IsRealized(*canvas))
            throw Error("The window for the shared OpenGL context could not be created.");
        m_context = std::make_unique<wxGLContext>(canvas, nullptr, &GetGLContextAttributes());
        if (!m_context->IsOK())
            throw Error("The display offers no OpenGL 4.3 core profile context.");
        if (!m_context->SetCurrent(*canvas))
            throw Error("The shared OpenGL context cannot be made current.");
        if (loadGraphics)
            loadGraphics();
        else
            Graphics::Load();
    }
    catch (...)
    {
        m_context.reset();
        frame->Destroy();
        throw;
    }
    instance = this;
}

SharedGLContext::~SharedGLContext()
{
    instance = nullptr;
    m_context.reset();
    if (m_host->frame)
        m_host->frame->Destroy();
}

SharedGLContext* SharedGLContext::Get()
{
    return instance;
}

bool SharedGLContext::IsRealized(const wxGLCanvas& window)
{
    return window.GTKGetDrawingWindow() != nullptr;
}

bool SharedGLContext::MakeCurrent(const wxGLCanvas& window) const
{
    if (IsRealized(window) && m_context->SetCurrent(window))
        return true;
    return MakeCurrentOnHost();
}

bool SharedGLContext::MakeCurrentOnHost() const
{
    return m_host->canvas && m_context->SetCurrent(*m_host->canvas);
}

bool SharedGLContext::MakeCurrentForFrame(const wxGLCanvas& window, bool resized) const
{
    if (!IsRealized(window))
        return false;
    // The hidden canvas is gone only at the very end; the window is then
    // bound as it is.
    if (resized)
        MakeCurrentOnHost();
    return m_context->SetCurrent(window);
}

} // namespace qel
