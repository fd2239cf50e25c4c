#include "GUI/Dialogs/ExportPrompts.h"
#include "GUI/FileDialogFolders.h"
#include "GUI/WxUtf8.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/translation.h>

#include "RVL/System/Version.h"

namespace qel {

namespace {

wxString Caption()
{
    return FromUtf8(GetProductName());
}

long IconStyle(MessageIcon icon)
{
    switch (icon)
    {
    case MessageIcon::Warning:
        return wxICON_WARNING;
    case MessageIcon::Error:
        return wxICON_ERROR;
    case MessageIcon::Information:
        break;
    }
    return wxICON_INFORMATION;
}

class ToolkitExportPrompts final : public ExportPrompts
{
public:
    void ShowMessage(wxWindow* parent, std::string_view text, MessageIcon icon) override
    {
        wxMessageBox(FromUtf8(text), Caption(), wxOK | IconStyle(icon), parent);
    }

    bool AskYesNo(wxWindow* parent, std::string_view text) override
    {
        return wxMessageBox(FromUtf8(text), Caption(), wxYES_NO | wxICON_INFORMATION, parent) == wxYES;
    }

    std::string AskCsvFileName(wxWindow* parent, std::string_view proposedName) override
    {
        // What the toolkit's save-file selector shows, but in a folder of ours:
        // the selector leaves the folder to the dialog, which takes the
        // working directory.
        const wxString chosen =
            wxFileSelector(wxString::Format(_("Save %s file"), "exported data"),
                           FileDialogStartFolder(FileDialogKind::CsvExport), FromUtf8(proposedName), "csv", "*.csv",
                           wxFD_SAVE, parent);
        RememberFileDialogChoice(FileDialogKind::CsvExport, chosen);
        return ToUtf8(chosen);
    }
};

} // namespace

ExportPrompts& ExportPrompts::Toolkit()
{
    static ToolkitExportPrompts prompts;
    return prompts;
}

} // namespace qel
