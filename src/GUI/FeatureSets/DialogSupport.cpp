#include "GUI/FeatureSets/DialogSupport.h"

#include <wx/dialog.h>

namespace qel {

void SetScaledClientSize(wxWindow& window, int width, int height)
{
    const double scale = window.GetDPIScaleFactor();
    window.SetClientSize(wxSize(static_cast<int>(width * scale), static_cast<int>(height * scale)));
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

wxString FromUtf8(std::string_view text)
{
    return wxString::FromUTF8(text.data(), text.size());
}

} // namespace qel
