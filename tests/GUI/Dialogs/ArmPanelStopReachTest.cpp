// The E6's control panel in the real node properties dialog of a real main
// frame, against the arm's simulator: while the panel's work moves the arm
// and a window of its own holds the program's input ("Creating Map", a box
// of the panel's), a stop in view takes the first click and stops the arm,
// and no stop on the screen looks as if it took one it cannot take.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/image.h>

#include "App/Node/IScannerNode.h"
#include "App/Node/TaskNode.h"
#include "App/Project/RecentProjects.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/StopsInReach.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/NodePropertiesScannerPanel.h"
#include "GUI/Project/ProjectFiles.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/Robot/DobotMagicianE6ControlPanel.h"
#include "GUI/Robot/RobotDialogs.h"
#include "GUI/Robot/RobotPanelTestSupport.h"
#include "GUI/Robot/RobotProgressDialog.h"
#include "GUI/StandardNodePropertiesPages.h"
#include "GUI/StandardPagesTestSupport.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "support/AtSourceRoot.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/QelContextScope.h"
#include "support/TempDir.h"
#include "support/UserChoiceScript.h"

namespace qel::stop_reach_test {
namespace {

using namespace std::chrono_literals;

class ArmPanelStopReachTest : public test::StopsInReachTest
{
protected:
    void SetUp() override
    {
        test::StopsInReachTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        controller.Rest(5, {300, 0, 150, 180, 0, 0});
        DobotMagicianE6Timings timings;
        timings.settlePoll = 1ms;
        timings.presetPause = 0ms;
        timings.moveTimeout = 2min;
        timings.ping = [](std::string_view, std::int32_t) { return true; };
        arm = std::make_shared<DobotMagicianE6>(controller.Settings(), timings);
        arm->QueryInfo();
        ASSERT_TRUE(DeviceRegistry::Register(arm));
        key = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
        RegisterStandardNodePropertiesPages();
        EmergencyStop::SetOffered(true);

        ProjectPanel::SetRefreshPendingQuery([] { return false; });
        // The new node's properties, which the tool opens, are left as they are.
        ProjectPanel::SetPropertiesRunner(
            [](ProjectPanel&, const std::shared_ptr<Node>&, std::string_view, bool) { return wxID_OK; });
        main = new MainFrame;
        main->Show();
        main->ShowEmergencyStop(true);
        files = std::make_unique<ProjectFiles>(*main, recent);
        main->projectActions.newProject = [this]() -> ProjectPage* { return files->NewProject(); };
        ASSERT_NE(main->projectActions.newProject(), nullptr);
        node = NewScanNode(MainFrame::ToolSpatial, {{3, 5}});
        ASSERT_NE(node, nullptr);
        auto* scanner = dynamic_cast<IScannerNode*>(node.get());
        ASSERT_NE(scanner, nullptr);
        scanner->scannerKey = key;
        scanner->scannerParameters = std::make_unique<DobotMagicianE6Parameters>();
        // From now on they open as the application opens them.
        ProjectPanel::SetPropertiesRunner({});
        Pump();
    }

    void TearDown() override
    {
        // The frame and its panels go while the controller still answers,
        // and the arm leaves the registry before it.
        test::StopsInReachTest::TearDown();
        test::UnregisterStandardNodePropertiesPages();
        EmergencyStop::SetOffered(false);
        if (!key.empty())
            DeviceRegistry::Remove(key);
    }

    // The E6 panel of the node's properties dialog, once it owns the arm
    // and reads its feedback; null after a recorded failure.
    DobotMagicianE6ControlPanel* ArmPanel(wxDialog& dialog)
    {
        auto* properties = dynamic_cast<NodePropertiesDialog*>(&dialog);
        auto* probes =
            properties ? dynamic_cast<wxBookCtrlBase*>(properties->GetPage(NodePropertiesPageKind::Probes)) : nullptr;
        auto* scannerPage = probes ? dynamic_cast<NodePropertiesScannerPanel*>(probes->GetPage(0)) : nullptr;
        auto* grid = scannerPage ? dynamic_cast<LinkoraParametersPanel*>(scannerPage->GetSubPanel()) : nullptr;
        auto* panel = grid ? dynamic_cast<DobotMagicianE6ControlPanel*>(grid->GetArmPanel().window) : nullptr;
        if (panel == nullptr || !panel->OwnsArm())
        {
            ADD_FAILURE() << "the properties dialog shows no E6 panel that owns the arm";
            return nullptr;
        }
        if (!PumpUntil([&] { return dialog.IsShownOnScreen() && arm->IsFeedbackFresh(5000); }))
        {
            ADD_FAILURE() << "the panel reads no feedback";
            return nullptr;
        }
        return panel;
    }

    static RobotProgressDialog* ShownProgress()
    {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* progress = dynamic_cast<RobotProgressDialog*>(window); progress && progress->IsShownOnScreen())
                return progress;
        return nullptr;
    }

    std::size_t StopsSent() const { return controller.dashboard.Count("EmergencyStop(1)"); }

