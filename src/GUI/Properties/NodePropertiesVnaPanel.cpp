#include "GUI/Properties/NodePropertiesVnaPanel.h"

#include "GUI/Properties/AutoSCPIAnalyzerBlankPanel.h"
#include "GUI/Properties/AutoSCPIAnalyzerParametersPanel.h"
#include "GUI/Properties/DevicePage.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzer.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIVnaParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Vna.h"
#include "RVL/Device/Vna/LaVna/LaVna.h"
#include "RVL/Device/Vna/LaVna/LaVnaParameters.h"

#include <wx/combobox.h>
#include <wx/sizer.h>

namespace qel {

NodePropertiesVnaPanel::NodePropertiesVnaPanel(wxWindow* parent, std::string_view vnaKey,
                                               const VnaParameters* parameters, bool readOnly)
    : wxPanel(parent, wxID_ANY), m_key(vnaKey), m_parameters(DevicePage::Clone(parameters)), m_readOnly(readOnly)
{
    m_sizer = new wxBoxSizer(wxVERTICAL);
    const auto entries = DevicePage::List(DevicePage::Kind::Vna);
    m_keys = entries.keys;
    m_choice = DevicePage::Build(this, m_sizer, entries, m_key);
    m_choice->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        const int selection = m_choice->GetSelection();
        if (selection >= 0 && static_cast<std::size_t>(selection) < m_keys.size())
        {
            m_key = m_keys[static_cast<std::size_t>(selection)];
            UpdateVnaPanel();
        }
    });
    SetSizer(m_sizer);
    UpdateVnaPanel();
}

NodePropertiesVnaPanel::~NodePropertiesVnaPanel()
{
    DestroyChildren();
}

void NodePropertiesVnaPanel::ChooseDevice(std::string_view key)
{
    m_key = key;
    int selection = 0;
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        if (!key.empty() && m_keys[i] == key)
            selection = static_cast<int>(i);
    if (!m_keys.empty())
        m_choice->SetSelection(selection);
    UpdateVnaPanel();
}

void NodePropertiesVnaPanel::UpdateVnaPanel()
{
    if (m_key.empty())
    {
        ReplaceSubPanel(nullptr);
        return;
    }
    if (m_readOnly)
    {
        m_choice->Clear();
        m_keys.clear();
    }
    else
    {
        const auto vna = DeviceRegistry::GetVna(m_key);
        if (!vna)
        {
            ReplaceSubPanel(nullptr);
            return;
        }
        if (auto* scpi = dynamic_cast<AutoSCPIAnalyzer*>(vna.get()))
        {
            if (!scpi->HasFeatureSet())
            {
                m_parameters.reset();
                ReplaceSubPanel(new AutoSCPIAnalyzerBlankPanel(this, scpi->GetResource()));
                return;
            }
            if (!dynamic_cast<AutoSCPIVnaParameters*>(m_parameters.get()))
                m_parameters = scpi->CreateVnaFeatureParameters();
        }
        else if (dynamic_cast<LaVna*>(vna.get()))
        {
            if (!dynamic_cast<LaVnaParameters*>(m_parameters.get()))
                m_parameters = std::make_unique<LaVnaParameters>();
        }
        else
        {
            m_parameters.reset();
        }
    }

    if (auto* features = dynamic_cast<IFeatureParameters*>(m_parameters.get()))
        ReplaceSubPanel(new AutoSCPIAnalyzerParametersPanel(this, features));
    else
        ReplaceSubPanel(nullptr);
}

void NodePropertiesVnaPanel::Apply()
{
    if (auto* applyable = dynamic_cast<IApplyable*>(m_subPanel))
        applyable->Apply();
}

void NodePropertiesVnaPanel::ReplaceSubPanel(wxWindow* panel)
{
    DevicePage::ReplaceSubPanel(this, m_sizer, m_subPanel, panel);
}

} // namespace qel
