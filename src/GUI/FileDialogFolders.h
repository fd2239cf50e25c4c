#pragma once

#include <wx/string.h>

namespace qel {

// The kinds of file the user is asked for; each kind keeps its own folder, so
// that exporting a CSV file does not move where projects are opened from.
enum class FileDialogKind
{
    Project,
    CsvExport,
    OverlayImport,
    FeatureSetExport,
};

// The folder a file dialog of this kind opens in: the folder of the file last
// chosen in such a dialog during this run while it still exists, otherwise
// the user's home folder. Never the working directory, which the toolkit's
// dialogs fall back to and which is the application's own folder: a Save
// pressed there wrote the user's files among the program's.
wxString FileDialogStartFolder(FileDialogKind kind);

// Keeps the folder of the file the user chose in a dialog of this kind.
void RememberFileDialogChoice(FileDialogKind kind, const wxString& chosenPath);

} // namespace qel
