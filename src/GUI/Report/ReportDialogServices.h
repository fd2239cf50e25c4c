#pragma once

#include <functional>
#include <string>

namespace qel {

// What the report dialog asks of the desktop; empty members take the data
// folder's "Reports", the desktop's program for the file (which tells the
// user, with the file's path, when the desktop cannot open it) and an error
// box.
struct ReportDialogServices
{
    std::string reportsFolder;
    std::function<void(const std::string& path)> openFile;
    std::function<void(const std::string& message)> showError;
};

} // namespace qel
