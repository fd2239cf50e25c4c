// The node properties dialog with the pages the application joins to it, on
// real nodes with fake registered positioners: the page order, Apply's
// positioner step, the OK rule, the overlay editor, the camera snapshot and
// feature discovery. RVL_SAVE_PICTURES=<folder> keeps a screenshot of a
// spatial node's "Scanner" tab.
#include "GUI/Positioner/PositionerTest.h"

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Project/Project.h"
#include "GUI/FeatureSets/DiscoveryDialog.h"
#include "GUI/Overlay/OverlayDesignDialog.h"
#include "GUI/Overlay/OverlayDialogUi.h"
#include "GUI/Positioner/CameraImportDialog.h"
#include "GUI/Positioner/LinkoraParametersCanvas.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/NodePropertiesLiveTrackingPanel.h"
#include "GUI/Positioner/NodePropertiesScannerPanel.h"
#include "GUI/Positioner/RootNodePropertiesScannerPanel.h"
#include "GUI/Positioner/ScanGridRules.h"
#include "GUI/Properties/AutoSCPIAnalyzerBlankPanel.h"
#include "GUI/Properties/NodePropertiesDescriptionPanel.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/StandardNodePropertiesPages.h"
#include "GUI/StandardPagesTestSupport.h"
#include "RVL/Device/Camera/SyntheticCamera.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingParameters.h"
#include "RVL/Visa/Connection.h"
#include "support/WxEvents.h"
#include "support/AtSourceRoot.h"
#include "support/XButtons.h"

#include <wx/bookctrl.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

// Sees every modal dialog as its loop starts: `enter` returns the code that
// stands in for the whole run, or wxID_NONE to let the dialog run.
class ModalScript : public wxModalDialogHook
{
public:
    explicit ModalScript(std::function<int(wxDialog*)> enter) : m_enter(std::move(enter)) { Register(); }
    ~ModalScript() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override { return m_enter(dialog); }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_enter;
};

void ChooseKey(NodePropertiesScannerPanel& page, const std::string& key)
{
    const auto& keys = page.GetDeviceKeys();
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return test::Choose(page.GetDeviceChoice(), static_cast<int>(i));
    ADD_FAILURE() << "no device entry for " << key;
}

void Press(wxWindow* window, int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(window->FindWindow(id));
    window->GetEventHandler()->ProcessEvent(event);
}

LinkoraParametersPanel* GridPanel(const NodePropertiesScannerPanel* page)
{
    return page != nullptr ? dynamic_cast<LinkoraParametersPanel*>(page->GetSubPanel()) : nullptr;
}

class StandardPages : public test::PositionerTest
{
protected:
    void SetUp() override
    {
        PositionerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StandardNodePropertiesServices services;
        services.makeOverlayUi = [this] {
            ++overlayUis;
            return std::make_unique<test::QuietOverlayUi>();
        };
        services.featureSets.makeConnection = [this](const std::string& resource) -> std::unique_ptr<Connection> {
            discoveryResources.push_back(resource);
            return nullptr;
        };
        RegisterStandardNodePropertiesPages(std::move(services));
        tree = new wxTreeCtrl(Frame(400, 300), wxID_ANY);
        item = tree->AddRoot("old label");
        node = std::make_shared<SpatialNode>(project.GetRoot());
        project.GetRoot()->AddChild(node);
        node->SetProject(&project);
    }

    void TearDown() override
    {
        if (dialog != nullptr)
            dialog->Destroy();
        test::UnregisterStandardNodePropertiesPages();
        PositionerTest::TearDown();
    }

    NodePropertiesDialog* Open(Node& edited)
    {
        if (dialog != nullptr)
            dialog->Destroy();
        dialog = new NodePropertiesDialog(frame, tree, item, &edited, false);
        return dialog;
    }

    // The node's properties on a positioner of `kind` with a fresh grid: the
    // grid's panel of its scanner page.
    LinkoraParametersPanel* OpenGridOf(const char* serial, PositionerKind kind)
    {
        node->scannerKey = Register(serial, kind);
        if (kind == PositionerKind::DobotMagicianE6)
            node->scannerParameters = std::make_unique<DobotMagicianE6Parameters>();
        else
            node->scannerParameters = std::make_unique<LinkoraV2Parameters>();
        Open(*node);
        return GridPanel(ScannerTab());
    }