    test::QelContextScope qelContext;
    test::AtSourceRoot root;
    test::TempDir folder;
    test::DobotE6ArmSimulator controller;
    std::shared_ptr<DobotMagicianE6> arm;
    std::string key;
    RecentProjects recent{folder.Path() + "/recent"};
    std::unique_ptr<ProjectFiles> files;
    std::shared_ptr<TaskNode> node;
};

// The panel's work moves the arm (Create Map's squaring move, a preset
// pose), held at the controller, while a window of the panel's own holds
// the input over the modal properties dialog: the map build's progress, or
// a box the panel shows, as it does when a motion failed. Every stop in
// view takes its click, the first one stopping the arm; the properties
// dialog's own stop, held, looks so.
TEST_F(ArmPanelStopReachTest, AStopInViewTakesTheFirstClickWhileThePanelsOwnWindowHoldsTheInput)
{
    test::UserChoiceScript user({1}); // "Cancel" at the stop's alarm
    constexpr const char* kBox = "Could not move Dobot: the controller did not answer.";
    const struct
    {
        const char* name;
        std::function<void(DobotMagicianE6ControlPanel&)> start;
        // Holds the input while the arm moves, until the stops were clicked.
        std::function<void(DobotMagicianE6ControlPanel&, const std::function<void()>&)> holdAndCheck;
    } cases[] = {
        // The progress shows its own stop: the main window's keeps off it.
        {"creating_map", [](DobotMagicianE6ControlPanel& panel) { test::Click(panel.CreateMapButton()); },
         [&](DobotMagicianE6ControlPanel&, const std::function<void()>& check) {
             ASSERT_TRUE(PumpUntil([&] { return ShownProgress() != nullptr; })) << "no progress of the build";
             check();
             EXPECT_FALSE(main->emergencyStopWindow->IsShown());
         }},
        // A box has none: the main window's comes over it.
        {"panel_box", [](DobotMagicianE6ControlPanel& panel) { test::Click(panel.HomeButton()); },
         [&](DobotMagicianE6ControlPanel& panel, const std::function<void()>&) {
             RobotDialogs::Current().Message(&panel, kBox, "Ravelin", wxOK | wxCENTRE);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        controller.Rest(5, {300, 0, 150, 180, 0, 0});
        test::LogCapture log;
        const std::size_t stopsBefore = StopsSent();
        int checked = 0;
        const auto check = [&] {
            ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 7; }, 60s)) << "the arm did not move";
            ExpectEveryStopInViewTakesItsClick(
                log, [&] { return StopsSent() == stopsBefore + 1; }, c.name);
            ++checked;
        };
        test::ModalWindows windows(
            [&](wxDialog& dialog) {
                if (dynamic_cast<NodePropertiesDialog*>(&dialog) != nullptr)
                    return true;
                return test::IsMessageBox(dialog) &&
                       ToUtf8(dynamic_cast<wxMessageDialogBase&>(dialog).GetMessage()) == kBox;
            },
            [&](wxDialog& dialog) {
                if (dynamic_cast<NodePropertiesDialog*>(&dialog) == nullptr)
                {
                    // The panel's box, up while the arm moves.
                    EXPECT_TRUE(PumpUntil([&] { return main->emergencyStopWindow->IsShownOnScreen(); }));
                    check();
                    test::EndShownDialog(dialog, wxID_OK);
                    return;
                }
                struct End
                {
                    wxDialog& dialog;
                    ~End() { dialog.EndModal(wxID_CANCEL); }
                } end{dialog};
                DobotMagicianE6ControlPanel* panel = ArmPanel(dialog);
                ASSERT_NE(panel, nullptr);
                // The dialog shows a stop of its own that takes clicks: the
                // main window's lies over none of its controls.
                EXPECT_TRUE(PumpUntil([&] { return Pump(), !main->emergencyStopWindow->IsShown(); }));
                controller.HangNextMove();
                c.start(*panel); // a preset asks first, and is answered OK
                ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 7; }, 60s)) << "the arm did not move";
                c.holdAndCheck(*panel, check);
                // The panel's work ends once the stop has ended its move.
                ASSERT_TRUE(PumpUntil([&] { return ShownProgress() == nullptr && panel->HomeButton()->IsEnabled(); },
                                      120s))
                    << "the panel's work did not end";
            });
        ProjectPanel* page = Page(0);
        ASSERT_NE(page, nullptr);
        page->OpenNodeProperties(node, {}, false);
        EXPECT_EQ(checked, 1);
        EXPECT_EQ(windows.worked, c.name == std::string("panel_box") ? 2 : 1);
        // The arm's panel gives the arm back once its moves have ended.
        ASSERT_TRUE(PumpUntil([&] {
            std::unique_lock taken(arm->GetDeviceLock(), std::try_to_lock);
            return taken.owns_lock();
        }));
        ASSERT_TRUE(PumpUntil([&] { return !main->emergencyStopWindow->IsShown(); }))
            << "the stop's own window stayed up with nothing in front of the main window";
    }
}

} // namespace
} // namespace qel::stop_reach_test
