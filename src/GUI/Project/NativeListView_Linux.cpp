#include "GUI/Project/NativeListView.h"

#include <dlfcn.h>

#include <utility>

#include <wx/dataview.h>

namespace qel {
namespace {

// GTK's tree view calls, looked up in the process, which the toolkit's
// library has brought them into, rather than linked against a second copy of
// GTK's headers.
struct TreeViewCalls
{
    using OnObject = void (*)(void* object);
    using SetInt = void (*)(void* object, int value);
    using IsSet = int (*)(void* widget);
    using NewPath = void* (*)(int index, ...);
    using ScrollToCell = void (*)(void* view, void* path, void* column, int align, float rowAlign, float columnAlign);
    using NewGesture = void* (*)(void* widget);
    using Connect = unsigned long (*)(void* instance, const char* signal, void (*handler)(), void* data,
                                      void (*destroy)(void*, void*), int flags);
    using SetData = void (*)(void* object, const char* key, void* data, void (*destroy)(void*));
    using GetWidget = void* (*)(void* object);
    using PreferredWidth = void (*)(void* widget, int* minimum, int* natural);

    SetInt enableSearch = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_set_enable_search"));
    SetInt searchColumn = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_set_search_column"));
    NewPath newPath = reinterpret_cast<NewPath>(::dlsym(RTLD_DEFAULT, "gtk_tree_path_new_from_indices"));
    OnObject freePath = reinterpret_cast<OnObject>(::dlsym(RTLD_DEFAULT, "gtk_tree_path_free"));
    ScrollToCell scrollToCell = reinterpret_cast<ScrollToCell>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_scroll_to_cell"));
    OnObject grabFocus = reinterpret_cast<OnObject>(::dlsym(RTLD_DEFAULT, "gtk_widget_grab_focus"));
    IsSet hasFocus = reinterpret_cast<IsSet>(::dlsym(RTLD_DEFAULT, "gtk_widget_has_focus"));
    Connect connect = reinterpret_cast<Connect>(::dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    NewGesture newPressGesture = reinterpret_cast<NewGesture>(::dlsym(RTLD_DEFAULT, "gtk_gesture_multi_press_new"));
    SetInt setPhase = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "gtk_event_controller_set_propagation_phase"));
    SetInt setButton = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "gtk_gesture_single_set_button"));
    SetData setData = reinterpret_cast<SetData>(::dlsym(RTLD_DEFAULT, "g_object_set_data_full"));
    OnObject unref = reinterpret_cast<OnObject>(::dlsym(RTLD_DEFAULT, "g_object_unref"));
    GetWidget columnButton = reinterpret_cast<GetWidget>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_column_get_button"));
    PreferredWidth preferredWidth =
        reinterpret_cast<PreferredWidth>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_width"));
};

const TreeViewCalls& Gtk()
{
    static const TreeViewCalls calls;
    return calls;
}

// GTK's capture phase: an ancestor's gesture sees a press on its way down,
// before the widget it lands on.
constexpr int kCapturePhase = 1;

void OnPressOnTheWay(void*, int, double, double, void* view)
{
    if (!Gtk().hasFocus(view))
        Gtk().grabFocus(view);
}

void OnCursorChanged(void*, void* moved)
{
    (*static_cast<std::function<void()>*>(moved))();
}

void ForgetCursorHandler(void* moved, void*)
{
    delete static_cast<std::function<void()>*>(moved);
}

} // namespace

void TurnOffTypeAhead(wxDataViewCtrl& list)
{
    void* view = list.GtkGetTreeView();
    if (view == nullptr)
        return;
    // Both: with typing turned off, Ctrl+F still opens the search on the
    // search column; without a search column it opens none.
    if (Gtk().enableSearch != nullptr)
        Gtk().enableSearch(view, 0);
    if (Gtk().searchColumn != nullptr)
        Gtk().searchColumn(view, -1);
}

void ScrollRowIntoView(wxDataViewCtrl& list, unsigned row)
{
    void* view = list.GtkGetTreeView();
    if (view == nullptr || Gtk().newPath == nullptr ||
        Gtk().freePath == nullptr || Gtk().scrollToCell == nullptr)
        return;
    void* path = Gtk().newPath(static_cast<int>(row), -1);
    Gtk().scrollToCell(view, path, nullptr, 0, 0.0F, 0.0F);
    Gtk().freePath(path);
}

void TakeFocusOnPress(wxDataViewCtrl& list)
{
    void* view = list.GtkGetTreeView();
    void* around = list.GetHandle();
    const TreeViewCalls& gtk = Gtk();
    if (view == nullptr || around == nullptr || around == view || gtk.connect == nullptr ||
        gtk.newPressGesture == nullptr || gtk.setPhase == nullptr || gtk.setData == nullptr ||
        gtk.unref == nullptr || gtk.hasFocus == nullptr || gtk.grabFocus == nullptr || gtk.setButton == nullptr)
        return;
    // The scrolled window around the rows watches the presses that go
    // through it; it never claims one, so the rows still get each press
    // whole. The widget keeps the gesture for as long as it lives.
    void* gesture = gtk.newPressGesture(around);
    gtk.setPhase(gesture, kCapturePhase);
    // Every button: after a right click and Escape the arrow keys belong to
    // the list the menu came from, not to the tree.
    gtk.setButton(gesture, 0);
    gtk.connect(gesture, "pressed", reinterpret_cast<void (*)()>(&OnPressOnTheWay), view, nullptr, 0);
    gtk.setData(around, "rvl-focus-on-press", gesture, gtk.unref);
}

int HeaderWidth(const wxDataViewColumn& column)
{
    void* gtkColumn = column.GetGtkHandle();
    if (gtkColumn == nullptr || Gtk().columnButton == nullptr || Gtk().preferredWidth == nullptr)
        return 0;
    void* button = Gtk().columnButton(gtkColumn);
    if (button == nullptr)
        return 0;
    int minimum = 0;
    int natural = 0;
    Gtk().preferredWidth(button, &minimum, &natural);
    return natural;
}

void HearCursorMoves(wxDataViewCtrl& list, std::function<void()> moved)
{
    void* view = list.GtkGetTreeView();
    if (view == nullptr || Gtk().connect == nullptr || !moved)
        return;
    // The handler goes with the widget.
    Gtk().connect(view, "cursor-changed", reinterpret_cast<void (*)()>(&OnCursorChanged),
                  new std::function<void()>(std::move(moved)), &ForgetCursorHandler, 0);
}

} // namespace qel
