#pragma once

#include "GUI/Properties/IApplyable.h"

#include <wx/panel.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxBoxSizer;
class wxComboBox;

namespace qel {

class VnaParameters;

// The "Vector Network Analyzer" page: the twin of the analyzer page for an
// S21 node's network analyzer.
class NodePropertiesVnaPanel : public wxPanel, public IApplyable
{
public:
    NodePropertiesVnaPanel(wxWindow* parent, std::string_view vnaKey, const VnaParameters* parameters, bool readOnly);
    ~NodePropertiesVnaPanel() override;

    void UpdateVnaPanel();
    void Apply() override;

    void ChooseDevice(std::string_view key);

    const std::string& GetDeviceKey() const noexcept { return m_key; }
    VnaParameters* GetParameters() const noexcept { return m_parameters.get(); }
    wxWindow* GetSubPanel() const noexcept { return m_subPanel; }
    wxComboBox* GetDeviceChoice() const noexcept { return m_choice; }
    const std::vector<std::string>& GetDeviceKeys() const noexcept { return m_keys; }

private:
    void ReplaceSubPanel(wxWindow* panel);

    std::string m_key;
    std::unique_ptr<VnaParameters> m_parameters;
    std::vector<std::string> m_keys;
    bool m_readOnly = false;
    wxWindow* m_subPanel = nullptr;
    wxComboBox* m_choice = nullptr;
    wxBoxSizer* m_sizer = nullptr;
};

} // namespace qel
