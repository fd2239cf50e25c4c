#pragma once

#include <wx/panel.h>

class wxCheckBox;
class wxSpinCtrl;

namespace qel {

class Node;

// The "View Options" page: how many spectral peaks the views mark, and
// whether continuous scans keep their peaks. Controls exist only where the
// node has the setting; the dialog reads them when it applies.
class NodePropertiesAdditionalOptionsPanel : public wxPanel
{
public:
    NodePropertiesAdditionalOptionsPanel(wxWindow* parent, Node* node);

    wxSpinCtrl* GetMarkPeaks() const noexcept { return m_markPeaks; }
    wxCheckBox* GetPeakHold() const noexcept { return m_peakHold; }

private:
    wxSpinCtrl* m_markPeaks = nullptr;
    wxCheckBox* m_peakHold = nullptr;
};

} // namespace qel
