#pragma once

#include <vector>

class wxCloseEvent;
class wxWindow;

namespace qel {

class ProjectPage;

// Asks each page's project to save its changes, all of them even after one
// answered Cancel; true when none answered Cancel (a failed save answers as
// Cancel does). Continuous projects start no pass while the questions are
// up, end theirs when the pages may close, and go on as before otherwise.
bool AskWhetherProjectsMayClose(const std::vector<ProjectPage*>& pages);

// The first step of closing the main frame: when the close may be vetoed,
// every project page is asked as above, and any Cancel vetoes the close.
// True when the close was vetoed (nothing is shut down then).
bool VetoCloseForUnsavedProjects(wxCloseEvent& event, const std::vector<wxWindow*>& pages);

} // namespace qel
