// Every dialog of the program, opened as the program opens it, fits a
// screen of 1280 x 720 logical pixels (a 2560 x 1440 laptop screen at
// 200 %) with the buttons that close it on that screen. Run at a display
// scale of 1 and of 2: sizes given in pixels at 100 % were multiplied by the
// display scale on top of GTK's own scaling, and the node properties dialog
// opened at 1814 x 1054 logical pixels on a 200 % desktop, its OK and Cancel
// off the screen. The node properties dialog is opened on every kind of
// node and looked at on every page, with the arms' control panels in its
// scanner page. RVL_SAVE_PICTURES=<folder> keeps a screenshot of each
// dialog that does not fit.
#include "GUI/Positioner/PositionerTest.h"

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Project/Project.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dialogs/ExportToCSVDialog.h"
#include "GUI/Dialogs/UserChoiceDialog.h"
#include "GUI/FeatureSets/DiscoveryDialog.h"
#include "GUI/FeatureSets/FeatureSetDialog.h"
#include "GUI/FeatureSets/FeatureSetListDialog.h"
#include "GUI/FeatureSets/FeatureSetTestSupport.h"
#include "GUI/FeatureSets/NewFeatureSetDialog.h"
#include "GUI/Overlay/OverlayDesignDialog.h"
#include "GUI/Overlay/OverlayDialogUi.h"
#include "GUI/Positioner/CameraImportDialog.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Properties/ManualVISAAddressDialog.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/Properties/PropertiesFixtures.h"
#include "GUI/Report/ReportGeneratingDialog.h"
#include "GUI/Report/ReportTestSupport.h"
#include "GUI/Robot/DobotE6SetPlaneDialog.h"
#include "GUI/Robot/RobotProgressDialog.h"
#include "GUI/Robot/RobotPanelTestSupport.h"
#include "GUI/StandardNodePropertiesPages.h"
#include "GUI/StandardPagesTestSupport.h"
#include "App/Devices/ManualVisaAddresses.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/Device/Camera/SyntheticCamera.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "support/AtSourceRoot.h"
#include "support/FakeDobotE6Arm.h"
#include "support/MagicianSimulator.h"
#include "support/QelContextScope.h"
#include "support/TempDir.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/treectrl.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace std::chrono_literals;

// The smallest screen the program is laid out for, in logical pixels.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;

std::string Describe(const wxRect& r)
{
    return fmt::format("({}, {}, {} x {})", r.x, r.y, r.width, r.height);
}

// The buttons that end a dialog: by their standard ids or their texts.
std::vector<wxButton*> ClosingButtons(wxWindow& window)
{
    std::vector<wxButton*> found;
    static const std::set<int> ids{wxID_OK, wxID_CANCEL, wxID_CLOSE, wxID_APPLY, wxID_YES, wxID_NO};
    static const std::set<std::string> labels{"OK", "Cancel", "Close", "Apply", "Finish", "Yes", "No"};
    for (wxWindow* child : window.GetChildren())
    {
        // A dialog a page keeps for later is its own window.
        if (child->IsTopLevel() || !child->IsShownOnScreen())
            continue;
        if (auto* button = dynamic_cast<wxButton*>(child))
            if (ids.contains(button->GetId()) || labels.contains(button->GetLabelText().utf8_string()))
                found.push_back(button);
        for (wxButton* inner : ClosingButtons(*child))
            found.push_back(inner);
    }
    return found;
}

// The EMERGENCY STOP buttons a window shows.
std::vector<EmergencyStopButton*> ShownStops(wxWindow& window)
{
    std::vector<EmergencyStopButton*> found;
    for (wxWindow* child : window.GetChildren())
    {
        if (child->IsTopLevel() || !child->IsShownOnScreen())
            continue;
        if (auto* stop = dynamic_cast<EmergencyStopButton*>(child))
            found.push_back(stop);
        for (EmergencyStopButton* inner : ShownStops(*child))
            found.push_back(inner);
    }
    return found;
}

