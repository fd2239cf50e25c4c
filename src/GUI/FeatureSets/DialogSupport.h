#pragma once

#include <string_view>

class wxDialog;
class wxSizer;
class wxString;
class wxWindow;

namespace qel {

// Client sizes are given in pixels at 96 DPI.
void SetScaledClientSize(wxWindow& window, int width, int height);

// Ends a modal loop; a dialog shown without one is hidden with the code
// kept, so handlers work the same either way.
void EndModalOrHide(wxDialog& dialog, int code);

// Gives `window` its content `inner` with an 8 pixel margin on every side
// and lays it out.
void SetFramedSizer(wxWindow& window, wxSizer* inner);

wxString FromUtf8(std::string_view text);

} // namespace qel
