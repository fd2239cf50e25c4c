#pragma once

#include <wx/combobox.h>
#include <wx/window.h>

namespace qel::test {

// Picks an item as a user would: the box shows it, then sends the event its
// handlers listen for (setting the selection alone sends none).
inline void Choose(wxComboBox* box, int index)
{
    box->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(index);
    box->GetEventHandler()->ProcessEvent(event);
}

// Presses and lets go of a control that paints itself and takes its clicks
// from the mouse, as a user's click reaches it.
inline void PressAndRelease(wxWindow& control)
{
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(5, 5));
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(wxPoint(5, 5));
    control.ProcessWindowEvent(down);
    control.ProcessWindowEvent(up);
}

} // namespace qel::test
