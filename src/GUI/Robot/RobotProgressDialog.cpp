#include "GUI/Robot/RobotProgressDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dips.h"
#include "GUI/ModalHold.h"

namespace qel {

RobotProgressDialog::RobotProgressDialog(wxWindow* parent, const wxString& title, const wxString& message,
                                         bool cancellable)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION)
{
    const int border = Dips(*this, 12);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_message = new wxStaticText(this, wxID_ANY, message);
    sizer->Add(m_message, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, border);
    m_gauge = new wxGauge(this, wxID_ANY, 100);
    m_gauge->SetMinSize(wxSize(Dips(*this, 360), -1));
    sizer->Add(m_gauge, 0, wxEXPAND | wxALL, border);

    // The stop on the left, apart from Cancel, at the bottom as under the
    // main window's task panel.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_stop = new EmergencyStopPanel(this, wxID_ANY);
    m_stop->FollowOffer([this] { Fit(); });
    row->Add(m_stop, 0, wxEXPAND);
    row->AddStretchSpacer();
    if (cancellable) {
        m_cancel = new wxButton(this, wxID_CANCEL, "Cancel");
        m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); });
        row->Add(m_cancel, 0, wxALIGN_BOTTOM | wxLEFT, border);
    }
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, border);
    SetSizerAndFit(sizer);

    // Closing is cancelling where the work can be cancelled, and nothing
    // where it cannot: the work ends the dialog.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (event.CanVeto())
            event.Veto();
        if (m_cancel != nullptr)
            Cancel();
    });

    CentreOnParent();
    ShowHoldingInput(*this);
}

bool RobotProgressDialog::Update(int value)
{
    m_gauge->SetValue(std::clamp(value, 0, 100));
    return !m_cancelled;
}

void RobotProgressDialog::Cancel()
{
    m_cancelled = true;
    if (m_cancel != nullptr)
        m_cancel->Disable();
}

} // namespace qel
