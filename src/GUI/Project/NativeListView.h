#pragma once

#include <functional>
#include <optional>

#include <wx/gdicmn.h>

class wxDataViewColumn;
class wxDataViewCtrl;

namespace qel {

// What the scan list needs of the native list view beyond the toolkit's own
// interface.

// Turns off the list's type-ahead search: a letter, or Ctrl+F, opens a
// search field that moves the selection to the first row matching what is
// typed and clears it when no row matches, which would change the scan shown
// at a stray key.
void TurnOffTypeAhead(wxDataViewCtrl& list);

// Scrolls the list as little as it takes to show the row, which must be
// one of the list's. The toolkit's own
// EnsureVisible does this once more at its next idle time, for the row it was
// given then, which may have gone meanwhile; the native list forgets a
// pending scroll to a row that goes.
void ScrollRowIntoView(wxDataViewCtrl& list, unsigned row);

// Where a menu for the row opens, in the list's client coordinates: at the
// bottom left of the row's first cell, which is scrolled into view first
// (ScrollRowIntoView). None when the row is nowhere in view.
std::optional<wxPoint> RowMenuPoint(wxDataViewCtrl& list, unsigned row);

// Gives the rows the keyboard focus when a press of any button reaches them
// without it.
// GTK applies Ctrl and Shift to a press only in rows that already have the
// focus, and takes the focus only after it has looked: Ctrl+click or
// Shift+click on a scan right after choosing its node in the tree moved the
// cursor and selected nothing.
void TakeFocusOnPress(wxDataViewCtrl& list);

// Calls `moved` whenever the list's cursor moves, which keys with Ctrl do
// without changing the selection, so the toolkit sends no event.
void HearCursorMoves(wxDataViewCtrl& list, std::function<void()> moved);

// The width the column's header needs to show its title whole, in the
// theme's header font and padding; 0 when the list cannot tell.
int HeaderWidth(const wxDataViewColumn& column);

} // namespace qel
