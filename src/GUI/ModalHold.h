#pragma once

class wxTopLevelWindow;
class wxWindow;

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

// Whether a hold of another window (a modal dialog or box over it, the
// toolkit's own boxes and file choosers included) keeps the user's clicks
// and keys from `window` now.
bool IsHeldFromInput(const wxWindow& window);

// Keeps `window` above every other window of the program, for as long as it
// lives: asked of the window manager, and raised again over each window of
// the program that opens later, for a desktop (or none) that stacks a new
// window on top whatever it was asked. Menus and tooltips are left over it.
// The window never takes the keyboard's focus from the window in front, not
// when shown nor when clicked.
void KeepAboveTheProgramsWindows(wxTopLevelWindow& window);

} // namespace qel
