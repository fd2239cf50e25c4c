#pragma once

#include <string>

namespace qel {

// Opens `target` (a file, a folder or a web address) with the desktop's
// program for it. When the desktop cannot, the failure is logged and the
// user is told in a warning box, on the GUI thread once the desktop's opener
// has given up: "`what` could not be opened: " and the reason, then the
// target itself, so that it can be opened by hand, then `advice` when given.
void OpenOnDesktop(const std::string& target, std::string what, std::string advice = {});

} // namespace qel
