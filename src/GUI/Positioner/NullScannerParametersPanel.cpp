#include "GUI/Positioner/NullScannerParametersPanel.h"

#include <wx/sizer.h>

namespace qel {

NullScannerParametersPanel::NullScannerParametersPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    SetSizer(new wxBoxSizer(wxHORIZONTAL));
}

} // namespace qel
