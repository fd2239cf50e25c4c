#include "GUI/Views/ColumnWheel.h"
#include "GUI/Views/ComboBoxWheel.h"

#include <algorithm>

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>

namespace qel {
namespace {

// The controls whose value the toolkit changes on a wheel turn over them.
bool ChangesOnWheel(const wxWindow& window)
{
    return dynamic_cast<const wxSlider*>(&window) || dynamic_cast<const wxChoice*>(&window) ||
           dynamic_cast<const wxComboBox*>(&window) || dynamic_cast<const wxSpinCtrlBase*>(&window) ||
           dynamic_cast<const wxSpinButton*>(&window);
}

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
            child->Bind(wxEVT_MOUSEWHEEL, [wheel](wxMouseEvent& event) { wheel->OnWheel(event); });
            if (auto* comboBox = dynamic_cast<wxComboBox*>(child))
                HearArrowButtonWheel(*comboBox);
        }
        RouteControls(*child, wheel);
    }
}

void ColumnWheel::OnWheel(wxMouseEvent& event)
{
    // A column that shows whole has nothing to scroll, and a turn there is
    // meant for the control under the pointer: skipped, it goes on to the
    // toolkit's control, which changes its value as it does outside a column.
    if (!CanScroll())
    {
        m_pending = 0;
        event.Skip();
        return;
    }
    // Otherwise never skipped. The column does not scroll sideways.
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

bool ColumnWheel::CanScroll() const
{
    // Asked at each turn: the column's window grows and shrinks with its
    // dialog or frame, and its content with the text size.
    int unitX = 0;
    int unitY = 0;
    m_column.GetScrollPixelsPerUnit(&unitX, &unitY);
    return unitY > 0 && m_column.GetVirtualSize().y > m_column.GetClientSize().y;
}

} // namespace qel
