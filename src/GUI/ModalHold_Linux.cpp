#include "GUI/ModalHold.h"

#include <dlfcn.h>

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

} // namespace qel
