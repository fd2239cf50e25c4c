/*
 * Plays the part of a window manager that answers requests for frame extents. The constructor
 * announces it on the root window and then starts one thread, which answers each request with a
 * ConfigureNotify and the extents property. The destructor ends that thread through a pipe and
 * joins it before touching the display, so the constructor, the thread and the destructor use the
 * connection one after another. If the pipe or the display cannot be opened, no thread starts and
 * no request is answered.
 */
#include "FrameExtentsWindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qel::test {

namespace {

::Display* X(void* display)
{
    return static_cast<::Display*>(display);
}

} // namespace

FrameExtentsWindowManager::FrameExtentsWindowManager() : FrameExtentsWindowManager(Extents{}) {}

FrameExtentsWindowManager::FrameExtentsWindowManager(Extents extents) : m_extents(extents)
{
    if (::pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    m_display = display;
    const Window root = DefaultRootWindow(display);
    // A window manager names a window of its own on the root window, and
    // that window names itself: GTK takes the root's word only then.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // An InputOnly window of one pixel outside the screen: it exists only to carry the property
    // and draws nothing.
    m_checkWindow = XCreateWindow(display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                  CWOverrideRedirect, &attributes);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // Xlib reads format 32 data as an array of longs, so the address passed must be that of a real
    // Window variable.
    const Window checkWindow = m_checkWindow;
    XChangeProperty(display, checkWindow, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&checkWindow), 1);
    XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&checkWindow), 1);
    // The one hint listed, as it is the only request Serve answers.
    const Atom supported = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&supported), 1);
    // The requests are sent to the root window, to whoever hears its
    // children's changes.
    XSelectInput(display, root, SubstructureNotifyMask);
    // Waits until the server has handled all of the above, so a window made after the constructor
    // returns already finds the announcement.
    XSync(display, False);
    m_thread = std::thread([this] { Serve(); });
}

FrameExtentsWindowManager::~FrameExtentsWindowManager()
{
    if (m_thread.joinable())
    {
        const char stop = 0;
        // The value does not matter: a readable pipe is enough to end the poll in Serve.
        [[maybe_unused]] const auto written = ::write(m_stop[1], &stop, 1);
        m_thread.join();
    }
    if (m_display != nullptr)
    {
        // Gone as a window manager goes: GTK hears its window go.
        ::Display* display = X(m_display);
        const Window root = DefaultRootWindow(display);
        // Properties on the root window outlast this connection, so they are deleted by hand. They
        // go before the check window, so a client that hears it vanish no longer finds the claim.
        XDeleteProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False));
        XDeleteProperty(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False));
        XDestroyWindow(display, m_checkWindow);
        XCloseDisplay(display);
    }
    for (const int fd : m_stop)
        if (fd >= 0)
            ::close(fd);
}

void FrameExtentsWindowManager::Serve()
{
    ::Display* display = X(m_display);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    for (;;)
    {
        // Emptied before each poll, because Xlib may already have read events into its own queue,
        // and the descriptor does not become readable for those.
        while (XPending(display) > 0)
        {
            XEvent event{};
            XNextEvent(display, &event);
            // The root mask also brings news of child windows being created, moved or destroyed;
            // it is skipped here.
            if (event.type != ClientMessage || event.xclient.message_type != request)
                continue;
            const Window window = event.xclient.window;
            XWindowAttributes place{};
            if (!XGetWindowAttributes(display, window, &place))
                continue;
            XEvent configured{};
            configured.xconfigure.type = ConfigureNotify;
            configured.xconfigure.send_event = True;
            configured.xconfigure.event = window;
            configured.xconfigure.window = window;
            // Repeats the geometry the window already has, so the event reports no change of place
            // or size.
            configured.xconfigure.x = place.x;
            configured.xconfigure.y = place.y;
            configured.xconfigure.width = place.width;
            configured.xconfigure.height = place.height;
            XSendEvent(display, window, False, StructureNotifyMask, &configured);
            // The property's order is left, right, top, bottom. The array is of long because Xlib
            // expects that for format 32, even where a long has 64 bits.
            const long widths[4] = {m_extents.left, m_extents.right, m_extents.top, m_extents.bottom};
            XChangeProperty(display, window, extents, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(widths), 4);
            XFlush(display);
            // Raised after the flush, so by then the answer has left for the server.
            ++m_answered;
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        // A failed poll ends the thread just as the stop byte does.
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
            return;
    }
}

} // namespace qel::test
