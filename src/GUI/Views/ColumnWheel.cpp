#include "GUI/Views/ColumnWheel.h"

#include <algorithm>

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>

#ifdef __WXGTK3__
#include <dlfcn.h>
#endif

namespace qel {
namespace {

// The controls whose value the toolkit changes on a wheel turn over them.
bool ChangesOnWheel(const wxWindow& window)
{
    return dynamic_cast<const wxSlider*>(&window) || dynamic_cast<const wxChoice*>(&window) ||
           dynamic_cast<const wxComboBox*>(&window) || dynamic_cast<const wxSpinCtrlBase*>(&window) ||
           dynamic_cast<const wxSpinButton*>(&window);
}

#ifdef __WXGTK3__
// A combo box's arrow button takes the wheel, and GTK changes the choice
// before the toolkit hears of it: the toolkit listens on its text field only.
// The turn is handed to the combo box as the toolkit's wheel event here
// first. The GTK calls are looked up in the process, which the toolkit's
// library has brought them into, rather than linked against a second copy
// of their headers.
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
    auto& window = *static_cast<wxWindow*>(comboBox);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetEventObject(&window);
    wheel.SetId(window.GetId());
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
    return window.HandleWindowEvent(wheel) ? 1 : 0;
}

void HearArrowButtonWheel(wxWindow& control)
{
    if (!dynamic_cast<wxComboBox*>(&control) || !Gtk().Found() || !control.GetHandle())
        return;
    // Before GTK's own handler; gone with the control's widget.
    Gtk().connect(control.GetHandle(), "scroll-event", reinterpret_cast<void (*)()>(&OnComboBoxScroll), &control,
                  nullptr, 0);
}
#else
void HearArrowButtonWheel(wxWindow&) {}
#endif

} // namespace

void ColumnWheel::Route(wxScrolledWindow& column)
{
    // One for all the column's controls, so that what is left of a notch
    // over one control is scrolled over the next; it goes with the controls
    // when the column is built anew.
    RouteControls(column, std::shared_ptr<ColumnWheel>(new ColumnWheel(column)));
}

void ColumnWheel::RouteControls(wxWindow& parent, const std::shared_ptr<ColumnWheel>& wheel)
{
    for (wxWindow* child : parent.GetChildren())
    {
        if (ChangesOnWheel(*child))
        {
            child->Bind(wxEVT_MOUSEWHEEL, [wheel, child](wxMouseEvent& event) { wheel->OnWheel(*child, event); });
            HearArrowButtonWheel(*child);
        }
        RouteControls(*child, wheel);
    }
}

void ColumnWheel::OnWheel(const wxWindow& control, wxMouseEvent& event)
{
    if (control.HasFocus())
    {
        event.Skip();
        return;
    }
    // Not skipped from here on: a skipped turn goes on to the toolkit's
    // control, which changes its value. The column does not scroll sideways.
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelDelta() <= 0)
        return;
    const int rotation = event.GetWheelRotation();
    // A turn back starts afresh rather than first undoing what was left.
    if ((rotation > 0 && m_pending < 0) || (rotation < 0 && m_pending > 0))
        m_pending = 0;
    // The toolkit scrolls the column by its lines per notch where no control
    // is under the pointer: the same step all down the column.
    m_pending += rotation * event.GetLinesPerAction();
    const int lines = m_pending / event.GetWheelDelta();
    if (lines == 0)
        return;
    m_pending -= lines * event.GetWheelDelta();
    int x = 0;
    int y = 0;
    m_column.GetViewStart(&x, &y);
    // -1 would leave the position as it is; the toolkit stops at the end.
    m_column.Scroll(wxDefaultCoord, std::max(y - lines, 0));
}

} // namespace qel
