#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "App/Project/ProjectUi.h"

namespace qel {

class Image;

// Everything the overlay dialog asks of the user outside its own window: the
// file picker, the message boxes and the camera snapshot. The dialog talks
// only to this, so tests script the answers and the application hands in the
// toolkit's dialogs (WxOverlayDialogUi). GUI thread only.
class OverlayDialogUi
{
public:
    virtual ~OverlayDialogUi() = default;

    // An open-file dialog without a parent for an existing file; the chosen
    // path as UTF-8, none when cancelled.
    virtual std::optional<std::string> AskOpenFileName(std::string_view title, std::string_view wildcard) = 0;
    // A message box with an OK button, centred; an empty caption leaves the
    // toolkit's default caption.
    virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
    // A Yes/No question with the warning icon; true only for Yes.
    virtual bool AskYesNo(std::string_view text, std::string_view caption) = 0;
    // The camera snapshot dialog, shown modally without a parent; the
    // picture taken, or null when the user took none.
    virtual std::shared_ptr<Image> TakeCameraSnapshot() = 0;
};

} // namespace qel
