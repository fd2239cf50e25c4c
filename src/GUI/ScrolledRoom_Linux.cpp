#include "GUI/ScrolledRoom.h"

#include <dlfcn.h>

#include <cstdint>

#include <wx/window.h>

namespace qel {

namespace {

// Looked up in the process, which the toolkit has brought GTK into, rather
// than built against a second copy of GTK's headers.
template <class Function>
Function RoomGtk(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

// GTK's GtkBorder, by its layout.
struct RoomBorder
{
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::int16_t top = 0;
    std::int16_t bottom = 0;
};

// GTK's GtkPolicyType values used here.
constexpr int kPolicyNever = 2;
constexpr int kPolicyExternal = 3;

struct RoomGtkCalls
{
    using Type = unsigned long (*)();
    using Preferred = void (*)(void*, int*, int*);
    Type scrolledWindowType = RoomGtk<Type>("gtk_scrolled_window_get_type");
    Type scrollableType = RoomGtk<Type>("gtk_scrollable_get_type");
    Type treeViewType = RoomGtk<Type>("gtk_tree_view_get_type");
    int (*isA)(void*, unsigned long) = RoomGtk<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    void (*getPolicy)(void*, int*, int*) = RoomGtk<void (*)(void*, int*, int*)>("gtk_scrolled_window_get_policy");
    void (*setPolicy)(void*, int, int) = RoomGtk<void (*)(void*, int, int)>("gtk_scrolled_window_set_policy");
    void* (*vscrollbar)(void*) = RoomGtk<void* (*)(void*)>("gtk_scrolled_window_get_vscrollbar");
    void* (*hscrollbar)(void*) = RoomGtk<void* (*)(void*)>("gtk_scrolled_window_get_hscrollbar");
    int (*overlay)(void*) = RoomGtk<int (*)(void*)>("gtk_scrolled_window_get_overlay_scrolling");
    void* (*child)(void*) = RoomGtk<void* (*)(void*)>("gtk_bin_get_child");
    int (*scrollableBorder)(void*, RoomBorder*) = RoomGtk<int (*)(void*, RoomBorder*)>("gtk_scrollable_get_border");
    int (*headersVisible)(void*) = RoomGtk<int (*)(void*)>("gtk_tree_view_get_headers_visible");
    void (*showHeaders)(void*, int) = RoomGtk<void (*)(void*, int)>("gtk_tree_view_set_headers_visible");
    Preferred preferredHeight = RoomGtk<Preferred>("gtk_widget_get_preferred_height");
    Preferred preferredWidth = RoomGtk<Preferred>("gtk_widget_get_preferred_width");
    void* (*styleContext)(void*) = RoomGtk<void* (*)(void*)>("gtk_widget_get_style_context");
    int (*state)(void*) = RoomGtk<int (*)(void*)>("gtk_style_context_get_state");
    void (*border)(void*, int, RoomBorder*) = RoomGtk<void (*)(void*, int, RoomBorder*)>("gtk_style_context_get_border");
    void (*padding)(void*, int, RoomBorder*) =
        RoomGtk<void (*)(void*, int, RoomBorder*)>("gtk_style_context_get_padding");

    bool Complete() const
    {
        return scrolledWindowType != nullptr && scrollableType != nullptr && treeViewType != nullptr &&
               isA != nullptr && getPolicy != nullptr && setPolicy != nullptr && vscrollbar != nullptr &&
               hscrollbar != nullptr && overlay != nullptr && child != nullptr && scrollableBorder != nullptr &&
               headersVisible != nullptr && showHeaders != nullptr && preferredHeight != nullptr &&
               preferredWidth != nullptr && styleContext != nullptr && state != nullptr && border != nullptr &&
               padding != nullptr;
    }
};

const RoomGtkCalls& RoomCalls()
{
    static const RoomGtkCalls calls;
    return calls;
}

// Follows one scrolled window of GTK, whose scrollbar policies and list
// headers the toolkit set.
class RoomKeeper
{
public:
    explicit RoomKeeper(void* scrolled) : m_scrolled(scrolled) {}

    // `size` is the control's coming size.
    void Fit(const wxSize& size)
    {
        const RoomGtkCalls& gtk = RoomCalls();
        RoomBorder frame;
        RoomBorder padding;
        void* style = gtk.styleContext(m_scrolled);
        gtk.border(style, gtk.state(style), &frame);
        gtk.padding(style, gtk.state(style), &padding);
        const wxSize edges(frame.left + frame.right + padding.left + padding.right,
                           frame.top + frame.bottom + padding.top + padding.bottom);
        const RoomBorder headers = FitHeaders(size, edges);
        FitScrollbars(size, edges, headers);
    }

private:
    // Shows a list's headers exactly while the list is higher than they are;
    // the room they take, which a scrollbar drawn over the list leaves free.
    RoomBorder FitHeaders(const wxSize& size, const wxSize& edges)
    {
        const RoomGtkCalls& gtk = RoomCalls();
        RoomBorder headers;
        void* content = gtk.child(m_scrolled);
        if (content == nullptr || gtk.isA(content, gtk.scrollableType()) == 0 ||
            gtk.scrollableBorder(content, &headers) == 0)
            headers = RoomBorder{};
        if (content == nullptr || gtk.isA(content, gtk.treeViewType()) == 0)
            return headers;
        const bool shown = gtk.headersVisible(content) != 0;
        // GTK measures headers as it lays them out: headers just shown
        // again tell nothing yet, and keep the height they had.
        if (shown && headers.top + headers.bottom > 0)
            m_headerHeight = headers.top + headers.bottom;
        // Only headers hidden here come back: the toolkit may hide them.
        const bool room = size.y > edges.y + m_headerHeight;
        if (shown && !room && m_headerHeight > 0)
        {
            gtk.showHeaders(content, 0);
            m_headersHidden = true;
            return RoomBorder{};
        }
        if (!shown && room && m_headersHidden)
        {
            gtk.showHeaders(content, 1);
            m_headersHidden = false;
            RoomBorder back;
            back.top = static_cast<std::int16_t>(m_headerHeight);
            return back;
        }
        if (!shown)
            return RoomBorder{};
        if (headers.top + headers.bottom == 0)
            headers.top = static_cast<std::int16_t>(m_headerHeight);
        return headers;
    }

    void FitScrollbars(const wxSize& size, const wxSize& edges, const RoomBorder& headers)
    {
        const RoomGtkCalls& gtk = RoomCalls();
        int horizontal = 0;
        int vertical = 0;
        gtk.getPolicy(m_scrolled, &horizontal, &vertical);
        // The toolkit's choice, kept while a scrollbar has room; one it made
        // since the last look replaces it.
        if (horizontal != kPolicyExternal || !m_horizontalHidden)
            m_horizontal = horizontal;
        if (vertical != kPolicyExternal || !m_verticalHidden)
            m_vertical = vertical;

        // A scrollbar beside the content, rather than drawn over it, takes
        // from the other one's length.
        const bool beside = gtk.overlay(m_scrolled) == 0;
        int least = 0;
        int natural = 0;
        int across = 0;
        gtk.preferredHeight(gtk.vscrollbar(m_scrolled), &least, &natural);
        gtk.preferredHeight(gtk.hscrollbar(m_scrolled), &across, &natural);
        const int heightNeeded = least + edges.y + headers.top + headers.bottom + (beside ? across : 0);
        gtk.preferredWidth(gtk.hscrollbar(m_scrolled), &least, &natural);
        gtk.preferredWidth(gtk.vscrollbar(m_scrolled), &across, &natural);
        const int widthNeeded = least + edges.x + headers.left + headers.right + (beside ? across : 0);

        m_verticalHidden = m_vertical != kPolicyNever && size.y < heightNeeded;
        m_horizontalHidden = m_horizontal != kPolicyNever && size.x < widthNeeded;
        const int wantedHorizontal = m_horizontalHidden ? kPolicyExternal : m_horizontal;
        const int wantedVertical = m_verticalHidden ? kPolicyExternal : m_vertical;
        if (wantedHorizontal != horizontal || wantedVertical != vertical)
            gtk.setPolicy(m_scrolled, wantedHorizontal, wantedVertical);
    }

    void* m_scrolled;
    int m_horizontal = 0;
    int m_vertical = 0;
    bool m_horizontalHidden = false;
    bool m_verticalHidden = false;
    int m_headerHeight = 0;
    bool m_headersHidden = false;
};

} // namespace

void KeepScrolledPartsWithinRoom(wxWindow& control)
{
    const RoomGtkCalls& gtk = RoomCalls();
    void* scrolled = control.GetHandle();
    if (!gtk.Complete() || scrolled == nullptr || gtk.isA(scrolled, gtk.scrolledWindowType()) == 0)
        return;
    control.Bind(wxEVT_SIZE, [keeper = RoomKeeper(scrolled)](wxSizeEvent& event) mutable {
        event.Skip();
        keeper.Fit(event.GetSize());
    });
}

} // namespace qel
