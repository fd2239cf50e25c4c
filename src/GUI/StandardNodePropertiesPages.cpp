#include "GUI/StandardNodePropertiesPages.h"

#include <string_view>
#include <utility>

#include <wx/notebook.h>

#include "App/Node/IScannerNode.h"
#include "App/Node/Node.h"
#include "App/Node/RootNode.h"
#include "App/Project/Project.h"
#include "GUI/FeatureSets/DiscoveryDialog.h"
#include "GUI/Overlay/OverlayDesignDialog.h"
#include "GUI/Overlay/WxOverlayDialogUi.h"
#include "GUI/Positioner/CameraImportDialog.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/NodePropertiesLiveTrackingPanel.h"
#include "GUI/Positioner/NodePropertiesScannerPanel.h"
#include "GUI/Positioner/ProbePages.h"
#include "GUI/Positioner/RootNodePropertiesScannerPanel.h"
#include "GUI/Properties/AutoSCPIAnalyzerBlankPanel.h"
#include "GUI/Properties/INodePropertiesPage.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/Robot/RobotArmPanels.h"
#include "RVL/Image/Image.h"

namespace qel {

namespace {

// A scan node's "Probes": a registered positioner on the "Scanner" tab or a
// camera-tracked hand-held probe on "Live Tracking". The tab current when
// the dialog applies decides which of the two the node keeps.
class ProbesPage final : public wxNotebook, public INodePropertiesPage
{
public:
    ProbesPage(wxWindow* parent, IScannerNode& node, bool readOnly) : wxNotebook(parent, wxID_ANY)
    {
        m_scanner = new NodePropertiesScannerPanel(this, node, readOnly);
        m_liveTracking = new NodePropertiesLiveTrackingPanel(this, node);
        AddPage(m_scanner, "Scanner", false);
        AddPage(m_liveTracking, "Live Tracking", false);
        // A probe mode this build does not know leaves the first tab.
        if (node.scannerKind == ScannerKind::LiveTracking)
            ChangeSelection(1);
        else
            ChangeSelection(0);
    }

    wxWindow* GetWindow() override { return this; }
    void ApplyToNode(Node&) override { ApplyProbePages(m_scanner, m_liveTracking, GetCurrentPage() == m_liveTracking); }
    // The grid's rule holds while "Live Tracking" is current too: the arm
    // stays the node's positioner until the dialog applies.
    bool AllowsOk() const override { return ScannerPageAllowsOk(m_scanner); }

private:
    NodePropertiesScannerPanel* m_scanner = nullptr;
    NodePropertiesLiveTrackingPanel* m_liveTracking = nullptr;
};

// The S21 node's "Scanner": a registered positioner only.
class ScannerPage final : public NodePropertiesScannerPanel, public INodePropertiesPage
{
public:
    using NodePropertiesScannerPanel::NodePropertiesScannerPanel;

    wxWindow* GetWindow() override { return this; }
    void ApplyToNode(Node&) override { ApplyProbePages(this, nullptr, false); }
    bool AllowsOk() const override { return ScannerPageAllowsOk(this); }
};

// The root's "Scanners". It edits the root's defaults in place and the
// dialog applies it as an IApplyable before any node setting, so nothing is
// left to write at the page's own step.
class RootScannersPage final : public RootNodePropertiesScannerPanel, public INodePropertiesPage
{
public:
    using RootNodePropertiesScannerPanel::RootNodePropertiesScannerPanel;

    wxWindow* GetWindow() override { return this; }
    void ApplyToNode(Node&) override {}
};

std::shared_ptr<Image> TakeCameraSnapshot()
{
    CameraImportDialog dialog(nullptr);
    if (dialog.ShowModal() != wxID_OK)
        return nullptr;
    return dialog.GetSnapshot();
}

void OpenOverlayEditor(const std::function<std::unique_ptr<OverlayDialogUi>()>& makeUi, wxWindow* parent,
                       Project* project, ScannerNodeProperties& properties, OverlayPlacement& placement,
                       ScannerParameters* parameters, const std::shared_ptr<Scanner>& scanner)
{
    // The overlays are the project's: a node outside a project has none to
    // choose from nor a place to keep an import.
    if (project == nullptr)
        return;
    // Declared before the dialog, which asks it until it is destroyed.
    const std::unique_ptr<OverlayDialogUi> ui = makeUi ? makeUi() : MakeToolkitOverlayUi();
    {
        OverlayDesignDialog dialog(parent, *project, &properties.overlay, &placement, parameters, scanner, *ui);
        dialog.ShowModal();
    }
    // Imports and deletions reached the project whatever the dialog's
    // answer was.
    project->modified = true;
}

} // namespace

std::unique_ptr<OverlayDialogUi> MakeToolkitOverlayUi()
{
    return std::make_unique<WxOverlayDialogUi>(&TakeCameraSnapshot);
}

void RegisterStandardNodePropertiesPages(StandardNodePropertiesServices services)
{
    NodePropertiesDialog::RegisterPage(NodePropertiesPageKind::Probes,
                                       [](const NodePropertiesPageContext& context) -> INodePropertiesPage* {
                                           auto* node = dynamic_cast<IScannerNode*>(context.node);
                                           if (node == nullptr)
                                               return nullptr;
                                           return new ProbesPage(context.parent, *node, context.readOnly);
                                       });
    NodePropertiesDialog::RegisterPage(NodePropertiesPageKind::Scanner,
                                       [](const NodePropertiesPageContext& context) -> INodePropertiesPage* {
                                           auto* node = dynamic_cast<IScannerNode*>(context.node);
                                           if (node == nullptr)
                                               return nullptr;
                                           return new ScannerPage(context.parent, *node, context.readOnly);
                                       });
    NodePropertiesDialog::RegisterPage(NodePropertiesPageKind::Scanners,
                                       [](const NodePropertiesPageContext& context) -> INodePropertiesPage* {
                                           auto* root = dynamic_cast<RootNode*>(context.node);
                                           if (root == nullptr)
                                               return nullptr;
                                           return new RootScannersPage(context.parent, *root);
                                       });

    InstallRobotArmPanels();

    LinkoraParametersPanel::SetOverlayEditorOpener(
        [makeUi = std::move(services.makeOverlayUi)](wxWindow* parent, Project* project,
                                                     ScannerNodeProperties& properties, OverlayPlacement& placement,
                                                     ScannerParameters* parameters,
                                                     const std::shared_ptr<Scanner>& scanner) {
            OpenOverlayEditor(makeUi, parent, project, properties, placement, parameters, scanner);
        });

    AutoSCPIAnalyzerBlankPanel::SetDiscoveryLauncher(
        [featureSets = std::move(services.featureSets)](wxWindow*, std::string_view resource) {
            // The dialog has no parent of its own; the caller's page looks
            // for a feature set again once it has closed.
            DiscoveryDialog dialog(resource, featureSets);
            dialog.ShowModal();
        });
}

} // namespace qel
