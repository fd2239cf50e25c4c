#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <wx/string.h>

#include "GUI/FileDialogFolders.h"
#include "RVL/Filesystem/Directory.h"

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
    // The longest name, in bytes, of a file the caller can write in a folder:
    // by default the file system's.
    std::function<std::size_t(std::string_view folder)> longestName = fs::LongestFileName;
};

// The file the user chooses in the toolkit's save-file dialog, opened where
// its kind last chose one; nothing when cancelled. When the chosen filter is
// one extension, the file's name ends in it as the filter spells it, so that
// the open dialogs list the file: it is added, its case corrected, and kept
// once when given twice. A name with nothing before the extension, one that
// begins with "." (a hidden file), one longer than the caller can write, or
// that of a folder, is refused and the dialog comes back. No file is replaced
// without a question: the dialog asks about the name as typed, and a name
// made of it here is asked about again; No goes back to the dialog.
std::optional<std::string> AskFileToSave(const SaveFileRequest& request);

} // namespace qel
