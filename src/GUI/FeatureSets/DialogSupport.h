#pragma once

#include <string_view>

#include "GUI/WxUtf8.h"

class wxDialog;
class wxSizer;
class wxWindow;

namespace qel {

// The caption of the feature-set dialogs' message boxes.
inline constexpr const char* kFeatureSetCaption = "Ravelin";

// Client sizes are given in pixels at 96 DPI.
void SetScaledClientSize(wxWindow& window, int width, int height);

// Ends a modal loop; a dialog shown without one is hidden with the code
// kept, so handlers work the same either way.
void EndModalOrHide(wxDialog& dialog, int code);

// Gives `window` its content `inner` with an 8 pixel margin on every side
// and lays it out.
void SetFramedSizer(wxWindow& window, wxSizer* inner);

} // namespace qel
