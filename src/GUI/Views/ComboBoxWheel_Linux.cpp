#include "GUI/Views/ComboBoxWheel.h"

#include <dlfcn.h>

#include <wx/combobox.h>

namespace qel {
namespace {

// The GTK calls are looked up in the process, which the toolkit's library
// has brought them into, rather than linked against a second copy of their
// headers.
struct GtkCalls
{
    using Connect = unsigned long (*)(void* instance, const char* signal, void (*handler)(), void* data,
                                      void (*destroy)(void*, void*), int flags);
    using Direction = int (*)(const void* event, int* direction);
    using Deltas = int (*)(const void* event, double* x, double* y);

    Connect connect = reinterpret_cast<Connect>(::dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    Direction direction = reinterpret_cast<Direction>(::dlsym(RTLD_DEFAULT, "gdk_event_get_scroll_direction"));
    Deltas deltas = reinterpret_cast<Deltas>(::dlsym(RTLD_DEFAULT, "gdk_event_get_scroll_deltas"));

    bool Found() const { return connect && direction && deltas; }
};

const GtkCalls& Gtk()
{
    static const GtkCalls calls;
    return calls;
}

// GDK's scroll directions.
enum : int
{
    ScrollUp,
    ScrollDown,
    ScrollLeft,
    ScrollRight,
};

// The wheel event the toolkit makes of a scroll event over its own windows,
// with its notch and lines; true when a handler took it.
int OnComboBoxScroll(GtkWidget*, const void* scroll, void* comboBox)
{
    // Read back as the type the connection below was given.
    auto& control = *static_cast<wxComboBox*>(comboBox);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetEventObject(&control);
    wheel.SetId(control.GetId());
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    wheel.m_columnsPerAction = 3;
    int direction = 0;
    double x = 0.0;
    double y = 0.0;
    if (Gtk().direction(scroll, &direction))
    {
        wheel.m_wheelAxis =
            direction == ScrollLeft || direction == ScrollRight ? wxMOUSE_WHEEL_HORIZONTAL : wxMOUSE_WHEEL_VERTICAL;
        wheel.m_wheelRotation = direction == ScrollDown || direction == ScrollLeft ? -120 : 120;
    }
    else if (Gtk().deltas(scroll, &x, &y))
    {
        wheel.m_wheelAxis = y != 0.0 ? wxMOUSE_WHEEL_VERTICAL : wxMOUSE_WHEEL_HORIZONTAL;
        wheel.m_wheelRotation = static_cast<int>(y != 0.0 ? -120.0 * y : 120.0 * x);
    }
    else
        return 0;
    return control.HandleWindowEvent(wheel) ? 1 : 0;
}

} // namespace

void HearArrowButtonWheel(wxComboBox& control)
{
    if (!Gtk().Found() || !control.GetHandle())
        return;
    // Before GTK's own handler; gone with the control's widget.
    Gtk().connect(control.GetHandle(), "scroll-event", reinterpret_cast<void (*)()>(&OnComboBoxScroll), &control,
                  nullptr, 0);
}

} // namespace qel
