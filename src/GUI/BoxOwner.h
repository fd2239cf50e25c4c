#pragma once

class wxWindow;

namespace qel {

// The window that a box about to open belongs to: the top-level window of
// `given` while it is on the screen; otherwise the window that holds the
// program's input (a modal dialog such as the node properties, which keeps
// every click of the other windows); otherwise the application's main window
// (wxApp::GetTopWindow). Null when none of them is on the screen. A box
// opened over its owner stays in front of it, and the window manager keeps
// it there; a box without one lands wherever the window manager puts new
// windows, as likely as not over the main window's toolbar.
wxWindow* BoxOwner(wxWindow* given = nullptr);

} // namespace qel
