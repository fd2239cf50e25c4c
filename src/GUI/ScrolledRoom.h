#pragma once

class wxWindow;

namespace qel {

// Hides the parts of a scrolled control (a list, a tree, a scrolled panel)
// that the control is too small to give the room they ask for: its
// scrollbars, and a list's column headers; they show again once the control
// has that room. GTK lays those parts out in whatever room the control has,
// and the main window made low squeezed the scan list and the options column
// below them: GTK logged a critical for each scrollbar given less than its
// least length, and pixman a "BUG" for each list lower than its headers.
// Without its scrollbars the control still scrolls with the wheel and the
// keys.
void KeepScrolledPartsWithinRoom(wxWindow& control);

} // namespace qel
