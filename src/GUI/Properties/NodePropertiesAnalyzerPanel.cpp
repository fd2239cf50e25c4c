#include "GUI/Properties/NodePropertiesAnalyzerPanel.h"

#include "GUI/Properties/AutoSCPIAnalyzerBlankPanel.h"
#include "GUI/Properties/AutoSCPIAnalyzerParametersPanel.h"
#include "GUI/Properties/DevicePage.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Analyzer.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzer.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBB.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBBParameters.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundSA.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundSAParameters.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSA.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSAParameters.h"
#include "RVL/Device/DeviceRegistry.h"

#include <typeinfo>

namespace qel {

namespace {

template <class Parameters>
bool Holds(const AnalyzerParameters* held)
{
    return held && typeid(*held) == typeid(Parameters);
}

} // namespace

NodePropertiesAnalyzerPanel::NodePropertiesAnalyzerPanel(wxWindow* parent, std::string_view analyzerKey,
                                                         const AnalyzerParameters* parameters, bool spatial,
                                                         bool readOnly)
    : DeviceChoicePanel(parent, DevicePage::Kind::Analyzer, analyzerKey, readOnly),
      m_parameters(DevicePage::Clone(parameters)),
      m_spatial(spatial)
{
    UpdateSubPanel();
}

NodePropertiesAnalyzerPanel::~NodePropertiesAnalyzerPanel()
{
    // The sub-panel borrows the parameters: it goes first.
    DestroyChildren();
}

bool NodePropertiesAnalyzerPanel::FitParameters(const std::string& key)
{
    const auto analyzer = DeviceRegistry::GetAnalyzer(key);
    if (!analyzer)
    {
        LogWarning("Analyzer not found for analyzer ID '{}' while updating analyzer properties panel.", key);
        ReplaceSubPanel(nullptr);
        return false;
    }

    // Fresh defaults of the four vendor records sweep 10 to 110 MHz; a
    // spatial node measures at one frequency.
    const auto fresh = [this](std::unique_ptr<AnalyzerParameters> parameters) {
        if (m_spatial)
            parameters->SetStop(parameters->GetStart());
        m_parameters = std::move(parameters);
    };

    if (auto defaults = analyzer->CreateDefaultParameters())
    {
        if (!m_parameters || typeid(*m_parameters) != typeid(*defaults))
            m_parameters = std::move(defaults);
    }
    else if (dynamic_cast<SignalHoundBB*>(analyzer.get()))
    {
        if (!Holds<SignalHoundBBParameters>(m_parameters.get()))
            fresh(std::make_unique<SignalHoundBBParameters>());
    }
    else if (dynamic_cast<SignalHoundSA*>(analyzer.get()))
    {
        if (!Holds<SignalHoundSAParameters>(m_parameters.get()))
            fresh(std::make_unique<SignalHoundSAParameters>());
    }
    else if (dynamic_cast<NullAnalyzer*>(analyzer.get()))
    {
        if (!Holds<NullAnalyzerParameters>(m_parameters.get()))
            fresh(std::make_unique<NullAnalyzerParameters>());
    }
    else if (dynamic_cast<TektronixRSA*>(analyzer.get()))
    {
        if (!Holds<TektronixRSAParameters>(m_parameters.get()))
            fresh(std::make_unique<TektronixRSAParameters>());
    }
    else if (auto* scpi = dynamic_cast<AutoSCPIAnalyzer*>(analyzer.get()))
    {
        if (!scpi->HasFeatureSet())
        {
            m_parameters.reset();
            ReplaceSubPanel(new AutoSCPIAnalyzerBlankPanel(this, scpi->GetResource()));
            return false;
        }
        if (!Holds<AutoSCPIAnalyzerParameters>(m_parameters.get()))
            m_parameters = scpi->CreateFeatureParameters();
    }
    else
    {
        m_parameters.reset();
    }
    return true;
}

void NodePropertiesAnalyzerPanel::ShowParameters()
{
    ReplaceSubPanel(new AutoSCPIAnalyzerParametersPanel(this, m_parameters.get()));
}

void NodePropertiesAnalyzerPanel::Apply()
{
    // A blank panel means the instrument's settings are not known yet: the
    // node gets none rather than those of another instrument.
    if (dynamic_cast<AutoSCPIAnalyzerBlankPanel*>(GetSubPanel()))
        m_parameters.reset();
    DeviceChoicePanel::Apply();
}

} // namespace qel
