#include "GUI/Properties/DeviceChoicePanel.h"

#include <wx/combobox.h>
#include <wx/sizer.h>

namespace qel {

DeviceChoicePanel::DeviceChoicePanel(wxWindow* parent, DevicePage::Kind kind, std::string_view key, bool readOnly)
    : wxPanel(parent, wxID_ANY), m_key(key), m_readOnly(readOnly)
{
    m_sizer = new wxBoxSizer(wxVERTICAL);
    m_choice = DevicePage::BuildChooser(this, m_sizer, kind, m_key, m_keys, [this](const std::string& picked) {
        m_key = picked;
        UpdateSubPanel();
    });
    SetSizer(m_sizer);
}

void DeviceChoicePanel::ChooseDevice(std::string_view key)
{
    m_key = key;
    DevicePage::Select(m_choice, m_keys, key);
    UpdateSubPanel();
}

void DeviceChoicePanel::UpdateSubPanel()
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
    else if (!FitParameters(m_key))
        return;
    ShowParameters();
}

void DeviceChoicePanel::Apply()
{
    if (auto* applyable = dynamic_cast<IApplyable*>(m_subPanel))
        applyable->Apply();
}

void DeviceChoicePanel::ReplaceSubPanel(wxWindow* panel)
{
    DevicePage::ReplaceSubPanel(this, m_sizer, m_subPanel, panel);
}

} // namespace qel