    std::vector<std::string> Tabs(const wxBookCtrlBase& book) const
    {
        std::vector<std::string> tabs;
        for (std::size_t i = 0; i < book.GetPageCount(); ++i)
            tabs.push_back(book.GetPageText(i).utf8_string());
        return tabs;
    }

    wxNotebook* Probes() const
    {
        return dynamic_cast<wxNotebook*>(dialog->GetPage(NodePropertiesPageKind::Probes));
    }
    NodePropertiesScannerPanel* ScannerTab() const
    {
        wxNotebook* probes = Probes();
        return probes != nullptr ? dynamic_cast<NodePropertiesScannerPanel*>(probes->GetPage(0)) : nullptr;
    }

    void OkButton()
    {
        dialog->SetReturnCode(wxID_NONE);
        Press(dialog, wxID_OK);
        EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    }

    test::SyntheticCameraFixture cameras;
    Project project;
    std::shared_ptr<SpatialNode> node;
    wxTreeCtrl* tree = nullptr;
    wxTreeItemId item;
    NodePropertiesDialog* dialog = nullptr;
    int overlayUis = 0;
    std::vector<std::string> discoveryResources;
};

TEST_F(StandardPages, EveryPositionerNodeShowsItsPositionerPagesFirstAndTheRootItsDefaults)
{
    const std::vector<std::string> scanNodePages{"Probes", "Analyzer", "View Options", "Description"};
    struct Case
    {
        std::shared_ptr<Node> node;
        std::vector<std::string> pages;
    };
    const std::vector<Case> cases{
        {node, scanNodePages},
        {std::make_shared<SpectralNode>(), scanNodePages},
        {std::make_shared<CombinedNode>(), scanNodePages},
        {std::make_shared<S21Node>(), {"Scanner", "Vector Network Analyzer", "Description"}},
        {project.GetRoot(), {"Scanners", "View Options", "Description"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.node->GetDisplayName());
        Open(*c.node);
        EXPECT_EQ(Tabs(*dialog->GetBookCtrl()), c.pages);
        if (c.pages.front() == "Probes")
        {
            ASSERT_NE(Probes(), nullptr);
            EXPECT_EQ(Tabs(*Probes()), (std::vector<std::string>{"Scanner", "Live Tracking"}));
            EXPECT_EQ(Probes()->GetSelection(), 0);
            EXPECT_NE(dynamic_cast<NodePropertiesLiveTrackingPanel*>(Probes()->GetPage(1)), nullptr);
        }
        if (c.pages.front() == "Scanner")
        {
            EXPECT_NE(dynamic_cast<NodePropertiesScannerPanel*>(dialog->GetPage(NodePropertiesPageKind::Scanner)),
                      nullptr);
        }
        if (c.pages.front() == "Scanners")
        {
            EXPECT_NE(
                dynamic_cast<RootNodePropertiesScannerPanel*>(dialog->GetPage(NodePropertiesPageKind::Scanners)),
                nullptr);
        }
    }

    node->scannerKind = ScannerKind::LiveTracking;
    Open(*node);
    EXPECT_EQ(Probes()->GetSelection(), 1) << "a hand-held node opens on its camera";
}

TEST_F(StandardPages, OkWritesThePositionerBeforeTheDefaultNameIsTaken)
{
    const std::string travix = Register("v2", PositionerKind::LinkoraV2);
    Open(*node);
    ChooseKey(*ScannerTab(), travix);
    LinkoraParametersPanel* grid = GridPanel(ScannerTab());
    ASSERT_NE(grid, nullptr);
    wxCommandEvent click;
    grid->OnSelectAll(click);
    ScannerTab()->SetInterleaveMode(1);
    EXPECT_EQ(node->scannerKey, "") << "nothing reaches the node before OK";

    dialog->GetDescriptionPage()->GetNameField()->SetValue("");
    OkButton();
    EXPECT_EQ(node->scannerKind, ScannerKind::Registered);
    EXPECT_EQ(node->scannerKey, travix);
    const auto* written = dynamic_cast<const LinkoraV2Parameters*>(node->scannerParameters.get());
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->IsCellSelected(0, 0)) << "the grid applied its cells before the node took the copy";
    EXPECT_TRUE(node->orthogonalPower);
    EXPECT_EQ(node->GetName(), "Spatial Node");

    // The same emptied Name with the camera tab current names the node by
    // the probe mode that the positioner step has just written.
    Open(*node);
    Probes()->SetSelection(1);
    dialog->GetDescriptionPage()->GetNameField()->SetValue("");
    OkButton();
    EXPECT_EQ(node->scannerKind, ScannerKind::LiveTracking);
    EXPECT_NE(dynamic_cast<const LiveTrackingParameters*>(node->scannerParameters.get()), nullptr);
    EXPECT_EQ(node->GetName(), "Handheld Spatial Node");
    EXPECT_EQ(tree->GetItemText(item), "Handheld Spatial Node");
    EXPECT_EQ(dialog->GetDescriptionPage()->GetNameField()->GetValue(), "Handheld Spatial Node");

    // The S21 node's own "Scanner" page writes at the same step.
    auto s21 = std::make_shared<S21Node>();
    Open(*s21);
    auto* scanner = dynamic_cast<NodePropertiesScannerPanel*>(dialog->GetPage(NodePropertiesPageKind::Scanner));
    ASSERT_NE(scanner, nullptr);
    ChooseKey(*scanner, travix);
    OkButton();
    EXPECT_EQ(s21->scannerKey, travix);
    EXPECT_NE(dynamic_cast<const LinkoraV2Parameters*>(s21->scannerParameters.get()), nullptr);
}

