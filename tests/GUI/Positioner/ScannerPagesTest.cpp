#include "PositionerTest.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "GUI/Positioner/AnyScannerParametersPanel.h"
#include "GUI/Positioner/LinkoraParametersCanvas.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/NodePropertiesLiveTrackingPanel.h"
#include "GUI/Positioner/NodePropertiesScannerPanel.h"
#include "GUI/Positioner/ProbePages.h"
#include "GUI/Positioner/RootNodePropertiesScannerPanel.h"
#include "GUI/Positioner/ScanGridRules.h"
#include "GUI/Properties/NodePropertiesPages.h"
#include "RVL/Device/Camera/SyntheticCamera.h"
#include "support/WxEvents.h"
#include "support/AtSourceRoot.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingParameters.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"

namespace qel {
namespace {

int IndexOf(const std::vector<std::string>& keys, const std::string& key)
{
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return static_cast<int>(i);
    return -1;
}

LinkoraParametersPanel* GridPanel(const NodePropertiesScannerPanel& page)
{
    return dynamic_cast<LinkoraParametersPanel*>(page.GetSubPanel());
}

class ScannerPages : public test::PositionerTest
{
protected:
    std::shared_ptr<SpatialNode> node = std::make_shared<SpatialNode>();
};

TEST_F(ScannerPages, UnconnectedScannerOpensOnNoneAndOkKeepsItsKeyAndParameters)
{
    node->scannerKey = "{Gone}{123}";
    auto parameters = std::make_unique<LinkoraV2Parameters>();
    parameters->SetCellSelected(4, 5, true);
    parameters->resolution = 3;
    node->scannerParameters = std::move(parameters);

    auto* page = new NodePropertiesScannerPanel(Frame(900, 600), *node, false);
    EXPECT_EQ(page->GetDeviceChoice()->GetSelection(), 0);
    EXPECT_EQ(page->GetDeviceChoice()->GetValue(), "None");
    EXPECT_EQ(page->GetSubPanel(), nullptr);

    ApplyProbePages(page, nullptr, false);
    EXPECT_EQ(node->scannerKey, "{Gone}{123}");
    const auto* kept = dynamic_cast<const LinkoraV2Parameters*>(node->scannerParameters.get());
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->IsCellSelected(4, 5));
    EXPECT_EQ(kept->resolution, 3);
}

TEST_F(ScannerPages, LiveTrackingNodeOpensItsScannerTabOnNoneAndOkThereClearsThePositioner)
{
    test::SyntheticCameraFixture cameras;
    node->scannerKind = ScannerKind::LiveTracking;
    node->scannerKey = "/dev/video0";
    node->scannerParameters = std::make_unique<LiveTrackingParameters>();

    wxFrame* frame = Frame(900, 600);
    auto* page = new NodePropertiesScannerPanel(frame, *node, false);
    auto* live = new NodePropertiesLiveTrackingPanel(frame, *node);
    EXPECT_EQ(page->GetDeviceChoice()->GetSelection(), 0);
    EXPECT_EQ(live->GetCameraKey(), "/dev/video0");

    ApplyProbePages(page, live, false);
    EXPECT_EQ(node->scannerKind, ScannerKind::Registered);
    EXPECT_EQ(node->scannerKey, "");
    EXPECT_EQ(node->scannerParameters, nullptr);
}

TEST_F(ScannerPages, ChoosingAnE6WithoutAncestorGivesDefaultsAndALinkoraV2InheritsItsParent)
{
    const std::string e6 = Register("e6", PositionerKind::DobotMagicianE6);
    const std::string travix = Register("v2", PositionerKind::LinkoraV2);

    auto parent = std::make_shared<SpatialNode>();
    parent->scannerKey = travix;
    auto parentParameters = std::make_unique<LinkoraV2Parameters>();
    parentParameters->resolution = 4;
    parentParameters->SetCellSelected(7, 8, true);
    parent->scannerParameters = std::move(parentParameters);
    auto child = std::make_shared<SpatialNode>(parent);
    parent->AddChild(child);
    child->scannerKey = "other";
    child->scannerParameters = std::make_unique<LinkoraV1Parameters>();

    wxFrame* frame = Frame(1100, 800);
    auto* page = new NodePropertiesScannerPanel(frame, *child, false);
    test::Choose(page->GetDeviceChoice(), IndexOf(page->GetDeviceKeys(), e6));
    const auto* defaults = dynamic_cast<const DobotMagicianE6Parameters*>(page->GetWorkingCopy().scannerParameters.get());
    ASSERT_NE(defaults, nullptr);
    EXPECT_TRUE(defaults->cellStates.IsEmpty());
    EXPECT_EQ(defaults->originPose, (std::array<double, 6>{330.0, 0.0, 150.0, 180.0, 0.0, 0.0}));
    ASSERT_NE(GridPanel(*page), nullptr);

    test::Choose(page->GetDeviceChoice(), IndexOf(page->GetDeviceKeys(), travix));
    const auto* inherited = dynamic_cast<const LinkoraV2Parameters*>(page->GetWorkingCopy().scannerParameters.get());
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(inherited->resolution, 4);
    EXPECT_TRUE(inherited->IsCellSelected(7, 8));
    EXPECT_NE(inherited, parent->scannerParameters.get()) << "the child edits its own copy";
}

TEST_F(ScannerPages, PatternWithRailReopensCheckedAndPlainSondelDropsTheRail)
{
    ScannerNodeProperties properties;
    auto rail = std::make_unique<DobotMagicianParameters>();
    rail->SetUseRail(true);
    properties.scannerParameters = std::move(rail);

    auto* pattern = new AnyScannerParametersPanel(Frame(1100, 800), nullptr, &properties);
    EXPECT_EQ(pattern->GetCheckedPattern(), 4);
    ASSERT_NE(dynamic_cast<LinkoraParametersPanel*>(pattern->GetPatternPanel()), nullptr);

    pattern->ChoosePattern(3);
    const auto* plain = dynamic_cast<const DobotMagicianParameters*>(properties.scannerParameters.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->GetUseRail());
    EXPECT_EQ(pattern->GetCheckedPattern(), 3);

    pattern->ChoosePattern(0);
    EXPECT_NE(dynamic_cast<const NullScannerParameters*>(properties.scannerParameters.get()), nullptr);
    EXPECT_EQ(dynamic_cast<LinkoraParametersPanel*>(pattern->GetPatternPanel()), nullptr);
}

TEST_F(ScannerPages, ReadOnlyShowsTheStoredGridWithoutAnArmPanelWhileEditingHostsIt)
{
    int armPanels = 0;
    LinkoraParametersPanel::SetMagicianPanelFactory(
        [&](LinkoraParametersPanel&, wxWindow* parent, const std::shared_ptr<Scanner>&, ScannerParameters&) {
            ++armPanels;
            return HostedArmPanel{new wxPanel(parent), {}, {}};
        });
    const std::string arm = Register("arm", PositionerKind::DobotMagician);
    node->scannerKey = arm;
    node->scannerParameters = std::make_unique<DobotMagicianParameters>();

    wxFrame* frame = Frame(1100, 800);
    auto* readOnly = new NodePropertiesScannerPanel(frame, *node, true);
    ASSERT_NE(GridPanel(*readOnly), nullptr);
    EXPECT_EQ(GridPanel(*readOnly)->GetArmPanel().window, nullptr);
    EXPECT_EQ(armPanels, 0);

    auto* editing = new NodePropertiesScannerPanel(frame, *node, false);
    ASSERT_NE(GridPanel(*editing), nullptr);
    EXPECT_NE(GridPanel(*editing)->GetArmPanel().window, nullptr);
    EXPECT_EQ(armPanels, 1);
    LinkoraParametersPanel::SetMagicianPanelFactory({});
}

TEST_F(ScannerPages, RootMagicianEditsReachTheDefaultsAtTheTypeSwitch)
{
    RootNode root;
    auto* page = new RootNodePropertiesScannerPanel(Frame(1100, 800), root);
    EXPECT_EQ(page->GetSubPanel(), nullptr);
    test::Choose(page->GetTypeChoice(), 1);
    auto* grid = dynamic_cast<LinkoraParametersPanel*>(page->GetSubPanel());
    ASSERT_NE(grid, nullptr);
    ApplyDrag(grid->GetCanvas()->GetGrid(), {{0, 5}, {2, 6}}, true, GridCellKind::SelectionWithHeights, 33);

    test::Choose(page->GetTypeChoice(), 0);
    // No Apply of the dialog follows: it is cancelled.
    const auto* defaults = dynamic_cast<const DobotMagicianParameters*>(root.scannerDefaults[1].scannerParameters.get());
    ASSERT_NE(defaults, nullptr);
    ASSERT_FALSE(defaults->heights.IsEmpty());
    EXPECT_EQ(defaults->heights.At(45 + 2, 15 + 6), 33);
    EXPECT_NE(dynamic_cast<LinkoraParametersPanel*>(page->GetSubPanel()), nullptr) << "the Linkora default grid";
}

TEST_F(ScannerPages, LiveTrackingCurrentWithAnEmptyNameNamesTheNodeHandheld)
{
    test::SyntheticCameraFixture cameras;
    auto* live = new NodePropertiesLiveTrackingPanel(Frame(900, 600), *node);
    ApplyProbePages(nullptr, live, true);
    EXPECT_EQ(node->scannerKind, ScannerKind::LiveTracking);
    EXPECT_NE(dynamic_cast<const LiveTrackingParameters*>(node->scannerParameters.get()), nullptr);
    EXPECT_EQ(DefaultNodeName(*node), "Handheld Spatial Node");
}

TEST_F(ScannerPages, OkWaitsForASelectedMagicianCellButNeverForLinkora)
{
    const std::string arm = Register("arm", PositionerKind::DobotMagician);
    const std::string travix = Register("v1", PositionerKind::LinkoraV1);
    node->scannerKey = arm;
    node->scannerParameters = std::make_unique<DobotMagicianParameters>();

    auto* page = new NodePropertiesScannerPanel(Frame(1100, 800), *node, false);
    ASSERT_NE(GridPanel(*page), nullptr);
    EXPECT_FALSE(ScannerPageAllowsOk(page));
    ApplyDrag(GridPanel(*page)->GetCanvas()->GetGrid(), {{0, 5}, {0, 5}}, true, GridCellKind::SelectionWithHeights,
              10);
    EXPECT_TRUE(ScannerPageAllowsOk(page));

    test::Choose(page->GetDeviceChoice(), IndexOf(page->GetDeviceKeys(), travix));
    ASSERT_NE(GridPanel(*page), nullptr);
    ClearCellSelection(GridPanel(*page)->GetCanvas()->GetGrid());
    EXPECT_TRUE(ScannerPageAllowsOk(page));
    EXPECT_TRUE(ScannerPageAllowsOk(nullptr));
}

TEST_F(ScannerPages, InterleaveModeChosenOnTheGridReachesTheScanNodeOnApply)
{
    const std::string travix = Register("v1", PositionerKind::LinkoraV1);
    node->scannerKey = travix;
    node->scannerParameters = std::make_unique<LinkoraV1Parameters>();
    auto* page = new NodePropertiesScannerPanel(Frame(1100, 800), *node, false);
    LinkoraParametersPanel* grid = GridPanel(*page);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->GetInterleaveMode(), nullptr);
    EXPECT_FALSE(grid->GetInterleaveMode()->IsShown()) << "hidden while Interleaved is off";
    grid->GetInterleaveMode()->SetSelection(1);
    wxCommandEvent choice(wxEVT_CHOICE, grid->GetInterleaveMode()->GetId());
    grid->GetInterleaveMode()->GetEventHandler()->ProcessEvent(choice);
    EXPECT_EQ(page->GetInterleaveMode(), 1);
    EXPECT_FALSE(node->orthogonalPower) << "only Apply writes the node";
    page->ApplyToNode();
    EXPECT_TRUE(node->orthogonalPower);
}

TEST_F(ScannerPages, ScannerPageWithTheGridOnScreen)
{
    const std::string arm = Register("arm", PositionerKind::DobotMagician);
    node->scannerKey = arm;
    auto parameters = std::make_unique<DobotMagicianParameters>();
    parameters->heights.Resize(91, 45, DobotMagicianParameters::NoHeight);
    for (int x = 40; x < 60; ++x)
        for (int y = 25; y < 35; ++y)
            parameters->heights.At(x, y) = static_cast<std::int16_t>(10 * (x - 40));
    node->scannerParameters = std::move(parameters);

    test::AtSourceRoot atRoot;
    wxFrame* window = Frame(1150, 900);
    auto* page = new NodePropertiesScannerPanel(window, *node, false);
    ASSERT_NE(GridPanel(*page), nullptr);
    window->Layout();
    auto* canvas = GridPanel(*page)->GetCanvas();
    ApplyDrag(canvas->GetGrid(), {{-5, 20}, {5, 25}}, true, GridCellKind::SelectionWithHeights, 55);
    ASSERT_TRUE(ShowAndWaitForPaints(*window, *canvas));
    SaveScreenshotIfAsked(*window, "scanner_page");
}

} // namespace
} // namespace qel
