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

} // namespace qel::test