TEST_F(StandardPages, OkStaysDisabledWhileAnArmGridHasNoSelectedCell)
{
    const std::string arm = Register("arm", PositionerKind::DobotMagician);
    const std::string travix = Register("v2", PositionerKind::LinkoraV2);
    node->scannerKey = arm;
    node->scannerParameters = std::make_unique<DobotMagicianParameters>();
    Open(*node);
    // Positioners only, after "None", in the registry's key order.
    EXPECT_EQ(ScannerTab()->GetDeviceKeys(),
              (std::vector<std::string>{"", std::min(arm, travix), std::max(arm, travix)}));
    EXPECT_EQ(ScannerTab()->GetDeviceChoice()->GetString(0), "None");
    EXPECT_EQ(ScannerTab()->GetDeviceChoice()->GetValue(), "Test positioner (arm)");
    wxWindow* ok = dialog->FindWindow(wxID_OK);
    ASSERT_NE(ok, nullptr);
    dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(ok->IsEnabled());

    Probes()->SetSelection(1);
    EXPECT_FALSE(dialog->IsOkAllowed()) << "the arm is still the node's positioner";
    ApplyDrag(GridPanel(ScannerTab())->GetCanvas()->GetGrid(), {{0, 5}, {0, 5}}, true,
              GridCellKind::SelectionWithHeights, 10);
    dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(ok->IsEnabled());

    ClearCellSelection(GridPanel(ScannerTab())->GetCanvas()->GetGrid());
    EXPECT_FALSE(dialog->IsOkAllowed());
    ChooseKey(*ScannerTab(), travix);
    EXPECT_TRUE(dialog->IsOkAllowed()) << "a board scans whatever is selected";

    // An E6 without a reachability map has no cell to select at all.
    const std::string e6 = Register("e6", PositionerKind::DobotMagicianE6);
    auto s21 = std::make_shared<S21Node>();
    s21->scannerKey = e6;
    s21->scannerParameters = std::make_unique<DobotMagicianE6Parameters>();
    Open(*s21);
    EXPECT_FALSE(dialog->IsOkAllowed());
}

TEST_F(StandardPages, RootScannerDefaultsReachTheRootWhenOkApplies)
{
    Open(*project.GetRoot());
    auto* page = dynamic_cast<RootNodePropertiesScannerPanel*>(dialog->GetPage(NodePropertiesPageKind::Scanners));
    ASSERT_NE(page, nullptr);
    test::Choose(page->GetTypeChoice(), 1);
    auto* grid = dynamic_cast<LinkoraParametersPanel*>(page->GetSubPanel());
    ASSERT_NE(grid, nullptr);
    ApplyDrag(grid->GetCanvas()->GetGrid(), {{0, 5}, {2, 6}}, true, GridCellKind::SelectionWithHeights, 33);
    const auto* defaults =
        dynamic_cast<const DobotMagicianParameters*>(project.GetRoot()->scannerDefaults[1].scannerParameters.get());
    ASSERT_NE(defaults, nullptr);
    EXPECT_TRUE(defaults->heights.IsEmpty() || defaults->heights.At(45, 20) != 33);

    OkButton();
    ASSERT_FALSE(defaults->heights.IsEmpty());
    EXPECT_EQ(defaults->heights.At(45 + 2, 15 + 6), 33);
    EXPECT_EQ(project.GetRoot()->GetName(), "Project");
}

