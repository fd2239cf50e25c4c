#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/panel.h>

class wxComboBox;
class wxCommandEvent;

namespace qel {

class IScannerNode;
class LiveTrackingParameters;
class LiveTrackingParametersPanel;

// The "Live Tracking" page: a camera watches a hand-held probe. The page
// keeps its own camera key and parameters; ApplyToNode writes them into the
// node as its positioner.
class NodePropertiesLiveTrackingPanel : public wxPanel
{
public:
    NodePropertiesLiveTrackingPanel(wxWindow* parent, IScannerNode& node);
    ~NodePropertiesLiveTrackingPanel() override;

    // Hands the chosen camera's shared detector to the preview; "None"
    // clears it, a camera that cannot be opened changes nothing.
    void UpdateCamera();

    // The dialog's write-back with this page current: live tracking with
    // the chosen camera and a copy of the page's parameters; the overlay
    // and its placement stay.
    void ApplyToNode();

    const std::string& GetCameraKey() const { return m_cameraKey; }
    const LiveTrackingParameters& GetParameters() const { return *m_parameters; }
    LiveTrackingParametersPanel* GetParametersPanel() const { return m_panel; }
    wxComboBox* GetCameraChoice() const { return m_cameras; }
    const std::vector<std::string>& GetCameraKeys() const { return m_keys; }

    void OnCameraSelected(wxCommandEvent& event);

private:
    IScannerNode& m_node;
    std::vector<std::string> m_keys;
    std::string m_cameraKey;
    std::unique_ptr<LiveTrackingParameters> m_parameters;
    wxComboBox* m_cameras = nullptr;
    LiveTrackingParametersPanel* m_panel = nullptr;
};

} // namespace qel