// A modal dialog's own answers, from the test: every message box and
// modal dialog another one opens while it is looked at is answered at once.
class AnswerEveryModal : public wxModalDialogHook
{
public:
    AnswerEveryModal() { Register(); }
    ~AnswerEveryModal() override { Unregister(); }

protected:
    int Enter(wxDialog*) override { return wxID_CANCEL; }
    void Exit(wxDialog*) override {}
};

class DialogsFitASmallScreen : public test::PositionerTest
{
protected:
    void SetUp() override
    {
        PositionerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StandardNodePropertiesServices services;
        services.makeOverlayUi = [] { return std::make_unique<test::QuietOverlayUi>(); };
        services.featureSets.makeConnection = [](const std::string&) -> std::unique_ptr<Connection> {
            return nullptr;
        };
        RegisterStandardNodePropertiesPages(std::move(services));
        // The arms are told apart as the page tells the real drivers apart.
        SetPositionerKindQuery([](const Scanner& scanner) {
            if (dynamic_cast<const test::FakeDobotE6Arm*>(&scanner) != nullptr)
                return PositionerKind::DobotMagicianE6;
            if (dynamic_cast<const DobotMagician*>(&scanner) != nullptr)
                return PositionerKind::DobotMagician;
            if (const auto* fake = dynamic_cast<const test::FakeScanner*>(&scanner))
                return fake->GetKind();
            return PositionerKind::Other;
        });
        tree = new wxTreeCtrl(Frame(400, 300), wxID_ANY);
        item = tree->AddRoot("node");
        frame->Show();
        Pump();
    }

    void TearDown() override
    {
        test::UnregisterStandardNodePropertiesPages();
        PositionerTest::TearDown();
    }

    // Shows the dialog, lets what it queued for its first layout run, and
    // tells what does not fit; `what` names it in the failure. A dialog
    // without closing buttons (the report's progress) need only fit.
    void ExpectFits(wxTopLevelWindow& dialog, const std::string& what, bool hasButtons = true)
    {
        if (!dialog.IsShown())
            dialog.Show();
        // Pages resize their dialog on a queued call; the size settles.
        wxSize last;
        PumpUntil(
            [&] {
                const wxSize now = dialog.GetSize();
                const bool settled = now == last;
                last = now;
                return settled;
            },
            5s);
        Pump();
        std::string fault;
        const wxSize size = dialog.GetSize();
        if (size.x > kScreenWidth || size.y > kScreenHeight)
            fault += fmt::format("it is {} x {}; ", size.x, size.y);
        const std::vector<wxButton*> buttons = ClosingButtons(dialog);
        if (hasButtons && buttons.empty())
            fault += "it has no OK, Cancel or Close button; ";
        // Where the dialog's top-left corner lies at the screen's: the
        // buttons must lie within the dialog's client area and the screen.
        const wxPoint origin = dialog.GetScreenPosition();
        const wxRect client(dialog.ClientToScreen(wxPoint(0, 0)) - origin, dialog.GetClientSize());
        const wxRect screen(0, 0, kScreenWidth, kScreenHeight);
        std::vector<wxWindow*> controls(buttons.begin(), buttons.end());
        for (EmergencyStopButton* stop : ShownStops(dialog))
            controls.push_back(stop);
        for (wxWindow* button : controls)
        {
            const wxRect at(button->GetScreenPosition() - origin, button->GetSize());
            if (!client.Contains(at) || !screen.Contains(at))
                fault += fmt::format("its \"{}\" button lies at {}, beyond its client area {} or the screen; ",
                                     button->GetLabel().utf8_string(), Describe(at), Describe(client));
        }
        EXPECT_EQ(fault, "") << what << " does not fit a " << kScreenWidth << " x " << kScreenHeight << " screen";
        if (!fault.empty())
            SaveScreenshotIfAsked(dialog, "dialog-" + what);
    }

