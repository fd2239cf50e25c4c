#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "App/Node/IScannerNode.h"

class wxComboBox;
class wxCommandEvent;
class wxSizer;

namespace qel {

class Node;

// The "Scanner" page of a node: the user picks a registered positioner and
// edits its grid on the panel that fits its kind. Everything edits a
// working copy of the node's scanner part, which ApplyTo writes back.
class NodePropertiesScannerPanel : public wxPanel
{
public:
    NodePropertiesScannerPanel(wxWindow* parent, IScannerNode& node, bool readOnly);
    ~NodePropertiesScannerPanel() override;

    // Replaces the sub-panel for the working copy's scanner key.
    void RebuildScannerPanel();

    // The dialog's write-back with this page current: the sub-panel applies
    // its edits, the node takes the working copy's scanner part, and a scan
    // node its interleave mode.
    void ApplyToNode();

    const IScannerNode& GetWorkingCopy() const { return m_working; }
    // 0 "Highest", 1 "Orthogonal".
    std::uint8_t GetInterleaveMode() const { return m_interleaveMode; }
    void SetInterleaveMode(std::uint8_t mode) { m_interleaveMode = mode; }
    // May be null.
    wxWindow* GetSubPanel() const { return m_subPanel; }
    wxComboBox* GetDeviceChoice() const { return m_devices; }
    const std::vector<std::string>& GetDeviceKeys() const { return m_keys; }

private:
    void OnDeviceSelected(wxCommandEvent& event);
    void ReplaceSubPanel(wxWindow* panel);
    // The working parameters fitting a positioner kind (Linkora V2, Magician,
    // E6): those inherited from above, else defaults.
    template <class Parameters>
    void EnsureParameters();

    IScannerNode& m_node;
    Node* m_treeNode;
    IScannerNode m_working;
    std::uint8_t m_interleaveMode = 0;
    std::vector<std::string> m_keys;
    bool m_readOnly;
    wxComboBox* m_devices = nullptr;
    wxWindow* m_subPanel = nullptr;
    wxSizer* m_sizer = nullptr;
};

} // namespace qel
