#pragma once

#include <memory>

class wxMouseEvent;
class wxScrolledWindow;
class wxWindow;

namespace qel {

// The mouse wheel over a scrolled column of controls scrolls the column,
// wherever the pointer lies in it and whichever control has the keyboard
// focus. A slider, choice or spin control that comes under the pointer
// while the column scrolls would otherwise take the rest of the turn and
// change its value without being asked; the one the user has just dragged
// has the focus, and scrolling on is the ordinary next step. Such controls
// are set by the pointer and the keys only while the column can scroll;
// where it shows whole, the wheel over a control changes its value as it
// does outside a column. GUI thread only.
class ColumnWheel
{
public:
    // Takes the wheel from the value controls now inside `column`. Called
    // again for a column built anew; the routing goes with its controls.
    static void Route(wxScrolledWindow& column);

private:
    explicit ColumnWheel(wxScrolledWindow& column) : m_column(column) {}

    static void RouteControls(wxWindow& parent, const std::shared_ptr<ColumnWheel>& wheel);
    void OnWheel(wxMouseEvent& event);
    // Whether the column has more height than it shows.
    bool CanScroll() const;

    wxScrolledWindow& m_column;
    // Wheel rotation times lines per action not yet scrolled: smooth
    // scrolling gives a fraction of a notch at a time.
    int m_pending = 0;
};

} // namespace qel
