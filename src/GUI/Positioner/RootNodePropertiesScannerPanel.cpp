// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include "GUI/Positioner/RootNodePropertiesScannerPanel.h"

#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "App/Node/RootNode.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"

namespace qel {

RootNodePropertiesScannerPanel::RootNodePropertiesScannerPanel(wxWindow* parent, RootNode& root)
    : wxPanel(parent, wxID_ANY), m_root(root)
{
    m_sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Scanner Type"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    // The order matters: the chosen position goes to ChooseType, which uses it as an index into
    // the root's scannerDefaults.
    wxArrayString types;
    types.Add("Travix/TravixR");
    types.Add("Sondel-DBM");
    m_types = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, types, wxCB_READONLY);
    m_types->Bind(wxEVT_COMBOBOX, &RootNodePropertiesScannerPanel::OnType, this);
    row->Add(m_types, 1, wxALIGN_CENTER_VERTICAL);
    m_sizer->Add(row, 0, wxEXPAND | wxALL, 8);
    SetSizer(m_sizer);
    // Nothing is chosen at first. There is no sub-panel yet, so the Apply inside has nothing to
    // write.
    ChooseType(-1);
}

void RootNodePropertiesScannerPanel::OnType(wxCommandEvent&)
{
    ChooseType(m_types->GetSelection());
}

void RootNodePropertiesScannerPanel::ChooseType(int type)
{
    Freeze();
    // The grid shown so far goes into the defaults before it is replaced.
    Apply();
    if (m_subPanel != nullptr)
    {
        m_sizer->Detach(m_subPanel);
        m_subPanel->Destroy();
        // Cleared because the new type may bring no panel: the check below would otherwise add the
        // destroyed one to the sizer.
        m_subPanel = nullptr;
    }
    m_type = type;
    // -1, or an index past the defaults, leaves the page without a grid, yet m_type still records
    // it.
    if (type >= 0 && static_cast<std::size_t>(type) < m_root.scannerDefaults.size())
    {
        ScannerNodeProperties& defaults = m_root.scannerDefaults[static_cast<std::size_t>(type)];
        const ScannerParameters* parameters = defaults.scannerParameters.get();
        // A null pointer fails both casts, so an entry without parameters shows no grid, like one
        // of another scanner type.
        if (dynamic_cast<const LinkoraV2Parameters*>(parameters) != nullptr ||
            dynamic_cast<const DobotMagicianParameters*>(parameters) != nullptr)
            m_subPanel = new LinkoraParametersPanel(this, m_root.GetProject(), &defaults, nullptr);
    }
    if (m_subPanel != nullptr)
        m_sizer->Add(m_subPanel, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    Layout();
    Thaw();
}

void RootNodePropertiesScannerPanel::Apply()
{
    // A cast across from the window to the interface: it gives null when there is no sub-panel, or
    // one that is not applyable, and nothing is written.
    if (auto* applyable = dynamic_cast<IApplyable*>(m_subPanel))
        applyable->Apply();
}

} // namespace qel
