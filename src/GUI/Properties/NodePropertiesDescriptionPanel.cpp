#include "GUI/Properties/NodePropertiesDescriptionPanel.h"
#include "GUI/WxUtf8.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace qel {

NodePropertiesDescriptionPanel::NodePropertiesDescriptionPanel(wxWindow* parent, Node*, std::string_view name,
                                                               std::string_view description)
    : wxPanel(parent, wxID_ANY)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 12, 12);
    grid->AddGrowableCol(1);

    grid->Add(new wxStaticText(this, wxID_ANY, "Name", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
    m_name = new wxTextCtrl(this, wxID_ANY, FromUtf8(name), wxDefaultPosition,
                            wxSize(400, -1), wxTE_PROCESS_TAB);
    grid->Add(m_name, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    grid->Add(new wxStaticText(this, wxID_ANY, "Description", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
    m_description = new wxTextCtrl(this, wxID_ANY, FromUtf8(description),
                                   wxDefaultPosition, wxSize(400, 200), wxTE_MULTILINE | wxTE_PROCESS_TAB);
    grid->Add(m_description, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    sizer->AddSpacer(8);
    sizer->Add(grid, 0, wxEXPAND);
    sizer->AddSpacer(12);
    SetSizer(sizer);
}

} // namespace qel
