#pragma once

class wxTopLevelWindow;

namespace qel {

// How the program's other windows share the user's input with a modal
// dialog. A modal dialog holds every click and key of the program while it
// is enabled; disabling it, as a window that opens over it and disables the
// windows under it would, ends that hold for good under GTK, and the main
// window then takes clicks while the dialog is still up. So a window over a
// modal dialog never disables it: it takes the hold over it, or keeps out
// of it.

// Shows `window` holding every click and key of the program's windows, as a
// modal dialog does, but without a loop of its own: the window that held
// them before (a modal dialog under it) holds them again once this one is
// hidden or destroyed. Nothing is disabled.
void ShowHoldingInput(wxTopLevelWindow& window);

// Lets `window` take the user's input while a modal dialog holds the rest:
// a modeless helper that the dialog opens beside itself. The helper's own
// modal boxes hold only the helper.
void KeepOutOfModalHolds(wxTopLevelWindow& window);

} // namespace qel
