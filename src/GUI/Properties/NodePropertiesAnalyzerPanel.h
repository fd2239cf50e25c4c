#pragma once

#include "GUI/Properties/DeviceChoicePanel.h"

#include <memory>
#include <string>
#include <string_view>

namespace qel {

class AnalyzerParameters;

// The "Analyzer" page: chooses a scan node's spectrum analyzer among the
// registered devices and shows the editor of its settings. It works on a
// copy of the node's parameters; the dialog copies them back on OK.
class NodePropertiesAnalyzerPanel : public DeviceChoicePanel
{
public:
    NodePropertiesAnalyzerPanel(wxWindow* parent, std::string_view analyzerKey, const AnalyzerParameters* parameters,
                                bool spatial, bool readOnly);
    ~NodePropertiesAnalyzerPanel() override;

    void Apply() override;

    AnalyzerParameters* GetParameters() const noexcept { return m_parameters.get(); }

private:
    bool FitParameters(const std::string& key) override;
    void ShowParameters() override;

    std::unique_ptr<AnalyzerParameters> m_parameters;
    bool m_spatial = false;
};

} // namespace qel
