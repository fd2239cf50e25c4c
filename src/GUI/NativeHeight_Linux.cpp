#include "GUI/NativeHeight.h"

#include <dlfcn.h>

#include <wx/window.h>

namespace qel {

int NativeMinimumHeight(const wxWindow& control)
{
    // Looked up in the process, which the toolkit has brought GTK into,
    // rather than built against a second copy of GTK's headers.
    using PreferredHeight = void (*)(void* widget, int* minimum, int* natural);
    static const auto preferredHeight =
        reinterpret_cast<PreferredHeight>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_height"));
    void* widget = control.GetHandle();
    if (preferredHeight == nullptr || widget == nullptr)
        return 0;
    int minimum = 0, natural = 0;
    preferredHeight(widget, &minimum, &natural);
    return minimum;
}

} // namespace qel
