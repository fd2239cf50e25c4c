#include "GUI/RavelinApp/WxProjectUi.h"
#include "App/Project/AtomicFile.h"
#include "GUI/SaveFileDialog.h"
#include "GUI/WxUtf8.h"

#include <string>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

namespace qel {

namespace {

// The toolkit's text question with a multi-line field. As the toolkit sizes
// it, the field is about two lines high: too low for GTK's scrollbar, which
// it logs a critical for at every line that makes the text scroll. The field
// gets room for a few lines and its scrollbar, and the box never gets
// smaller than that.
class MultiLineTextDialog final : public wxTextEntryDialog
{
public:
    static constexpr int Lines = 5;
    static constexpr int Columns = 40;

    MultiLineTextDialog(wxWindow* parent, const wxString& prompt, const wxString& caption, const wxString& value)
        : wxTextEntryDialog(parent, prompt, caption, value, wxOK | wxCANCEL | wxTE_MULTILINE)
    {
        const wxSize text(m_textctrl->GetTextExtent(wxString('M', Columns)).x, Lines * m_textctrl->GetCharHeight());
        const wxSize field = m_textctrl->GetSizeFromTextSize(text);
        m_textctrl->SetMinSize(wxSize(field.x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_textctrl), field.y));
        GetSizer()->SetSizeHints(this);
    }
};

} // namespace

void WxProjectUi::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon)
{
    long style = wxOK;
    switch (icon)
    {
    case MessageIcon::Information: style |= wxICON_INFORMATION; break;
    case MessageIcon::Warning: style |= wxICON_WARNING; break;
    case MessageIcon::Error: style |= wxICON_ERROR; break;
    }
    wxMessageBox(FromUtf8(text), caption.empty() ? wxString(wxMessageBoxCaptionStr) : FromUtf8(caption), style);
}

SaveChangesAnswer WxProjectUi::AskSaveChanges(std::string_view question, std::string_view caption)
{
    switch (wxMessageBox(FromUtf8(question), FromUtf8(caption), wxYES_NO | wxCANCEL | wxICON_QUESTION))
    {
    case wxYES: return SaveChangesAnswer::Yes;
    case wxNO: return SaveChangesAnswer::No;
    default: return SaveChangesAnswer::Cancel;
    }
}

std::optional<std::string> WxProjectUi::AskSaveFileName(std::string_view title, std::string_view proposedName,
                                                        std::string_view wildcard)
{
    SaveFileRequest request;
    request.title = FromUtf8(title);
    request.kind = FileDialogKind::Project;
    request.proposedName = FromUtf8(proposedName);
    request.wildcard = FromUtf8(wildcard);
    request.longestName = LongestNameReplacedAtomically;
    return AskFileToSave(request);
}

bool WxProjectUi::AskYesNo(std::string_view question, std::string_view caption)
{
    return wxMessageBox(FromUtf8(question), FromUtf8(caption), wxYES_NO | wxICON_WARNING) == wxYES;
}

std::optional<std::string> WxProjectUi::AskText(std::string_view prompt, std::string_view caption,
                                                std::string_view value)
{
    MultiLineTextDialog dialog(Parent(), FromUtf8(prompt), FromUtf8(caption), FromUtf8(value));
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return ToUtf8(dialog.GetValue());
}

} // namespace qel