    // The node properties dialog on `node`, looked at on every page and on
    // every page of a page that is itself a book.
    void ExpectPropertiesFit(Node& node, const std::string& what)
    {
        auto* dialog = new NodePropertiesDialog(frame, tree, item, &node, false);
        wxBookCtrlBase* book = dialog->GetBookCtrl();
        ExpectFits(*dialog, what);
        for (std::size_t page = 0; page < book->GetPageCount(); ++page)
        {
            book->SetSelection(page);
            const std::string name = what + " \"" + book->GetPageText(page).utf8_string() + "\"";
            ExpectFits(*dialog, name);
            if (auto* inner = dynamic_cast<wxBookCtrlBase*>(book->GetPage(page)))
                for (std::size_t sub = 0; sub < inner->GetPageCount(); ++sub)
                {
                    inner->SetSelection(sub);
                    ExpectFits(*dialog, name + " \"" + inner->GetPageText(sub).utf8_string() + "\"");
                }
        }
        dialog->Destroy();
        Pump();
    }

    std::shared_ptr<SpatialNode> NodeOn(const std::string& scannerKey, std::unique_ptr<ScannerParameters> parameters)
    {
        auto node = std::make_shared<SpatialNode>(project.GetRoot());
        project.GetRoot()->AddChild(node);
        node->SetProject(&project);
        node->scannerKey = scannerKey;
        node->scannerParameters = std::move(parameters);
        return node;
    }

    std::string RegisterDevice(const std::shared_ptr<Scanner>& device)
    {
        const auto registered = DeviceRegistry::Register(device);
        EXPECT_TRUE(registered);
        if (!registered)
            return {};
        const std::string key = DeviceRegistry::MakeKey(registered->manufacturer, registered->serial);
        keys.push_back(key);
        return key;
    }

    test::QelContextScope qelContext;
    test::ScriptedRobotDialogs robotDialogs;
    test::SyntheticCameraFixture cameras;
    AnswerEveryModal modals;
    Project project;
    wxTreeCtrl* tree = nullptr;
    wxTreeItemId item;
};

TEST_F(DialogsFitASmallScreen, NodePropertiesOnEveryKindOfNodeAndEveryPage)
{
    // The arms, with the control panels their scanner page hosts and the
    // dialog's EMERGENCY STOP beside them: the Magician on its simulator,
    // the E6 as a scripted arm.
    EmergencyStop::SetOffered(true);
    struct Withdraw
    {
        ~Withdraw() { EmergencyStop::SetOffered(false); }
    } withdraw;
    test::MagicianSimulator sim;
    DobotMagicianTimings timings;
    timings.forceStopPause = 100ms;
    timings.poll = 20ms;
    const std::string magician = RegisterDevice(std::make_shared<DobotMagician>(sim.PortPath(), timings));
    auto e6Arm = std::make_shared<test::FakeDobotE6Arm>();
    e6Arm->model = "E6";
    e6Arm->manufacturer = "DOBOT";
    e6Arm->serial = "E6-1";
    const std::string e6 = RegisterDevice(e6Arm);
    const std::string adapter = Register("v2", PositionerKind::LinkoraV2);
    // An analyzer whose feature set holds every feature discovery knows:
    // the longest analyzer page.
    const KRTFeatureSet features = test::CandidateFeatureSet();
    test::ScpiAnalyzerBench analyzer(&features);

    auto onMagician = NodeOn(magician, std::make_unique<DobotMagicianParameters>());
    onMagician->analyzerKey = analyzer.registered->key;
    ExpectPropertiesFit(*onMagician, "a spatial node on the Magician arm");
    ExpectPropertiesFit(*NodeOn(e6, std::make_unique<DobotMagicianE6Parameters>()), "a spatial node on the E6 arm");
    ExpectPropertiesFit(*NodeOn(adapter, std::make_unique<LinkoraV2Parameters>()), "a spatial node on the adapter");

    const std::vector<std::pair<std::shared_ptr<Node>, std::string>> others{
        {std::make_shared<SpectralNode>(project.GetRoot()), "a spectral node"},
        {std::make_shared<CombinedNode>(project.GetRoot()), "a combined node"},
        {std::make_shared<S21Node>(project.GetRoot()), "an S21 node"},
        {project.GetRoot(), "the root"},
    };
    for (const auto& [node, what] : others)
    {
        if (node != project.GetRoot())
            project.GetRoot()->AddChild(node);
        node->SetProject(&project);
        ExpectPropertiesFit(*node, what);
    }
}

