#include "GUI/FileDialogFolders.h"

#include <array>
#include <cstddef>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

namespace qel {

namespace {

// One folder per kind, for this run only, used on the GUI thread alone.
std::array<wxString, 4>& ChosenFolders()
{
    static std::array<wxString, 4> folders;
    return folders;
}

wxString& ChosenFolder(FileDialogKind kind)
{
    return ChosenFolders().at(static_cast<std::size_t>(kind));
}

} // namespace

wxString FileDialogStartFolder(FileDialogKind kind)
{
    const wxString& chosen = ChosenFolder(kind);
    if (!chosen.empty() && wxDirExists(chosen))
        return chosen;
    return wxGetHomeDir();
}

void RememberFileDialogChoice(FileDialogKind kind, const wxString& chosenPath)
{
    if (chosenPath.empty())
        return;
    wxFileName file(chosenPath);
    file.MakeAbsolute();
    ChosenFolder(kind) = file.GetPath();
}

} // namespace qel
