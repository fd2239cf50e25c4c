#include "GUI/SaveFileDialog.h"

#include <algorithm>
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

bool EndsWithExtension(std::string_view name, std::string_view extension)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return name.size() >= extension.size() &&
           std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

// The file name the user meant, as it is written: the filter's extension
// spelt as the filter spells it, for the open dialogs list files by it. The
// toolkit's dialog gives back the name as typed, and proposes "name.rvl"
// with only the stem selected: an extension typed there keeps the dialog's
// behind it ("other.rvl.rvl", "other.RVL.rvl") and is meant once. Empty when
// nothing is left before the extension: such a file would be hidden, and
// named after nothing.
std::string NameMeant(std::string_view name, const std::string& extension)
{
    if (extension.empty())
        return std::string(name);
    while (EndsWithExtension(name, extension))
        name.remove_suffix(extension.size());
    if (name.empty())
        return {};
    return std::string(name) + extension;
}

} // namespace

std::optional<std::string> AskFileToSave(const SaveFileRequest& request)
{
    const std::string wildcard = ToUtf8(request.wildcard);
    // The name proposed is the one written when the user keeps it.
    const wxString proposed = FromUtf8(NameMeant(ToUtf8(request.proposedName), FilterExtension(wildcard, 0)));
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
        const std::string meantName = NameMeant(path.filename().string(), extension);
        folder = FromUtf8(path.parent_path().string());
        if (meantName.empty())
        {
            refuse(fmt::format("The file has no name, only the extension \"{}\". Please enter a name.", extension));
            name = proposed;
            continue;
        }
        const std::filesystem::path meant = path.parent_path() / meantName;
        name = FromUtf8(meantName);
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
        if (wxMessageBox(FromUtf8(question), request.title, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING,
                         request.parent) == wxYES)
            return meant.string();
    }
}

} // namespace qel
