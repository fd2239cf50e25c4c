#pragma once

#include <functional>
#include <memory>

#include "GUI/Overlay/OverlayDialogUi.h"

namespace qel {

// The toolkit's dialogs. The camera snapshot dialog belongs to the
// application shell, which hands in how to run it; without one the camera
// takes no picture.
class WxOverlayDialogUi final : public OverlayDialogUi
{
public:
    using CameraSnapshot = std::function<std::shared_ptr<Image>()>;

    explicit WxOverlayDialogUi(CameraSnapshot cameraSnapshot = {});

    std::optional<std::string> AskOpenFileName(std::string_view title, std::string_view wildcard) override;
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    bool AskYesNo(std::string_view text, std::string_view caption) override;
    std::shared_ptr<Image> TakeCameraSnapshot() override;

private:
    CameraSnapshot m_cameraSnapshot;
};

} // namespace qel
