/*
 * Runs the toolkit's save dialog in a loop until the user cancels or a usable path comes out. Each
 * pass completes the typed name with the extension of the filter then chosen, checks the result,
 * and either returns it or reopens the dialog with the folder and name carried over. The proposed
 * name is completed the same way, from the first filter.
 */
#include "GUI/SaveFileDialog.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "GUI/WxUtf8.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Filesystem/SaveFileName.h"
#include "RVL/Util/String.h"

namespace qel {

namespace {

// ".rvl" for the filter "*.rvl" at `index` of a "text|pattern|..." wildcard
// (or of a lone pattern); empty when that filter is not one plain extension.
std::string FilterExtension(std::string_view wildcard, int index)
{
    const std::vector<std::string_view> parts = SplitString(wildcard, '|');
    // Patterns sit at the odd places: in "A|*.a|B|*.b" filter 1 gives 1 * 2 + 1 = 3, "*.b". A
    // negative index wraps to a huge value here, so the next test must come before any access.
    const std::size_t at = parts.size() == 1 ? 0 : static_cast<std::size_t>(index) * 2 + 1;
    if (index < 0 || at >= parts.size())
        return {};
    const std::string_view pattern = parts[at];
    // The search starts at 2 to pass over the leading "*": "*.*" and "*.a;*.b" are turned down,
    // while "*.tar.gz" gives ".tar.gz".
    if (!pattern.starts_with("*.") || pattern.size() == 2 || pattern.find_first_of("*?;", 2) != std::string_view::npos)
        return {};
    return std::string(pattern.substr(1));
}

} // namespace

std::optional<std::string> AskFileToSave(const SaveFileRequest& request)
{
    const std::string wildcard = ToUtf8(request.wildcard);
    // The name proposed is the one written when the user keeps it.
    const wxString proposed =
        FromUtf8(fs::NameWithExtension(ToUtf8(request.proposedName), FilterExtension(wildcard, 0)));
    wxString folder = FileDialogStartFolder(request.kind);
    wxString name = proposed;
    const auto refuse = [&](const std::string& message) {
        wxMessageBox(FromUtf8(message), request.title, wxOK | wxICON_ERROR, request.parent);
    };
    for (;;)
    {
        wxFileDialog dialog(request.parent, request.title, folder, name, request.wildcard,
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        RememberFileDialogChoice(request.kind, dialog.GetPath());
        const std::filesystem::path path = ToUtf8(dialog.GetPath());
        const std::string extension = FilterExtension(wildcard, dialog.GetFilterIndex());
        const std::string meantName = fs::NameWithExtension(path.filename().string(), extension);
        folder = FromUtf8(path.parent_path().string());
        // Asked on every pass, as the user may have moved to another folder with another limit.
        const std::size_t longest = request.longestName(path.parent_path().string());
        if (const auto refusal = fs::RefuseFileName(meantName, extension, longest))
        {
            refuse(*refusal);
            // What is typed may be mended, unless nothing was.
            name = meantName.empty() ? proposed : FromUtf8(meantName);
            continue;
        }
        const std::filesystem::path meant = path.parent_path() / meantName;
        name = FromUtf8(meantName);
        // Must precede the existence test, which a folder would pass too, and so be offered for
        // replacement.
        if (fs::IsDirectory(meant.string()))
        {
            refuse(fmt::format("A folder named \"{}\" already exists. Please choose another name.", meantName));
            continue;
        }
        // The dialog asked about the name it held itself.
        if (meant == path || !fs::Exists(meant.string()))
            return meant.string();
        const std::string question =
            fmt::format("A file named \"{}\" already exists. Do you want to replace it?", meantName);
        // Any answer but Yes loops with the completed name; if it is then kept, the dialog's own
        // prompt asks instead.
        if (wxMessageBox(FromUtf8(question), request.title, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING,
                         request.parent) == wxYES)
            return meant.string();
    }
}

} // namespace qel
