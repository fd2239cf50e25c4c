#pragma once

#include <wx/panel.h>

namespace qel {

// The empty pattern of the null positioner ("None").
class NullScannerParametersPanel : public wxPanel
{
public:
    explicit NullScannerParametersPanel(wxWindow* parent);
};

} // namespace qel
