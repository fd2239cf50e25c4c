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
    m_choice = DevicePage::BuildChooser(this, m_sizer, DevicePage::Kind::Vna, m_key, m_keys,
                                        [this](const std::string& key) {
                                            m_key = key;
                                            UpdateVnaPanel();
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
    DevicePage::Select(m_choice, m_keys, key);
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
