/*
 * Puts the overlay dialog's questions to the user through the toolkit's modal dialogs, passing
 * text in as UTF-8 and handing the chosen path back the same way. The camera is the exception: its
 * picture comes from a callback given at construction.
 */
#include "GUI/Overlay/WxOverlayDialogUi.h"
#include "GUI/FileDialogFolders.h"
#include "GUI/WxUtf8.h"

#include "RVL/Base/Log.h"
#include "RVL/Image/Image.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

namespace qel {

WxOverlayDialogUi::WxOverlayDialogUi(CameraSnapshot cameraSnapshot) : m_cameraSnapshot(std::move(cameraSnapshot)) {}

std::optional<std::string> WxOverlayDialogUi::AskOpenFileName(std::string_view title, std::string_view wildcard)
{
    wxFileDialog dialog(nullptr, FromUtf8(title), FileDialogStartFolder(FileDialogKind::OverlayImport), wxEmptyString,
                        FromUtf8(wildcard), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_CANCEL)
        return std::nullopt;
    // A cancelled dialog has returned by now, so it leaves the remembered choice as it was.
    RememberFileDialogChoice(FileDialogKind::OverlayImport, dialog.GetPath());
    return ToUtf8(dialog.GetPath());
}

void WxOverlayDialogUi::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon)
{
    long style = wxOK | wxCENTRE;
    switch (icon) {
    case MessageIcon::Information: style |= wxICON_INFORMATION; break;
    case MessageIcon::Warning: style |= wxICON_WARNING; break;
    case MessageIcon::Error: style |= wxICON_ERROR; break;
    }
    // An empty caption gets the toolkit's default title instead of a blank one.
    wxMessageBox(FromUtf8(text), caption.empty() ? wxString(wxMessageBoxCaptionStr) : FromUtf8(caption), style);
}

bool WxOverlayDialogUi::AskYesNo(std::string_view text, std::string_view caption)
{
    return wxMessageBox(FromUtf8(text), FromUtf8(caption), wxYES_NO | wxICON_WARNING) == wxYES;
}

std::shared_ptr<Image> WxOverlayDialogUi::TakeCameraSnapshot()
{
    // Calling an empty std::function throws, so without a callback the caller gets null and a log
    // line.
    if (!m_cameraSnapshot) {
        LogWarning("No camera snapshot dialog is available");
        return nullptr;
    }
    return m_cameraSnapshot();
}

} // namespace qel
