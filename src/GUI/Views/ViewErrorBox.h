#pragma once

#include <functional>
#include <string>

class wxWindow;

namespace qel {

// How the data views tell the user that an action failed: a message box by
// default, replaced by tests that script or record the answer.
using ViewErrorBox = std::function<void(wxWindow* parent, const std::string& message)>;

void ShowViewError(wxWindow* parent, const std::string& message);
// Installs `box` (empty: the message box) and returns the one it replaces.
// GUI thread only.
ViewErrorBox SetViewErrorBox(ViewErrorBox box);

} // namespace qel
