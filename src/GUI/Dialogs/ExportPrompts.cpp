#include "GUI/Dialogs/ExportPrompts.h"
#include "GUI/SaveFileDialog.h"
#include "GUI/WxUtf8.h"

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

    std::string AskCsvFileName(wxWindow* parent, std::string_view scanName, std::string_view proposedName) override
    {
        // What the toolkit's save-file selector shows, but in a folder of ours:
        // the selector leaves the folder to the dialog, which takes the
        // working directory. The scans of a node all propose its name: each
        // selector says which scan it saves.
        SaveFileRequest request;
        request.parent = parent;
        request.title = wxString::Format(_("Save %s file"), "exported data");
        if (!scanName.empty())
            request.title += ": " + FromUtf8(scanName);
        request.kind = FileDialogKind::CsvExport;
        request.proposedName = FromUtf8(proposedName);
        request.wildcard = "*.csv";
        return AskFileToSave(request).value_or(std::string());
    }
};

} // namespace

ExportPrompts& ExportPrompts::Toolkit()
{
    static ToolkitExportPrompts prompts;
    return prompts;
}

} // namespace qel
