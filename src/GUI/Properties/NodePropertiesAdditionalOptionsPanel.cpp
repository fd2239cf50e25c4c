#include "GUI/Properties/NodePropertiesAdditionalOptionsPanel.h"

#include "App/Node/ISpectralNode.h"
#include "App/Node/ScanNode.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>

namespace qel {

NodePropertiesAdditionalOptionsPanel::NodePropertiesAdditionalOptionsPanel(wxWindow* parent, Node* node)
    : wxPanel(parent, wxID_ANY)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* grid = new wxFlexGridSizer(2, 12, 12);
    row->AddSpacer(16);
    row->Add(grid, 1, wxEXPAND);

    if (const auto* spectral = dynamic_cast<const ISpectralNode*>(node))
    {
        grid->Add(12, 12);
        grid->Add(12, 12);
        grid->Add(new wxStaticText(this, wxID_ANY, "Mark peaks"), 0, wxEXPAND);
        m_markPeaks = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxSP_ARROW_KEYS, 0, 1000, spectral->peakCount);
        // 100 pixels wide, unless the toolkit's arrows need more.
        m_markPeaks->SetMinSize(wxSize(std::max(100, m_markPeaks->GetBestSize().GetWidth()), -1));
        grid->Add(m_markPeaks, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    }
    if (const auto* scan = dynamic_cast<const ScanNode*>(node))
    {
        grid->Add(24, 24);
        grid->Add(24, 24);
        m_peakHold = new wxCheckBox(this, wxID_ANY, wxEmptyString);
        m_peakHold->SetValue(scan->repeatingBehavior == RepeatingBehavior::PeakHold);
        grid->Add(m_peakHold, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
        grid->Add(new wxStaticText(this, wxID_ANY, "Peak hold"), 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
        grid->Add(1, 1);
        auto* explanation = new wxStaticText(this, wxID_ANY,
                                             "Enabling this option will allow continuous scans to retain data "
                                             "between each sweep. Disabling peak hold will cause continuous scans "
                                             "to overwrite the data instead.");
        explanation->Wrap(400);
        grid->Add(explanation, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    }

    sizer->AddSpacer(8);
    sizer->Add(row, 0, wxEXPAND);
    sizer->AddSpacer(12);
    SetSizer(sizer);
}

} // namespace qel
