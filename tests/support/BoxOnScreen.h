#pragma once

// Where a box lies on the X screen of the test, as the user sees it, and
// whether it shows whole over the window it belongs to. Read from the X
// server: the toolkit's idea of a window's place can differ from the
// server's. The X and GTK calls are those the toolkit has loaded already,
// looked up in the process: X's headers define macros that clash with
// ordinary names, and the program has no GTK headers.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

namespace qel::test {

// A rectangle of the screen in the X server's pixels.
struct ServerArea
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

namespace detail {

template <class Function>
Function Loaded(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

// Runs `read` with a connection of its own to the test's X server.
template <class Read>
auto WithServer(Read&& read) -> decltype(read(nullptr))
{
    static const auto open = Loaded<void* (*)(const char*)>("XOpenDisplay");
    static const auto close = Loaded<int (*)(void*)>("XCloseDisplay");
    void* server = open != nullptr && close != nullptr ? open(nullptr) : nullptr;
    if (server == nullptr)
        return {};
    auto result = read(server);
    close(server);
    return result;
}

} // namespace detail

// Where the server shows the top-level window, in its pixels; nothing while
// the window is not viewable.
inline std::optional<ServerArea> ShownArea(const wxWindow& window)
{
    using GetWindow = void* (*)(void*);
    static const auto gdkWindow = detail::Loaded<GetWindow>("gtk_widget_get_window");
    static const auto viewable = detail::Loaded<int (*)(void*)>("gdk_window_is_viewable");
    static const auto xid = detail::Loaded<unsigned long (*)(void*)>("gdk_x11_window_get_xid");
    if (gdkWindow == nullptr || viewable == nullptr || xid == nullptr || window.GetHandle() == nullptr)
        return std::nullopt;
    void* gdk = gdkWindow(window.GetHandle());
    if (gdk == nullptr || viewable(gdk) == 0)
        return std::nullopt;
    const unsigned long x = xid(gdk);
    return detail::WithServer([x](void* server) -> std::optional<ServerArea> {
        using Geometry = int (*)(void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*, unsigned*,
                                 unsigned*);
        using Translate = int (*)(void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*);
        static const auto geometry = detail::Loaded<Geometry>("XGetGeometry");
        static const auto translate = detail::Loaded<Translate>("XTranslateCoordinates");
        static const auto root = detail::Loaded<unsigned long (*)(void*)>("XDefaultRootWindow");
        if (geometry == nullptr || translate == nullptr || root == nullptr)
            return std::nullopt;
        unsigned long rootWindow = 0, child = 0;
        int x0 = 0, y0 = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        ServerArea area;
        if (geometry(server, x, &rootWindow, &x0, &y0, &width, &height, &border, &depth) == 0 ||
            translate(server, x, root(server), 0, 0, &area.left, &area.top, &child) == 0)
            return std::nullopt;
        area.width = static_cast<int>(width);
        area.height = static_cast<int>(height);
        return area;
    });
}

// The whole screen, in the server's pixels.
inline ServerArea WholeScreen()
{
    return detail::WithServer([](void* server) {
        static const auto screen = detail::Loaded<int (*)(void*)>("XDefaultScreen");
        static const auto width = detail::Loaded<int (*)(void*, int)>("XDisplayWidth");
        static const auto height = detail::Loaded<int (*)(void*, int)>("XDisplayHeight");
        if (screen == nullptr || width == nullptr || height == nullptr)
            return ServerArea{};
        return ServerArea{0, 0, width(server, screen(server)), height(server, screen(server))};
    });
}

// Whether GTK has seen a window manager that gives windows their border
// widths on request: GDK looks for a window manager at most every 15 s, so
// one started while the program runs may stay unseen that long.
inline bool ToolkitSeesFrameExtentRequests()
{
    static const auto screen = detail::Loaded<void* (*)()>("gdk_screen_get_default");
    static const auto intern = detail::Loaded<void* (*)(const char*, int)>("gdk_atom_intern");
    static const auto supports = detail::Loaded<int (*)(void*, void*)>("gdk_x11_screen_supports_net_wm_hint");
    if (screen == nullptr || intern == nullptr || supports == nullptr || screen() == nullptr)
        return false;
    return supports(screen(), intern("_NET_REQUEST_FRAME_EXTENTS", 0)) != 0;
}

// What is wrong with where `box` shows: empty when it lies centred over
// `owner` (to a pixel of its own, before the desktop's scaling; moved only as
// far as keeps it whole on the screen), wholly on the screen, at least as
// large as its layout asks, and every text of it lies inside it at least as
// large as the text needs.
inline std::string Misplacement(const wxTopLevelWindow& box, const wxWindow& owner)
{
    const auto shown = ShownArea(box);
    const auto under = ShownArea(owner);
    if (!shown || !under)
        return "not on the screen";
    const double scale = box.GetContentScaleFactor();
    const ServerArea screen = WholeScreen();
    const auto where = [](const ServerArea& a) {
        return fmt::format("({}, {}) {} x {}", a.left, a.top, a.width, a.height);
    };
    std::string wrong;
    // Centred over the owner, as far as the screen lets it be whole.
    const auto centred = [](int length, int overFrom, int overLength, int screenLength) {
        const double middle = overFrom + (overLength - length) / 2.0;
        return std::clamp(middle, 0.0, std::max(0.0, static_cast<double>(screenLength - length)));
    };
    const double slack = scale + 0.5;
    if (std::abs(shown->left - centred(shown->width, under->left, under->width, screen.width)) > slack ||
        std::abs(shown->top - centred(shown->height, under->top, under->height, screen.height)) > slack)
        wrong += fmt::format("at {}, not centred over {}; ", where(*shown), where(*under));
    if (shown->left < 0 || shown->top < 0 || shown->left + shown->width > screen.width ||
        shown->top + shown->height > screen.height)
        wrong += fmt::format("at {}, not wholly on the {} x {} screen; ", where(*shown), screen.width, screen.height);
    const wxSize asked = box.GetClientSize();
    if (shown->width < std::lround(asked.x * scale) || shown->height < std::lround(asked.y * scale))
        wrong += fmt::format("{} on the screen, smaller than its {} x {}; ", where(*shown), asked.x, asked.y);
    const wxRect inside = box.GetClientRect();
    for (const wxWindow* child : box.GetChildren())
        if (const auto* text = dynamic_cast<const wxStaticText*>(child); text != nullptr && text->IsShown())
        {
            const wxRect at = text->GetRect();
            const wxSize needs = text->GetBestSize();
            if (!inside.Contains(at) || at.width < needs.x || at.height < needs.y)
                wrong += fmt::format("\"{}\" at ({}, {}) {} x {}, needing {} x {}, inside {} x {}; ",
                                     text->GetLabel().utf8_string(), at.x, at.y, at.width, at.height, needs.x,
                                     needs.y, inside.width, inside.height);
        }
    return wrong;
}

// Keeps what the screen shows of the box and the window under it as
// <RVL_SAVE_PICTURES>/<name>.png, when that names a folder. Read from the
// server through GDK, in the server's pixels.
inline void SaveBoxPictureIfAsked(const wxWindow& box, const wxWindow& owner, const std::string& name)
{
    const char* folder = std::getenv("RVL_SAVE_PICTURES");
    const auto shown = ShownArea(box);
    const auto under = ShownArea(owner);
    if (folder == nullptr || *folder == '\0' || !shown || !under)
        return;
    static const auto root = detail::Loaded<void* (*)()>("gdk_get_default_root_window");
    static const auto scaleOf = detail::Loaded<int (*)(void*)>("gdk_window_get_scale_factor");
    static const auto grab = detail::Loaded<void* (*)(void*, int, int, int, int)>("gdk_pixbuf_get_from_window");
    static const auto width = detail::Loaded<int (*)(const void*)>("gdk_pixbuf_get_width");
    static const auto height = detail::Loaded<int (*)(const void*)>("gdk_pixbuf_get_height");
    static const auto stride = detail::Loaded<int (*)(const void*)>("gdk_pixbuf_get_rowstride");
    static const auto channels = detail::Loaded<int (*)(const void*)>("gdk_pixbuf_get_n_channels");
    static const auto pixels = detail::Loaded<unsigned char* (*)(const void*)>("gdk_pixbuf_get_pixels");
    static const auto unref = detail::Loaded<void (*)(void*)>("g_object_unref");
    if (root == nullptr || scaleOf == nullptr || grab == nullptr || width == nullptr || height == nullptr ||
        stride == nullptr || channels == nullptr || pixels == nullptr || unref == nullptr || root() == nullptr)
        return;
    // GDK counts the root window in its own pixels, the server's divided by
    // the desktop's scale.
    const int scale = std::max(1, scaleOf(root()));
    const int left = std::min(shown->left, under->left) / scale;
    const int top = std::min(shown->top, under->top) / scale;
    const int right = std::max(shown->left + shown->width, under->left + under->width) / scale;
    const int bottom = std::max(shown->top + shown->height, under->top + under->height) / scale;
    void* picture = grab(root(), left, top, right - left, bottom - top);
    if (picture == nullptr)
        return;
    wxImage image(width(picture), height(picture));
    const unsigned char* row = pixels(picture);
    for (int y = 0; y < image.GetHeight(); ++y, row += stride(picture))
        for (int x = 0; x < image.GetWidth(); ++x)
        {
            const unsigned char* pixel = row + x * channels(picture);
            image.SetRGB(x, y, pixel[0], pixel[1], pixel[2]);
        }
    unref(picture);
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    image.SaveFile((std::filesystem::path(folder) / (name + ".png")).string(), wxBITMAP_TYPE_PNG);
}

} // namespace qel::test
