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
    using GetColumn = void* (*)(void* view, int position);
    using CellArea = void (*)(void* view, void* path, void* column, int* rectangle);
    using BinWindow = void* (*)(void* view);
    using Origin = int (*)(void* window, int* x, int* y);
    using Size = int (*)(void* window);
    using SetValue = void (*)(void* adjustment, double value);
    using BinToTree = void (*)(void* view, int x, int y, int* treeX, int* treeY);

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
    GetColumn column = reinterpret_cast<GetColumn>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_get_column"));
    CellArea cellArea = reinterpret_cast<CellArea>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_get_cell_area"));
    BinWindow binWindow = reinterpret_cast<BinWindow>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_get_bin_window"));
    Origin origin = reinterpret_cast<Origin>(::dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
    Size windowHeight = reinterpret_cast<Size>(::dlsym(RTLD_DEFAULT, "gdk_window_get_height"));
    GetWidget verticalScroll = reinterpret_cast<GetWidget>(::dlsym(RTLD_DEFAULT, "gtk_scrollable_get_vadjustment"));
    SetValue scrollTo = reinterpret_cast<SetValue>(::dlsym(RTLD_DEFAULT, "gtk_adjustment_set_value"));
    BinToTree binToTree =
        reinterpret_cast<BinToTree>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_convert_bin_window_to_tree_coords"));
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

std::optional<wxPoint> RowMenuPoint(wxDataViewCtrl& list, unsigned row)
{
    void* view = list.GtkGetTreeView();
    const TreeViewCalls& gtk = Gtk();
    if (view == nullptr || gtk.newPath == nullptr || gtk.freePath == nullptr || gtk.column == nullptr ||
        gtk.cellArea == nullptr || gtk.binWindow == nullptr || gtk.origin == nullptr || gtk.windowHeight == nullptr)
        return std::nullopt;
    void* rows = gtk.binWindow(view);
    if (rows == nullptr)
        return std::nullopt;
    ScrollRowIntoView(list, row);
    const auto cellOfRow = [&] {
        void* path = gtk.newPath(static_cast<int>(row), -1);
        int cell[4] = {0, 0, 0, 0}; // x, y, width, height in the row area
        gtk.cellArea(view, path, gtk.column(view, 0), cell);
        gtk.freePath(path);
        return wxRect(cell[0], cell[1], cell[2], cell[3]);
    };
    const int shown = gtk.windowHeight(rows);
    const auto inView = [&](const wxRect& cell) { return cell.height > 0 && cell.y >= 0 && cell.GetBottom() < shown; };
    wxRect cell = cellOfRow();
    // GTK puts a scroll off until it has measured rows again, so the row may
    // still lie where it was: the menu would open off the list. The list is
    // scrolled here by the rows' heights as they stand.
    if (cell.height > 0 && !inView(cell) && gtk.verticalScroll != nullptr && gtk.scrollTo != nullptr &&
        gtk.binToTree != nullptr)
    {
        if (void* adjustment = gtk.verticalScroll(view))
        {
            int left = 0;
            int top = 0; // in the whole list's height
            gtk.binToTree(view, 0, cell.y, &left, &top);
            gtk.scrollTo(adjustment, cell.y < 0 ? top : top + cell.height - shown);
            cell = cellOfRow();
        }
    }
    if (!inView(cell))
        return std::nullopt;
    wxPoint area;
    gtk.origin(rows, &area.x, &area.y);
    return list.ScreenToClient(area + cell.GetBottomLeft());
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
