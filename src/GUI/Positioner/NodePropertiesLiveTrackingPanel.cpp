// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include "GUI/Positioner/NodePropertiesLiveTrackingPanel.h"

#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "App/Node/IScannerNode.h"
#include "GUI/Positioner/LiveTrackingParametersPanel.h"
#include "GUI/WxUtf8.h"
#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingParameters.h"

namespace qel {

NodePropertiesLiveTrackingPanel::NodePropertiesLiveTrackingPanel(wxWindow* parent, IScannerNode& node)
    : wxPanel(parent, wxID_ANY), m_node(node)
{
    if (node.scannerKind == ScannerKind::LiveTracking)
        m_cameraKey = node.scannerKey;
    if (const auto* stored = dynamic_cast<const LiveTrackingParameters*>(node.scannerParameters.get()))
        m_parameters = std::make_unique<LiveTrackingParameters>(*stored);
    else
        m_parameters = std::make_unique<LiveTrackingParameters>();

    wxArrayString entries;
    entries.Add("None");
    m_keys.emplace_back();
    for (const auto& [friendlyName, name] : Camera::GetCameraNames())
    {
        entries.Add(FromUtf8(friendlyName));
        m_keys.push_back(name);
    }

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Camera"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    m_cameras = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, entries,
                               wxCB_READONLY);
    m_cameras->Bind(wxEVT_COMBOBOX, &NodePropertiesLiveTrackingPanel::OnCameraSelected, this);
    row->Add(m_cameras, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxEXPAND | wxALL, 8);
    m_panel = new LiveTrackingParametersPanel(this, *m_parameters);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);

    m_cameras->SetSelection(0);
    for (std::size_t i = 1; i < m_keys.size(); ++i)
        if (m_keys[i] == m_cameraKey)
            m_cameras->SetSelection(static_cast<int>(i));
    UpdateCamera();
}

NodePropertiesLiveTrackingPanel::~NodePropertiesLiveTrackingPanel()
{
    // The parameters panel refers to the parameters; it goes first.
    m_panel->Destroy();
    m_panel = nullptr;
}

void NodePropertiesLiveTrackingPanel::OnCameraSelected(wxCommandEvent&)
{
    const int selection = m_cameras->GetSelection();
    if (selection < 0 || static_cast<std::size_t>(selection) >= m_keys.size())
        return;
    m_cameraKey = m_keys[static_cast<std::size_t>(selection)];
    UpdateCamera();
}

void NodePropertiesLiveTrackingPanel::UpdateCamera()
{
    if (m_cameraKey.empty())
    {
        m_panel->SetDetector(nullptr);
        return;
    }
    if (auto detector = CameraProbeDetector::Get(m_cameraKey))
        m_panel->SetDetector(std::move(detector));
}

void NodePropertiesLiveTrackingPanel::ApplyToNode()
{
    m_node.scannerKind = ScannerKind::LiveTracking;
    m_node.scannerKey = m_cameraKey;
    m_node.CopyScannerParameters(m_parameters.get());
}

} // namespace qel
