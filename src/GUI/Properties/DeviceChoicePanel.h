#pragma once

#include "GUI/Properties/DevicePage.h"
#include "GUI/Properties/IApplyable.h"

#include <wx/panel.h>

#include <string>
#include <string_view>
#include <vector>

class wxBoxSizer;
class wxComboBox;

namespace qel {

// A node properties page that chooses one of the registered devices of a
// kind and shows the editor of the device's settings below the choice. The
// subclass holds a copy of the node's parameters, fits it to the chosen
// device and makes the editor, which borrows it; the dialog copies it back
// on OK.
class DeviceChoicePanel : public wxPanel, public IApplyable
{
public:
    // Fits the parameters and the sub-panel to the chosen device. A
    // read-only page keeps its parameters and offers no other device.
    void UpdateSubPanel();
    // Hands the sub-panel's edits to the parameters.
    void Apply() override;

    // Chooses the device by key, as picking its entry does.
    void ChooseDevice(std::string_view key);

    const std::string& GetDeviceKey() const noexcept { return m_key; }
    wxWindow* GetSubPanel() const noexcept { return m_subPanel; }
    wxComboBox* GetDeviceChoice() const noexcept { return m_choice; }
    const std::vector<std::string>& GetDeviceKeys() const noexcept { return m_keys; }

protected:
    // Builds the device row; the subclass calls UpdateSubPanel once it
    // holds its parameters, and destroys the children before they go.
    DeviceChoicePanel(wxWindow* parent, DevicePage::Kind kind, std::string_view key, bool readOnly);

    // Puts `panel` (may be null) in place of the sub-panel.
    void ReplaceSubPanel(wxWindow* panel);

private:
    // Fits the parameters to the device of `key`; false when the device
    // has no editor of its settings, and the sub-panel shown instead (if
    // any) is in place.
    virtual bool FitParameters(const std::string& key) = 0;
    // Shows the editor of the parameters as they are.
    virtual void ShowParameters() = 0;

    std::string m_key;
    std::vector<std::string> m_keys;
    bool m_readOnly = false;
    wxWindow* m_subPanel = nullptr;
    wxComboBox* m_choice = nullptr;
    wxBoxSizer* m_sizer = nullptr;
};

} // namespace qel
