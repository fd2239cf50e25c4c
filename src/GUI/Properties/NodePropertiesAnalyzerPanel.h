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

class AnalyzerParameters;

// The "Analyzer" page: chooses a scan node's spectrum analyzer among the
// registered devices and shows the editor of its settings. It works on a
// copy of the node's parameters; the dialog copies them back on OK.
class NodePropertiesAnalyzerPanel : public wxPanel, public IApplyable
{
public:
    NodePropertiesAnalyzerPanel(wxWindow* parent, std::string_view analyzerKey, const AnalyzerParameters* parameters,
                                bool spatial, bool readOnly);
    ~NodePropertiesAnalyzerPanel() override;

    // Picks the parameters and the sub-panel for the chosen device.
    void UpdateAnalyzerPanel();
    void Apply() override;

    // Chooses the device by key, as picking its entry does.
    void ChooseDevice(std::string_view key);

    const std::string& GetDeviceKey() const noexcept { return m_key; }
    AnalyzerParameters* GetParameters() const noexcept { return m_parameters.get(); }
    wxWindow* GetSubPanel() const noexcept { return m_subPanel; }
    wxComboBox* GetDeviceChoice() const noexcept { return m_choice; }
    const std::vector<std::string>& GetDeviceKeys() const noexcept { return m_keys; }

private:
    void ReplaceSubPanel(wxWindow* panel);

    std::string m_key;
    std::unique_ptr<AnalyzerParameters> m_parameters;
    std::vector<std::string> m_keys;
    bool m_readOnly = false;
    bool m_spatial = false;
    wxWindow* m_subPanel = nullptr;
    wxComboBox* m_choice = nullptr;
    wxBoxSizer* m_sizer = nullptr;
};

} // namespace qel
