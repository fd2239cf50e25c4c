#pragma once

#include <wx/gdicmn.h>

class wxWindow;

namespace qel {

// Grows the top-level window that holds `content` (or is it) by what
// `content` lacks of `needed`, as far as the display the window is on
// allows; nothing shrinks. Fixed sizes given in pixels at 100 % hold what
// they were made for at the desktop's normal text size: larger text takes
// more room than they have.
void GrowToShow(wxWindow& content, const wxSize& needed);

// The same for the size `content`'s own layout needs.
void GrowToShow(wxWindow& content);

} // namespace qel
