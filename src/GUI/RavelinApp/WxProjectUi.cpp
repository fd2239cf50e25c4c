#include "GUI/RavelinApp/WxProjectUi.h"
#include "GUI/WxUtf8.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

namespace qel {

namespace {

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
    wxFileDialog dialog(nullptr, FromUtf8(title), wxString(), FromUtf8(proposedName), FromUtf8(wildcard),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return ToUtf8(dialog.GetPath());
}

bool WxProjectUi::AskYesNo(std::string_view question, std::string_view caption)
{
    return wxMessageBox(FromUtf8(question), FromUtf8(caption), wxYES_NO | wxICON_WARNING) == wxYES;
}

std::optional<std::string> WxProjectUi::AskText(std::string_view prompt, std::string_view caption,
                                                std::string_view value)
{
    wxTextEntryDialog dialog(Parent(), FromUtf8(prompt), FromUtf8(caption),
                             FromUtf8(value), wxOK | wxCANCEL | wxTE_MULTILINE);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return ToUtf8(dialog.GetValue());
}

} // namespace qel
