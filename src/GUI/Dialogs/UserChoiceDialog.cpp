#include "GUI/Dialogs/UserChoiceDialog.h"
#include "GUI/WxUtf8.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "GUI/Dialogs/ChoiceMessage.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "RVL/App/UserChoice/UserChoice.h"

namespace qel {

UserChoiceDialog::UserChoiceDialog(wxWindow* parent, const UserChoiceRequest& request)
    : wxDialog(parent, wxID_ANY, wxString())
{
    SetTitle(FromUtf8(request.title));
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    auto* textColumn = new wxBoxSizer(wxVERTICAL);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);

    const auto paragraphs = StructureChoiceMessage(request.message);
    if (paragraphs.empty())
    {
        textColumn->Add(new wxStaticText(this, wxID_ANY, FromUtf8(request.message)), 1, wxEXPAND);
    }
    else
    {
        for (std::size_t i = 0; i < paragraphs.size(); ++i)
        {
            const int top = i == 0 ? 0 : 12;
            const auto& paragraph = paragraphs[i];
            if (!paragraph.structured)
            {
                textColumn->Add(new wxStaticText(this, wxID_ANY, FromUtf8(paragraph.body)), 0, wxTOP | wxEXPAND, top);
                continue;
            }
            auto* heading = new wxStaticText(this, wxID_ANY, FromUtf8(paragraph.heading));
            heading->SetFont(GetFont().Bold());
            textColumn->Add(heading, 0, wxTOP | wxEXPAND, top);
            if (!paragraph.body.empty())
                textColumn->Add(new wxStaticText(this, wxID_ANY, FromUtf8(paragraph.body)), 0, wxTOP | wxEXPAND, 6);
        }
    }
    mainSizer->Add(textColumn, 1, wxALL | wxEXPAND, 20);
    mainSizer->Add(buttonRow, 0, wxALL | wxEXPAND, 4);

    for (std::size_t i = 0; i < request.choices.size(); ++i)
    {
        const int index = static_cast<int>(i);
        auto* button = new wxButton(this, index, FromUtf8(request.choices[i]));
        button->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { EndModal(index); });
        buttonRow->Add(button, 0, wxALL, 5);
    }
    // A question keeps the user from every other window while it waits, and
    // an arm may be moving meanwhile: the stop stays in reach here, apart
    // from the answers.
    buttonRow->AddStretchSpacer();
    m_stop = new EmergencyStopPanel(this, wxID_ANY);
    buttonRow->Add(m_stop, 0, wxALL | wxEXPAND, 5);
    m_stop->FollowOffer([this] { Fit(); });
    SetSizer(mainSizer);
    Layout();
    Fit();
    Centre(wxBOTH);
}

} // namespace qel
