#include "GUI/BoxOwner.h"

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/toplevel.h>

namespace qel {

namespace {

// Looked up in the process, which the toolkit has brought GTK into, rather
// than built against a second copy of GTK's headers.
template <class Function>
Function OwnerGtk(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

bool UsableOwner(wxWindow* window)
{
    return window != nullptr && !window->IsBeingDeleted() &&
           !(wxTheApp != nullptr && wxTheApp->IsScheduledForDestruction(window)) && window->IsShownOnScreen();
}

// The program's top-level window whose GTK window holds the input. GTK gives
// the hold to the window shown modal last (the program's own modal dialogs,
// a window shown holding input, the toolkit's native message boxes); a
// native box is no window of the program's own, so the window it was opened
// over stands for it.
wxWindow* HoldingInput()
{
    static const auto current = OwnerGtk<void* (*)()>("gtk_grab_get_current");
    static const auto toplevel = OwnerGtk<void* (*)(void*)>("gtk_widget_get_toplevel");
    static const auto transientFor = OwnerGtk<void* (*)(void*)>("gtk_window_get_transient_for");
    static const auto windowType = OwnerGtk<unsigned long (*)()>("gtk_window_get_type");
    static const auto isA = OwnerGtk<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    if (current == nullptr || toplevel == nullptr || transientFor == nullptr || windowType == nullptr ||
        isA == nullptr)
        return nullptr;
    void* holder = current();
    if (holder == nullptr)
        return nullptr;
    for (void* window = toplevel(holder); window != nullptr && isA(window, windowType()) != 0;
         window = transientFor(window))
        for (wxWindow* top : wxTopLevelWindows)
            if (top->GetHandle() == window)
                return UsableOwner(top) ? top : nullptr;
    return nullptr;
}

} // namespace

wxWindow* BoxOwner(wxWindow* given)
{
    if (given != nullptr)
        if (wxWindow* top = wxGetTopLevelParent(given); UsableOwner(top))
            return top;
    if (wxWindow* holder = HoldingInput())
        return holder;
    wxWindow* main = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    return UsableOwner(main) ? main : nullptr;
}

} // namespace qel
