#include "GUI/RavelinApp/WxProjectUi.h"
#include "GUI/FileDialogFolders.h"
#include "GUI/WxUtf8.h"

#include "RVL/Filesystem/Directory.h"
#include "RVL/Util/String.h"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

namespace qel {

namespace {

// ".rvl" for the filter "*.rvl" at `index` of a "text|pattern|..." wildcard;
// empty when that filter is not one plain extension.
std::string FilterExtension(std::string_view wildcard, int index)
{
    const std::vector<std::string_view> parts = SplitString(wildcard, '|');
    const std::size_t at = static_cast<std::size_t>(index) * 2 + 1;
    if (index < 0 || at >= parts.size())
        return {};
    const std::string_view pattern = parts[at];
    if (!pattern.starts_with("*.") || pattern.size() == 2 || pattern.find_first_of("*?;", 2) != std::string_view::npos)
        return {};
    return std::string(pattern.substr(1));
}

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

// The toolkit's file dialog here gives back the name as typed, where the
// other platform's adds the chosen filter's extension: a name without an
// extension gets it. A name with one ("board.v2") is the user's choice and
// stays. The dialog asked before overwriting the name as typed, so the name
// with the extension added is asked about here; No goes back to the dialog.
std::optional<std::string> WxProjectUi::AskSaveFileName(std::string_view title, std::string_view proposedName,
                                                        std::string_view wildcard)
{
    wxString folder = FileDialogStartFolder(FileDialogKind::Project);
    wxString name = FromUtf8(proposedName);
    for (;;)
    {
        wxFileDialog dialog(nullptr, FromUtf8(title), folder, name, FromUtf8(wildcard),
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        RememberFileDialogChoice(FileDialogKind::Project, dialog.GetPath());
        const std::string path = ToUtf8(dialog.GetPath());
        const std::string extension = FilterExtension(wildcard, dialog.GetFilterIndex());
        const std::filesystem::path typed(path);
        if (extension.empty() || typed.has_extension() || !typed.has_filename())
            return path;
        const std::string extended = path + extension;
        if (!fs::Exists(extended))
            return extended;
        const std::string question = fmt::format("A file named \"{}{}\" already exists. Do you want to replace it?",
                                                 typed.filename().string(), extension);
        if (wxMessageBox(FromUtf8(question), FromUtf8(title), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING) == wxYES)
            return extended;
        folder = FromUtf8(typed.parent_path().string());
        name = FromUtf8(typed.filename().string());
    }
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
