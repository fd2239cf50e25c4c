#pragma once

#include <optional>
#include <string>

#include <wx/string.h>

#include "GUI/FileDialogFolders.h"

class wxWindow;

namespace qel {

// What a save-file dialog asks for.
struct SaveFileRequest
{
    wxWindow* parent = nullptr;
    wxString title;
    FileDialogKind kind = FileDialogKind::Project;
    wxString proposedName;
    // "text|*.ext|text|*.ext..." or a lone "*.ext".
    wxString wildcard;
    // A name without an extension gets the chosen filter's, as the other
    // platform's dialog gives it.
    bool addExtension = false;
};

// The file the user chooses in the toolkit's save-file dialog, opened where
// its kind last chose one; nothing when cancelled. No file is replaced
// without a question: the dialog asks about the name as typed, and a name
// made of it here (an extension added, or one given twice kept once) is
// asked about again; No goes back to the dialog.
std::optional<std::string> AskFileToSave(const SaveFileRequest& request);

} // namespace qel
