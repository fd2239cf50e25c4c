#include "GUI/Dialogs/OpenOnDesktop.h"

#include <fmt/format.h>
#include <wx/app.h>
#include <wx/msgdlg.h>

#include "GUI/WxUtf8.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/System/Version.h"

namespace qel {

void OpenOnDesktop(const std::string& target, std::string what, std::string advice)
{
    fs::ShellOpen(target, [target, what = std::move(what), advice = std::move(advice)](const std::string& reason) {
        std::string text = fmt::format("{} could not be opened: {}.\n\n{}", what, reason, target);
        if (!advice.empty())
            text += "\n\n" + advice;
        // The reason usually comes from the thread that waited for the
        // opener; a box belongs to the GUI thread.
        if (wxAppConsole* app = wxAppConsole::GetInstance())
            app->CallAfter([text = std::move(text)] {
                wxMessageBox(FromUtf8(text), FromUtf8(GetProductName()), wxOK | wxICON_WARNING);
            });
    });
}

} // namespace qel
