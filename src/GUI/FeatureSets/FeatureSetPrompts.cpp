#include "GUI/FeatureSets/FeatureSetPrompts.h"
#include "GUI/FileDialogFolders.h"
#include "GUI/WxUtf8.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace qel {

namespace {

} // namespace

int ToolkitFeatureSetPrompts::Message(wxWindow* parent, std::string_view text, std::string_view caption, long style)
{
    return wxMessageBox(FromUtf8(text), FromUtf8(caption), style, parent);
}

std::optional<std::string> ToolkitFeatureSetPrompts::AskSavePath(wxWindow* parent, std::string_view message,
                                                                 std::string_view wildcard)
{
    wxFileDialog dialog(parent, FromUtf8(message), FileDialogStartFolder(FileDialogKind::FeatureSetExport),
                        wxEmptyString, FromUtf8(wildcard), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    RememberFileDialogChoice(FileDialogKind::FeatureSetExport, dialog.GetPath());
    return ToUtf8(dialog.GetPath());
}

} // namespace qel
