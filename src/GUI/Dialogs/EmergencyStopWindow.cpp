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

namespace {

// Whether `window` is `top` or a window `top` was opened from: such a one
// lies under it.
bool OpenedFrom(const wxWindow& top, const wxWindow& window)
{
    for (const wxWindow* w = &top; w != nullptr; w = w->GetParent() ? wxGetTopLevelParent(w->GetParent()) : nullptr)
        if (w == &window)
            return true;
    return false;
}

// Whether a shown window of the program lies over `stop`, but for the
// window it sits in, those that window was opened from, and `besides`. The
// order of the other windows on the screen is the desktop's: every one that
// meets the stop counts as lying over it.
bool UnderAnotherWindow(const wxWindow& stop, const wxWindow& besides)
{
    const wxWindow* own = wxGetTopLevelParent(const_cast<wxWindow*>(&stop));
    const wxRect area = stop.GetScreenRect();
    for (const wxWindow* window : wxTopLevelWindows)
    {
        const auto* other = dynamic_cast<const wxTopLevelWindow*>(window);
        if (other == nullptr || other == &besides || !other->IsShown() || other->IsIconized() ||
            (own != nullptr && OpenedFrom(*own, *other)))
            continue;
        if (other->GetScreenRect().Intersects(area))
            return true;
    }
    return false;
}

} // namespace

bool EmergencyStopWindow::StopOutOfReach() const
{
    const EmergencyStopButton& stop = m_stands.GetButton();
    return !stop.TakesInput() || UnderAnotherWindow(stop, *this);
}

bool EmergencyStopWindow::OtherStopInReach() const
{
    for (const EmergencyStopButton* stop : EmergencyStopButton::All())
    {
        if (stop == m_button || stop == &m_stands.GetButton() || !stop->IsShownOnScreen() || !stop->TakesInput())
            continue;
        if (!UnderAnotherWindow(*stop, *this))
            return true;
    }
    return false;
}

void EmergencyStopWindow::Follow()
{
    EmergencyStopButton& stop = m_stands.GetButton();
    const bool wanted = m_owner.IsShown() && !m_owner.IsIconized() && stop.IsShownOnScreen() && StopOutOfReach() &&
                        !OtherStopInReach();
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
