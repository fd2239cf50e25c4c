/*
 * Keeps a private copy of a network analyzer's parameters in step with the chosen device and shows
 * an editor for them. FitParameters looks up the key and swaps the copy for the type the device
 * needs; it returns false where it has already set the sub-panel itself. ShowParameters builds the
 * editor from that copy, which the editor only borrows.
 */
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

namespace qel {

NodePropertiesVnaPanel::NodePropertiesVnaPanel(wxWindow* parent, std::string_view vnaKey,
                                               const VnaParameters* parameters, bool readOnly)
    : DeviceChoicePanel(parent, DevicePage::Kind::Vna, vnaKey, readOnly),
      m_parameters(DevicePage::Clone(parameters))
{
    // Runs in this body because m_parameters and this class's overrides are not in place while the
    // base constructor runs.
    UpdateSubPanel();
}

NodePropertiesVnaPanel::~NodePropertiesVnaPanel()
{
    // The sub-panel borrows the parameters: it goes first.
    DestroyChildren();
}

bool NodePropertiesVnaPanel::FitParameters(const std::string& key)
{
    const auto vna = DeviceRegistry::GetVna(key);
    if (!vna)
    {
        // An unregistered key leaves m_parameters untouched, so the settings are not lost while
        // the device is absent.
        ReplaceSubPanel(nullptr);
        return false;
    }
    if (auto* scpi = dynamic_cast<AutoSCPIAnalyzer*>(vna.get()))
    {
        if (!scpi->HasFeatureSet())
        {
            m_parameters.reset();
            ReplaceSubPanel(new AutoSCPIAnalyzerBlankPanel(this, scpi->GetResource()));
            return false;
        }
        // Parameters that already have the right type keep their values; only null or another type
        // is replaced.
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
    return true;
}

void NodePropertiesVnaPanel::ShowParameters()
{
    if (auto* features = dynamic_cast<IFeatureParameters*>(m_parameters.get()))
        ReplaceSubPanel(new AutoSCPIAnalyzerParametersPanel(this, features));
    else
        ReplaceSubPanel(nullptr);
}

} // namespace qel
