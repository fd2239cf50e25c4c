#include "GUI/FeatureSets/DialogSupport.h"

#include "GUI/Dips.h"

#include <wx/dialog.h>
#include <wx/sizer.h>

namespace qel {

void SetScaledClientSize(wxWindow& window, int width, int height)
{
    window.SetClientSize(Dips(window, width, height));
}

void SetFramedSizer(wxWindow& window, wxSizer* inner)
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->AddSpacer(8);
    outer->Add(inner, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    outer->AddSpacer(8);
    window.SetSizer(outer);
    window.Layout();
}

void EndModalOrHide(wxDialog& dialog, int code)
{
    if (dialog.IsModal())
        dialog.EndModal(code);
    else
    {
        dialog.SetReturnCode(code);
        dialog.Hide();
    }
}

} // namespace qel
