#include "GUI/FeatureSets/FeatureSetPrompts.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace qel {

namespace {

wxString Utf8(std::string_view text)
{
    return wxString::FromUTF8(text.data(), text.size());
}

} // namespace

int ToolkitFeatureSetPrompts::Message(wxWindow* parent, std::string_view text, std::string_view caption, long style)
{
    return wxMessageBox(Utf8(text), Utf8(caption), style, parent);
}

std::optional<std::string> ToolkitFeatureSetPrompts::AskSavePath(wxWindow* parent, std::string_view message,
                                                                 std::string_view wildcard)
{
    wxFileDialog dialog(parent, Utf8(message), wxEmptyString, wxEmptyString, Utf8(wildcard),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetPath().utf8_string();
}

} // namespace qel
