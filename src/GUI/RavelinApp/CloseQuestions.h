#pragma once

#include <vector>

class wxCloseEvent;
class wxWindow;

namespace qel {

// The first step of closing the main frame: when the close may be vetoed,
// every project page's project is asked to save its changes, all of them
// even after one answered Cancel; any Cancel vetoes the close. True when
// the close was vetoed (nothing is shut down then). Continuous projects
// start no pass while the questions are up, and end theirs when the close
// goes ahead.
bool VetoCloseForUnsavedProjects(wxCloseEvent& event, const std::vector<wxWindow*>& pages);

} // namespace qel