TEST_F(StandardPages, OverlayEditorRunsTheOverlayDialogAndMarksTheProjectModified)
{
    const std::string travix = Register("v2", PositionerKind::LinkoraV2);
    Open(*node);
    ChooseKey(*ScannerTab(), travix);
    LinkoraParametersPanel* grid = GridPanel(ScannerTab());
    ASSERT_NE(grid, nullptr);

    std::vector<std::string> shown;
    wxWindow* shownParent = nullptr;
    ModalScript script([&](wxDialog* modal) {
        shown.push_back(modal->GetTitle().utf8_string());
        if (dynamic_cast<OverlayDesignDialog*>(modal) == nullptr)
            return static_cast<int>(wxID_CANCEL);
        shownParent = modal->GetParent();
        // Its own Cancel, once its loop runs.
        modal->CallAfter([modal] { Press(modal, wxID_CANCEL); });
        return static_cast<int>(wxID_NONE);
    });
    EXPECT_FALSE(project.modified);
    wxCommandEvent click;
    grid->OnOverlayEditor(click);

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shownParent, grid);
    EXPECT_EQ(overlayUis, 1);
    EXPECT_TRUE(project.modified);
    EXPECT_EQ(node->overlay, nullptr);
}

TEST_F(StandardPages, TheOverlayDialogsCameraIsTheCameraSnapshotDialog)
{
    std::vector<wxDialog*> shown;
    ModalScript script([&](wxDialog* modal) {
        shown.push_back(modal);
        EXPECT_NE(dynamic_cast<CameraImportDialog*>(modal), nullptr);
        EXPECT_EQ(modal->GetParent(), nullptr);
        return static_cast<int>(wxID_CANCEL);
    });
    const auto ui = MakeToolkitOverlayUi();
    EXPECT_EQ(ui->TakeCameraSnapshot(), nullptr) << "no picture when the user took none";
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(StandardPages, RunFeatureDetectionOpensTheDiscoveryDialogForTheInstrument)
{
    std::vector<std::string> titles;
    ModalScript script([&](wxDialog* modal) {
        EXPECT_NE(dynamic_cast<DiscoveryDialog*>(modal), nullptr);
        titles.push_back(modal->GetTitle().utf8_string());
        return 0;
    });
    auto* blank = new AutoSCPIAnalyzerBlankPanel(frame, "TCPIP0::127.0.0.1::5025::SOCKET");
    blank->RunFeatureDetection();
    EXPECT_EQ(titles, std::vector<std::string>{"Feature Discovery"});
    EXPECT_EQ(discoveryResources, std::vector<std::string>{"TCPIP0::127.0.0.1::5025::SOCKET"});
}

TEST_F(StandardPages, SpatialNodeScannerTabOnScreen)
{
    const std::string arm = Register("arm", PositionerKind::DobotMagician);
    node->scannerKey = arm;
    auto parameters = std::make_unique<DobotMagicianParameters>();
    parameters->heights.Resize(91, 45, DobotMagicianParameters::NoHeight);
    for (int x = 40; x < 60; ++x)
        for (int y = 25; y < 35; ++y)
            parameters->heights.At(x, y) = static_cast<std::int16_t>(10 * (x - 40));
    node->scannerParameters = std::move(parameters);
    node->SetName("Top side");

    test::AtSourceRoot atRoot;
    Open(*node);
    LinkoraParametersPanel* grid = GridPanel(ScannerTab());
    ASSERT_NE(grid, nullptr);
    ApplyDrag(grid->GetCanvas()->GetGrid(), {{-5, 20}, {5, 25}}, true, GridCellKind::SelectionWithHeights, 55);
    EXPECT_TRUE(dialog->IsOkAllowed());
    ASSERT_TRUE(ShowAndWaitForPaints(*dialog, *grid->GetCanvas()));
    EXPECT_EQ(dialog->GetBookCtrl()->GetSelection(), 0);
    SaveScreenshotIfAsked(*dialog, "node_properties_scanner");
}

// At large text (GDK_DPI_SCALE=1.5) the grid's dialog kept the size it has
// at the normal text size: the column beside the grid ran past the dialog's
// bottom, and its information text ended at "Level 1". On a screen too low
// for the whole column (the E6's, with large text, on a 1280 x 720 screen)
// the dialog stops at the screen's edge, and the column's last controls were
// cut off. The column shows whole inside the dialog, which stays on the
// screen, or scrolls to each control, shown at the size GTK needs for it
// and its text in its font.
TEST_F(StandardPages, TheGridsColumnShowsWhole)
{
    const struct
    {
        const char* serial;
        PositionerKind kind;
    } positioners[] = {{"v2", PositionerKind::LinkoraV2}, {"e6", PositionerKind::DobotMagicianE6}};
    for (const auto& [serial, kind] : positioners)
    {
        SCOPED_TRACE(serial);
        LinkoraParametersPanel* grid = OpenGridOf(serial, kind);
        ASSERT_NE(grid, nullptr);
        wxScrolledWindow* pane = grid->GetControlsPane();
        dialog->Show();

        // Whether a window inside the grid panel shows within the client area
        // of every window around it, up to the dialog.
        const auto shown = [&](const wxWindow& window) {
            const wxRect at = window.GetScreenRect();
            for (const wxWindow* holder = window.GetParent(); holder != nullptr; holder = holder->GetParent())
            {
                if (!wxRect(holder->ClientToScreen(wxPoint(0, 0)), holder->GetClientSize()).Contains(at))
                    return false;
                if (holder->IsTopLevel())
                    break;
            }
            return true;
        };
        // The pane's controls, and those of the panels inside it (the arm's
        // panel is taller than the pane on a low screen).
        std::vector<wxWindow*> controls;
        std::function<void(wxWindow&)> collect = [&](wxWindow& holder) {
            for (wxWindow* child : holder.GetChildren())
                if (child->IsShown())
                {
                    if (dynamic_cast<wxPanel*>(child) != nullptr && !child->GetChildren().empty())
                        collect(*child);
                    else
                        controls.push_back(child);
                }
        };
        // What is cut, out of the pane's reach or squeezed below the size GTK
        // needs for the control, its text in its font. Each control is
        // scrolled to, as the user would, and the pane is left at its top.
        const auto faults = [&] {
            controls.clear();
            collect(*pane);
            std::string fault;
            if (!shown(*pane))
                fault += "the pane is cut; ";
            for (wxWindow* child : controls)
            {
                const std::string name = wxString(child->GetClassInfo()->GetClassName()).utf8_string() + " \"" +
                                         child->GetLabel().utf8_string() + "\"";
                const wxPoint inPane = pane->ScreenToClient(child->GetScreenPosition());
                pane->Scroll(0, pane->CalcUnscrolledPosition(inPane).y / 10);
                const wxRect at = child->GetScreenRect();
                const wxSize needed = child->GetEffectiveMinSize();
                if (!shown(*child))
                    fault += name + " is cut; ";
                if (at.height < needed.y || at.width < needed.x)
                    fault += fmt::format("{} is {} x {} of {} x {}; ", name, at.width, at.height, needed.x, needed.y);
                pane->Scroll(0, 0);
            }
            return fault;
        };
        // The panel sizes its dialog once it is in it, and GTK lays the
        // dialog out at that size in its own time.
        PumpUntil([&] { return dialog->IsShownOnScreen() && faults().empty(); });
        EXPECT_EQ(faults(), "");
        EXPECT_TRUE(wxRect(wxDisplay(dialog).GetClientArea()).Contains(dialog->GetScreenRect()))
            << "the dialog runs off the screen";
        int texts = 0;
        bool coordinates = false;
        for (const wxWindow* child : controls)
            if (child->IsShown() && dynamic_cast<const wxStaticText*>(child) != nullptr)
            {
                ++texts;
                coordinates = coordinates || child->GetLabel() == "Z:";
            }
        EXPECT_GE(texts, 3) << "the help, information and control level texts";
        EXPECT_EQ(coordinates, kind == PositionerKind::DobotMagicianE6) << "the E6's coordinates end its column";
        SaveScreenshotIfAsked(*dialog, fmt::format("node_properties_scanner_large_text_{}", serial));
        dialog->Destroy();
        dialog = nullptr;
        Pump();
    }
}

// The wheel over the grid's column scrolls the column, so that the control
// level, the height or a step coming under the pointer keeps its value. It
// did so on a screen that shows the whole column too: there a turn over the
// control level did nothing at all, where before the column scrolled it
// changed the level. Real notches over the control level: where the column
// shows whole (a TravixR's, on this 1280 x 720 screen) one notch up raises
// the level by one, and the grid follows; where it scrolls (the E6's, cut
// off on this screen) the notch scrolls the column and the level stays.
TEST_F(StandardPages, TheWheelOverTheControlLevelChangesItOnlyWhereTheColumnCannotScroll)
{
    const struct
    {
        const char* serial;
        PositionerKind kind;
        bool scrolls;
    } positioners[] = {{"v2", PositionerKind::LinkoraV2, false}, {"e6", PositionerKind::DobotMagicianE6, true}};
    for (const auto& [serial, kind, scrolls] : positioners)
    {
        SCOPED_TRACE(serial);
        LinkoraParametersPanel* grid = OpenGridOf(serial, kind);
        ASSERT_NE(grid, nullptr);
        wxScrolledWindow* pane = grid->GetControlsPane();
        wxSpinCtrl* level = grid->GetControlLevel();
        ASSERT_NE(level, nullptr);
        int notches = 0;
        level->Bind(wxEVT_MOUSEWHEEL, [&notches](wxMouseEvent& event) {
            ++notches;
            event.Skip();
        });
        dialog->Show();
        dialog->Raise();
        const auto canScroll = [&] { return pane->GetVirtualSize().y > pane->GetClientSize().y; };
        // The panel sizes its dialog once it is in it, and GTK lays the
        // dialog out at that size in its own time.
        ASSERT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen() && canScroll() == scrolls; }))
            << (scrolls ? "the column shows whole" : "the column scrolls") << " on this screen";
        Pump();
        ASSERT_EQ(canScroll(), scrolls);

        // The level in the middle of the pane's view, as far as the pane
        // scrolls; where it scrolls, at least a notch below the top.
        int line = 0;
        pane->GetScrollPixelsPerUnit(nullptr, &line);
        ASSERT_GT(line, 0);
        const int levelY = pane->CalcUnscrolledPosition(pane->ScreenToClient(level->GetScreenPosition())).y;
        pane->Scroll(0, std::max(levelY - pane->GetClientSize().y / 2, scrolls ? 3 * line : 0) / line);
        Pump();
        const int from = pane->GetViewStart().y;
        ASSERT_TRUE(!scrolls || from > 0) << "the column is at its top, where a notch up cannot scroll it";
        ASSERT_TRUE(wxRect(pane->GetScreenPosition(), pane->GetClientSize()).Contains(level->GetScreenRect()))
            << "the level is out of view";
        const int value = level->GetValue();
        ASSERT_LT(value, level->GetMax());

        const wxRect rect = level->GetScreenRect();
        const wxPoint at(rect.x + rect.width / 3, rect.y + rect.height / 2);
        wxUIActionSimulator input;
        ASSERT_TRUE(input.MouseMove(at));
        ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == at; })) << "the pointer did not arrive";
        ASSERT_TRUE(test::SendWheel(-1)) << "the X server refused the wheel";
        ASSERT_TRUE(PumpUntil([&] { return notches > 0; })) << "the notch did not reach the level";
        if (scrolls)
        {
            Pump();
            EXPECT_EQ(pane->GetViewStart().y, std::max(from - 3, 0)) << "one notch scrolls the column by three lines";
            EXPECT_EQ(level->GetValue(), value);
        }
        else
        {
            EXPECT_TRUE(PumpUntil([&] { return level->GetValue() == value + 1; }))
                << "the level stays at " << level->GetValue();
            EXPECT_EQ(pane->GetViewStart().y, from);
        }
        int resolution = 0;
        float cell = 0.0f;
        GetLevelAndCellSize(grid->GetParameters(), resolution, cell);
        EXPECT_EQ(resolution, level->GetValue()) << "the grid does not follow the level";
        dialog->Update();
        Pump();
        SaveScreenshotIfAsked(*dialog, fmt::format("node_properties_scanner_wheel_{}", serial));
        dialog->Destroy();
        dialog = nullptr;
        Pump();
    }
}

} // namespace
} // namespace qel
