#include "GUI/ModalHold.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include <wx/toplevel.h>

namespace qel {

namespace {

// Looked up in the process, which the toolkit has brought GTK into, rather
// than built against a second copy of GTK's headers.
template <class Function>
Function HoldGtk(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

using TypeId = unsigned long;
using TypeOf = TypeId (*)();
using IsA = int (*)(void*, TypeId);

bool IsWindowWidget(void* widget)
{
    static const auto windowType = HoldGtk<TypeOf>("gtk_window_get_type");
    static const auto isA = HoldGtk<IsA>("g_type_check_instance_is_a");
    return widget != nullptr && windowType != nullptr && isA != nullptr && isA(widget, windowType()) != 0;
}

// The windows kept above the others; GUI thread only.
std::vector<wxTopLevelWindow*>& KeptAbove()
{
    static std::vector<wxTopLevelWindow*> windows;
    return windows;
}

bool g_raiseQueued = false;

int RaiseKeptWindows(void*)
{
    g_raiseQueued = false;
    static const auto gdkWindowOf = HoldGtk<void* (*)(void*)>("gtk_widget_get_window");
    static const auto raise = HoldGtk<void (*)(void*)>("gdk_window_raise");
    if (gdkWindowOf == nullptr || raise == nullptr)
        return 0;
    for (wxTopLevelWindow* window : KeptAbove())
        if (window->IsShown() && window->GetHandle() != nullptr)
            if (void* gdkWindow = gdkWindowOf(window->GetHandle()))
                raise(gdkWindow);
    return 0; // once
}

// Runs for every widget GTK maps: a window of the program's own that comes
// up (a dialog, a box, a file chooser) is stacked on top of the others by a
// desktop without a window manager's layers, so the kept windows are raised
// once it is up. Popups (menus, lists, tooltips) are left on top.
int OnWidgetMapped(void* /*hint*/, unsigned /*count*/, const void* values, void* /*data*/)
{
    static const auto objectOf = HoldGtk<void* (*)(const void*)>("g_value_get_object");
    static const auto windowType = HoldGtk<int (*)(void*)>("gtk_window_get_window_type");
    static const auto idle = HoldGtk<unsigned (*)(int (*)(void*), void*)>("g_idle_add");
    if (objectOf == nullptr || windowType == nullptr || idle == nullptr)
        return 1;
    void* widget = objectOf(values);
    constexpr int TopLevel = 0; // GTK_WINDOW_TOPLEVEL
    if (!IsWindowWidget(widget) || windowType(widget) != TopLevel || g_raiseQueued)
        return 1;
    const auto& kept = KeptAbove();
    if (std::any_of(kept.begin(), kept.end(), [&](wxTopLevelWindow* w) { return w->GetHandle() == widget; }))
        return 1;
    g_raiseQueued = true;
    idle(&RaiseKeptWindows, nullptr);
    return 1; // stays installed
}

void WatchWindowsMapping()
{
    static bool installed = false;
    if (installed)
        return;
    const auto widgetType = HoldGtk<TypeOf>("gtk_widget_get_type");
    const auto lookup = HoldGtk<unsigned (*)(const char*, TypeId)>("g_signal_lookup");
    const auto addHook = HoldGtk<unsigned long (*)(unsigned, unsigned, int (*)(void*, unsigned, const void*, void*),
                                                    void*, void (*)(void*))>("g_signal_add_emission_hook");
    if (widgetType == nullptr || lookup == nullptr || addHook == nullptr)
        return;
    const unsigned mapped = lookup("map", widgetType());
    if (mapped == 0)
        return;
    addHook(mapped, 0, &OnWidgetMapped, nullptr, nullptr);
    installed = true;
}

} // namespace

void ShowHoldingInput(wxTopLevelWindow& window)
{
    // GTK gives a modal window the hold when it is shown and takes it back
    // when it is hidden, returning it to the one that held it before.
    static const auto setModal = HoldGtk<void (*)(void*, int)>("gtk_window_set_modal");
    if (setModal != nullptr && window.GetHandle() != nullptr)
        setModal(window.GetHandle(), 1);
    window.Show();
}

void KeepOutOfModalHolds(wxTopLevelWindow& window)
{
    // A hold reaches the windows of its window group only. The group is the
    // window's, which keeps it alive; the boxes opened over the window join
    // it.
    static const auto newGroup = HoldGtk<void* (*)()>("gtk_window_group_new");
    static const auto addWindow = HoldGtk<void (*)(void*, void*)>("gtk_window_group_add_window");
    static const auto unref = HoldGtk<void (*)(void*)>("g_object_unref");
    if (newGroup == nullptr || addWindow == nullptr || unref == nullptr || window.GetHandle() == nullptr)
        return;
    void* group = newGroup();
    addWindow(group, window.GetHandle());
    unref(group);
}

bool IsHeldFromInput(const wxWindow& window)
{
    // GTK hands a click or key to a window of a group that holds a grab only
    // when the window lies inside the widget holding it.
    static const auto toplevelOf = HoldGtk<void* (*)(void*)>("gtk_widget_get_toplevel");
    static const auto groupOf = HoldGtk<void* (*)(void*)>("gtk_window_get_group");
    static const auto currentGrab = HoldGtk<void* (*)(void*)>("gtk_window_group_get_current_grab");
    static const auto isAncestor = HoldGtk<int (*)(void*, void*)>("gtk_widget_is_ancestor");
    void* widget = window.GetHandle();
    if (widget == nullptr || toplevelOf == nullptr || groupOf == nullptr || currentGrab == nullptr ||
        isAncestor == nullptr)
        return false;
    void* toplevel = toplevelOf(widget);
    if (!IsWindowWidget(toplevel))
        return false;
    void* grab = currentGrab(groupOf(toplevel));
    return grab != nullptr && grab != widget && isAncestor(widget, grab) == 0;
}

void KeepAboveTheProgramsWindows(wxTopLevelWindow& window)
{
    static const auto keepAbove = HoldGtk<void (*)(void*, int)>("gtk_window_set_keep_above");
    static const auto acceptFocus = HoldGtk<void (*)(void*, int)>("gtk_window_set_accept_focus");
    static const auto focusOnMap = HoldGtk<void (*)(void*, int)>("gtk_window_set_focus_on_map");
    if (void* handle = window.GetHandle()) {
        if (keepAbove != nullptr)
            keepAbove(handle, 1);
        // A click on it must not take the keys from the box the user types
        // into.
        if (acceptFocus != nullptr)
            acceptFocus(handle, 0);
        if (focusOnMap != nullptr)
            focusOnMap(handle, 0);
    }
    WatchWindowsMapping();
    auto& kept = KeptAbove();
    if (std::find(kept.begin(), kept.end(), &window) != kept.end())
        return;
    kept.push_back(&window);
    window.Bind(wxEVT_DESTROY, [&window](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == &window)
            std::erase(KeptAbove(), &window);
    });
    window.Bind(wxEVT_SHOW, [](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            RaiseKeptWindows(nullptr);
    });
}

} // namespace qel
