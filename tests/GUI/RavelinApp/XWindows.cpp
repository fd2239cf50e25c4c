/*
 * Searches the window tree of an X server for titles, asks a found window to close, and
 * photographs the root window. One connection, opened in the constructor and closed in the
 * destructor, carries every request, so callers check Ok() before anything else. WaitFor repeats
 * Find until a title turns up, and the id it returns is what RequestClose takes.
 */
#include "XWindows.h"

#include "support/XScreenGrab.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <thread>

namespace qel::test {

namespace {

::Display* X(void* display)
{
    return static_cast<::Display*>(display);
}

std::string Title(::Display* display, Window window)
{
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length 1024 counts 32-bit units, so up to 4096 bytes are read. A window without this
    // property still gives Success but null data, which leads to the older WM_NAME below.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr)
    {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr)
    {
        title = name;
        XFree(name);
    }
    return title;
}

void Walk(::Display* display, Window window, const std::function<void(Window)>& visit)
{
    // Parents come before their children, and siblings from the bottom of the stack up, which
    // fixes the order of Find's results.
    visit(window);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i)
        Walk(display, children[i], visit);
    if (children != nullptr)
        XFree(children);
}

// The program's windows come and go while the tree is walked (the splash
// screen, a dialog): a request about a window that has just gone must fail
// on its own, not end the test through Xlib's default handler.
int IgnoreError(::Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

XWindows::XWindows() : m_display(XOpenDisplay(nullptr))
{
    XSetErrorHandler(IgnoreError);
}

XWindows::~XWindows()
{
    if (m_display != nullptr)
        XCloseDisplay(X(m_display));
}

std::vector<unsigned long> XWindows::Find(std::string_view title)
{
    std::vector<unsigned long> found;
    ::Display* display = X(m_display);
    Walk(display, DefaultRootWindow(display), [&](Window window) {
        XWindowAttributes attributes{};
        // IsViewable also needs every ancestor mapped. A window that has just gone gives zero here
        // and is passed over.
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
            Title(display, window) == title)
            found.push_back(window);
    });
    return found;
}

std::optional<unsigned long> XWindows::WaitFor(std::string_view title, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        if (auto found = Find(title); !found.empty())
            return found.front();
        // Checked after the search, so even a zero limit looks once. With 120 ms, searches start
        // near 0, 50, 100 and 150 ms, then it gives up.
        if (std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void XWindows::RequestClose(unsigned long window)
{
    ::Display* display = X(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers this to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Xlib buffers requests; without the flush this one could stay unsent.
    XFlush(display);
}

Image XWindows::CaptureScreen()
{
    ::Display* display = X(m_display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
    return GrabScreenArea(display, 0, 0, attributes.width, attributes.height);
}

} // namespace qel::test
