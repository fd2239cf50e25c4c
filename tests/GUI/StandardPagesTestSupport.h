#pragma once

#include "GUI/Overlay/OverlayDialogUi.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Properties/AutoSCPIAnalyzerBlankPanel.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "RVL/Image/Image.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel::test {

// The overlay dialog's questions, all answered "no".
class QuietOverlayUi final : public OverlayDialogUi
{
public:
    std::optional<std::string> AskOpenFileName(std::string_view, std::string_view) override { return std::nullopt; }
    void ShowMessage(std::string_view, std::string_view, MessageIcon) override {}
    bool AskYesNo(std::string_view, std::string_view) override { return false; }
    std::shared_ptr<Image> TakeCameraSnapshot() override { return nullptr; }
};

// Undoes RegisterStandardNodePropertiesPages: the pages and the grid and
// analyzer panels' openers and factories hold the test's services, which
// must not outlive it.
inline void UnregisterStandardNodePropertiesPages()
{
    for (const auto kind :
         {NodePropertiesPageKind::Probes, NodePropertiesPageKind::Scanner, NodePropertiesPageKind::Scanners})
        NodePropertiesDialog::RegisterPage(kind, {});
    LinkoraParametersPanel::SetOverlayEditorOpener({});
    LinkoraParametersPanel::SetMagicianPanelFactory({});
    LinkoraParametersPanel::SetE6PanelFactory({});
    AutoSCPIAnalyzerBlankPanel::SetDiscoveryLauncher({});
}

} // namespace qel::test
