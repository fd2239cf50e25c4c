#pragma once

#include <array>

#include <wx/panel.h>

#include "GUI/Properties/IApplyable.h"

class wxCommandEvent;
class wxRadioButton;
class wxSizer;

namespace qel {

class Project;
class ScannerNodeProperties;

// The null positioner's page: which real positioner's parameters and grid
// it imitates. A pattern choice replaces the edited parameters at once.
class AnyScannerParametersPanel : public wxPanel, public IApplyable
{
public:
    AnyScannerParametersPanel(wxWindow* parent, Project* project, ScannerNodeProperties* properties);

    // Applies the pattern sub-panel.
    void Apply() override;
    void RebuildPatternPanel(bool layout);
    // Replaces the parameters with those of pattern n (0 to 5) and rebuilds.
    void ChoosePattern(int pattern);

    wxWindow* GetPatternPanel() const { return m_patternPanel; }
    // The checked pattern, -1 for none.
    int GetCheckedPattern() const;

private:
    void OnPattern(wxCommandEvent& event);

    Project* m_project;
    ScannerNodeProperties* m_properties;
    std::array<wxRadioButton*, 6> m_patterns{};
    wxWindow* m_patternPanel = nullptr;
    wxSizer* m_sizer = nullptr;
};

} // namespace qel