TEST_F(DialogsFitASmallScreen, EveryOtherDialog)
{
    test::AtSourceRoot atRoot;
    {
        ManualVisaAddresses addresses;
        auto* dialog = new ManualVISAAddressDialog(frame, addresses, [] {});
        ExpectFits(*dialog, "the manual VISA address dialog");
        dialog->Destroy();
    }
    {
        auto node = std::make_shared<SpectralNode>(project.GetRoot());
        auto data = std::make_shared<SpectralScanData>();
        auto* dialog = new ExportToCSVDialog(frame, node, data, nullptr, {}, nullptr);
        ExpectFits(*dialog, "the CSV export dialog");
        dialog->Destroy();
    }
    {
        auto* dialog = new UserChoiceDialog(frame, UserChoiceRequest{"Title", "A question\n\n\n\nHeading\nBody",
                                                                      {"Retry", "Cancel"}});
        ExpectFits(*dialog, "a user choice", false);
        dialog->Destroy();
    }
    {
        test::ReportProject report;
        const std::set<std::uint64_t> selection{report.scanA1, report.scanB};
        test::TempDir folder;
        ReportDialogServices services;
        services.reportsFolder = folder.Path() + "/Reports";
        services.openFile = [](const std::string&) {};
        services.showError = [](const std::string&) {};
        auto* dialog = new ReportGeneratingDialog(frame, &report.project, &selection, services);
        ExpectFits(*dialog, "the report dialog", false);
        // Gone, the dialog saves what it wrote: while its folder is there.
        dialog->Destroy();
        Pump();
    }
    {
        std::shared_ptr<Overlay> overlay;
        OverlayPlacement placement;
        test::QuietOverlayUi ui;
        const LinkoraV2Parameters parameters;
        auto* dialog = new OverlayDesignDialog(frame, project, &overlay, &placement, &parameters, nullptr, ui);
        ExpectFits(*dialog, "the overlay design dialog");
        dialog->Destroy();
    }
    {
        auto* dialog = new CameraImportDialog(frame);
        ExpectFits(*dialog, "the camera snapshot dialog");
        dialog->Destroy();
    }
    {
        auto* dialog = new DobotE6SetPlaneDialog(
            frame, [] {}, [](E6Pose&, std::string&) { return false; }, [](const std::vector<E6Pose>&) {});
        ExpectFits(*dialog, "the E6 plane dialog");
        dialog->Destroy();
    }
    EmergencyStop::SetOffered(true);
    for (const bool cancellable : {true, false})
    {
        auto* dialog = new RobotProgressDialog(frame, "Moving & Creating Map",
                                               "Moving robot to target plane and calculating reachability map...",
                                               cancellable);
        ExpectFits(*dialog, cancellable ? "the map build's progress" : "the plane move's progress", cancellable);
        dialog->Destroy();
    }
    EmergencyStop::SetOffered(false);
    Pump();
}

TEST_F(DialogsFitASmallScreen, FeatureSetDialogs)
{
    test::TempDir folder;
    KRTMapStore store;
    store.SetDirectory(folder.Path());
    FeatureSetServices services;
    services.store = &store;
    services.prompts = std::make_shared<test::ScriptedPrompts>();
    services.makeConnection = [](const std::string&) -> std::unique_ptr<Connection> { return nullptr; };
    KRTFeatureSet set = test::CandidateFeatureSet();
    store.Set("QEL Technologies", "SN0001", "", set);
    {
        auto* dialog = new FeatureSetListDialog(frame, services);
        ExpectFits(*dialog, "the feature set list");
        dialog->Destroy();
    }
    {
        auto* dialog = new FeatureSetDialog(frame, &set);
        ExpectFits(*dialog, "a feature set");
        dialog->Destroy();
    }
    {
        auto* dialog = new NewFeatureSetDialog(frame, {"TCPIP0::192.0.2.1::INSTR"}, services);
        ExpectFits(*dialog, "the new feature set dialog");
        dialog->Destroy();
    }
    {
        DiscoveryDialog dialog("TCPIP0::192.0.2.1::INSTR", services);
        ExpectFits(dialog, "the feature discovery dialog");
    }
    Pump();
}

} // namespace
} // namespace qel
