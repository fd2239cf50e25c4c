#pragma once

#include <wx/panel.h>

#include "GUI/Properties/IApplyable.h"

class wxComboBox;
class wxCommandEvent;
class wxSizer;

namespace qel {

class RootNode;

// The root's "Scanners" page: the project's default grid for Linkora
// boards and for the Dobot Magician, edited in place. A type switch writes
// the shown grid into the defaults at once, so a later Cancel keeps it.
class RootNodePropertiesScannerPanel : public wxPanel, public IApplyable
{
public:
    RootNodePropertiesScannerPanel(wxWindow* parent, RootNode& root);

    // Applies the current sub-panel into the root's defaults.
    void Apply() override;
    // 0 "Travix/TravixR", 1 "Sondel-DBM", -1 none.
    void ChooseType(int type);

    int GetType() const { return m_type; }
    wxWindow* GetSubPanel() const { return m_subPanel; }
    wxComboBox* GetTypeChoice() const { return m_types; }

private:
    void OnType(wxCommandEvent& event);

    RootNode& m_root;
    int m_type = -1;
    wxComboBox* m_types = nullptr;
    wxWindow* m_subPanel = nullptr;
    wxSizer* m_sizer = nullptr;
};

} // namespace qel
