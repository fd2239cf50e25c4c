#include "GUI/SaveFileDialog.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "GUI/WxUtf8.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Util/String.h"

namespace qel {

namespace {

// ".rvl" for the filter "*.rvl" at `index` of a "text|pattern|..." wildcard
// (or of a lone pattern); empty when that filter is not one plain extension.
std::string FilterExtension(std::string_view wildcard, int index)
{
    const std::vector<std::string_view> parts = SplitString(wildcard, '|');
    const std::size_t at = parts.size() == 1 ? 0 : static_cast<std::size_t>(index) * 2 + 1;
    if (index < 0 || at >= parts.size())
        return {};
    const std::string_view pattern = parts[at];
    if (!pattern.starts_with("*.") || pattern.size() == 2 || pattern.find_first_of("*?;", 2) != std::string_view::npos)
        return {};
    return std::string(pattern.substr(1));
}

// The name the user meant. The toolkit's dialog here gives back the name as
// typed, and proposes "name.rvl" with only the stem selected: an extension
// typed there keeps the dialog's behind it ("other.rvl.rvl") and is meant
// once. The same extension in another case ("other.RVL.rvl") is the user's
// name: only the filter's own spelling makes the file's kind to the open
// dialogs, which list files by it.
std::filesystem::path WithoutRepeatedExtension(std::filesystem::path typed, const std::string& extension)
{
    if (!extension.empty() && typed.extension() == extension && typed.stem().extension() == extension)
        typed.replace_extension();
    return typed;
}

} // namespace

std::optional<std::string> AskFileToSave(const SaveFileRequest& request)
{
    wxString folder = FileDialogStartFolder(request.kind);
    wxString name = request.proposedName;
    for (;;)
    {
        wxFileDialog dialog(request.parent, request.title, folder, name, request.wildcard,
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        RememberFileDialogChoice(request.kind, dialog.GetPath());
        const std::string path = ToUtf8(dialog.GetPath());
        const std::string extension = FilterExtension(ToUtf8(request.wildcard), dialog.GetFilterIndex());
        const std::filesystem::path typed = WithoutRepeatedExtension(path, extension);
        std::filesystem::path meant = typed;
        if (request.addExtension && !extension.empty() && typed.has_filename() && !typed.has_extension())
            meant += extension;
        if (meant == path || !fs::Exists(meant.string()))
            return meant.string();
        const std::string question = fmt::format("A file named \"{}\" already exists. Do you want to replace it?",
                                                 meant.filename().string());
        if (wxMessageBox(FromUtf8(question), request.title, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING,
                         request.parent) == wxYES)
            return meant.string();
        folder = FromUtf8(typed.parent_path().string());
        name = FromUtf8(typed.filename().string());
    }
}

} // namespace qel
