#pragma once

#include <string>
#include <string_view>

#include "App/Project/ProjectUi.h"

class wxWindow;

namespace qel {

// The message boxes and the file selector of the export dialog, so that
// tests can answer them. Every box carries the product name as caption.
class ExportPrompts
{
public:
    virtual ~ExportPrompts() = default;

    virtual void ShowMessage(wxWindow* parent, std::string_view text, MessageIcon icon) = 0;
    // Yes and No with the information icon; true for Yes.
    virtual bool AskYesNo(wxWindow* parent, std::string_view text) = 0;
    // The save-file selector for CSV files, naming the scan it exports; empty
    // when cancelled. It asks before it replaces a file.
    virtual std::string AskCsvFileName(wxWindow* parent, std::string_view scanName, std::string_view proposedName) = 0;

    // The toolkit's message boxes and file selector.
    static ExportPrompts& Toolkit();
};

} // namespace qel
