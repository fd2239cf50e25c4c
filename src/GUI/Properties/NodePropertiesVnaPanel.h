#pragma once

#include "GUI/Properties/DeviceChoicePanel.h"

#include <memory>
#include <string>
#include <string_view>

namespace qel {

class VnaParameters;

// The "Vector Network Analyzer" page: the twin of the analyzer page for an
// S21 node's network analyzer.
class NodePropertiesVnaPanel : public DeviceChoicePanel
{
public:
    NodePropertiesVnaPanel(wxWindow* parent, std::string_view vnaKey, const VnaParameters* parameters, bool readOnly);
    ~NodePropertiesVnaPanel() override;

    VnaParameters* GetParameters() const noexcept { return m_parameters.get(); }

private:
    bool FitParameters(const std::string& key) override;
    void ShowParameters() override;

    std::unique_ptr<VnaParameters> m_parameters;
};

} // namespace qel
