#include "GUI/Dialogs/EmergencyStopWindow.h"

#include <wx/sizer.h>

#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/ModalHold.h"

namespace qel {

EmergencyStopWindow::EmergencyStopWindow(wxFrame& owner, EmergencyStopPanel& stands)
    : wxFrame(&owner, wxID_ANY, "EMERGENCY STOP", wxDefaultPosition, wxDefaultSize,
              wxBORDER_NONE | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP),
      m_owner(owner), m_stands(stands)
{
    SetBackgroundColour(stands.GetBackgroundColour());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_button = new EmergencyStopButton(this, wxID_ANY, stands.GetButton().GetLabel());
    m_button->SetFont(stands.GetButton().GetFont());
    m_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EmergencyStop::Press(m_stands.reportFailure); });
    sizer->Add(m_button, 1, wxEXPAND);
    SetSizer(sizer);
    KeepOutOfModalHolds(*this);
    KeepAboveTheProgramsWindows(*this);
    // Never closed by the user: it goes when the stop is in reach again.
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
        if (event.CanVeto())
            event.Veto();
    });
}

bool EmergencyStopWindow::StopOutOfReach() const
{
    const EmergencyStopButton& stop = m_stands.GetButton();
    if (!stop.TakesInput())
        return true;
    const wxRect area = stop.GetScreenRect();
    for (const wxWindow* window : wxTopLevelWindows)
    {
        const auto* other = dynamic_cast<const wxTopLevelWindow*>(window);
        if (other == nullptr || other == this || other == &m_owner || !other->IsShown() || other->IsIconized())
            continue;
        if (other->GetScreenRect().Intersects(area))
            return true;
    }
    return false;
}

void EmergencyStopWindow::Follow()
{
    EmergencyStopButton& stop = m_stands.GetButton();
    const bool wanted =
        m_owner.IsShown() && !m_owner.IsIconized() && stop.IsShownOnScreen() && StopOutOfReach();
    if (!wanted)
    {
        if (IsShown())
            Hide();
        return;
    }
    m_button->SetColours(stop.GetTextColour(), stop.GetFillColour());
    const wxRect area = stop.GetScreenRect();
    if (GetScreenRect() != area)
        SetSize(area);
    if (!IsShown())
        ShowWithoutActivating();
}

} // namespace qel
