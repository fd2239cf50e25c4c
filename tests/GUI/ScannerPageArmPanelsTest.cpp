// The scanner page of a node on a Dobot arm, with the pages and the arm
// panels the application installs at start-up: the Magician on its
// simulator behind a pseudo-terminal, the E6 as a scripted arm. The grid
// panel hosts the arm's panel, its timer keeps the panel polling, and what
// the panel asks of its host reaches the grid. RVL_SAVE_PICTURES=<folder>
// keeps a screenshot of the page with the Magician panel.
#include "GUI/Positioner/PositionerTest.h"

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "GUI/Positioner/LinkoraParametersCanvas.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/NodePropertiesScannerPanel.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/Robot/DobotMagicianControlPanel.h"
#include "GUI/Robot/DobotE6SetPlaneDialog.h"
#include "GUI/Robot/DobotMagicianE6ControlPanel.h"
#include "GUI/Robot/RobotMovementGrid.h"
#include "GUI/Robot/RobotPanelTestSupport.h"
#include "GUI/StandardNodePropertiesPages.h"
#include "GUI/StandardPagesTestSupport.h"
#include "RVL/Device/DeviceRegistry.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "support/AtSourceRoot.h"
#include "support/DarkTheme.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/FrameExtentsWindowManager.h"
#include "support/FakeDobotE6Arm.h"
#include "support/MagicianSimulator.h"
#include "support/LogCapture.h"
#include "support/QelContextScope.h"
#include "support/ScreenClicks.h"
#include "support/UserChoiceScript.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace qel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t JogId = 73;
constexpr std::uint8_t ForceStopId = 242;

class ScannerPageArms : public test::PositionerTest
{
protected:
    void SetUp() override
    {
        PositionerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterStandardNodePropertiesPages();
        // The real arms and the scripted E6 are told apart as the page
        // would tell the real drivers apart.
        SetPositionerKindQuery([](const Scanner& scanner) {
            if (dynamic_cast<const test::FakeDobotE6Arm*>(&scanner) != nullptr)
                return PositionerKind::DobotMagicianE6;
            if (dynamic_cast<const DobotMagician*>(&scanner) != nullptr)
                return PositionerKind::DobotMagician;
            if (dynamic_cast<const DobotMagicianE6*>(&scanner) != nullptr)
                return PositionerKind::DobotMagicianE6;
            return PositionerKind::Other;
        });
        tree = new wxTreeCtrl(Frame(400, 300), wxID_ANY);
        item = tree->AddRoot("node");
        node = std::make_shared<SpatialNode>(project.GetRoot());
        project.GetRoot()->AddChild(node);
        node->SetProject(&project);
    }

    void TearDown() override
    {
        CloseDialog();
        EmergencyStop::SetOffered(false);
        test::UnregisterStandardNodePropertiesPages();
        PositionerTest::TearDown();
    }

    // Runs `script` in the dialog's modal loop, as the project panel shows
    // the dialog, then closes it with Cancel.
    void InModalLoop(const std::function<void()>& script)
    {
        dialog->CallAfter([this, script] {
            EXPECT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
            script();
            dialog->EndModal(wxID_CANCEL);
        });
        dialog->ShowModal();
    }

    // The dialog's EMERGENCY STOP clicked by the user's hand, through the X
    // server: a modal window holds every other click of the program.
    bool ClickTheDialogsStop()
    {
        const EmergencyStopButton& stop = dialog->GetEmergencyStop()->GetButton();
        return PumpUntil([&] { return stop.IsShownOnScreen(); }) &&
               test::ClickOnScreen(stop, [](const std::function<bool()>& done) { return PumpUntil(done); });
    }

    void CloseDialog()
    {
        if (dialog != nullptr)
            dialog->Destroy();
        dialog = nullptr;
        Pump();
    }

    // The node on the registered device, its scanner page open.
    LinkoraParametersPanel* OpenOn(const std::shared_ptr<Scanner>& device,
                                   std::unique_ptr<ScannerParameters> parameters)
    {
        const auto registered = DeviceRegistry::Register(device);
        if (!registered)
            return nullptr;
        const std::string key = DeviceRegistry::MakeKey(registered->manufacturer, registered->serial);
        keys.push_back(key);
        node->scannerKey = key;
        node->scannerParameters = std::move(parameters);
        dialog = new NodePropertiesDialog(frame, tree, item, node.get(), false);
        auto* probes = dynamic_cast<wxNotebook*>(dialog->GetPage(NodePropertiesPageKind::Probes));
        page = probes != nullptr ? dynamic_cast<NodePropertiesScannerPanel*>(probes->GetPage(0)) : nullptr;
        return page != nullptr ? dynamic_cast<LinkoraParametersPanel*>(page->GetSubPanel()) : nullptr;
    }

    // The E6 on its simulated controller, as the device loader registers it.
    static std::shared_ptr<DobotMagicianE6> SimulatedE6(const test::DobotE6ArmSimulator& controller)
    {
        DobotMagicianE6Timings timings;
        timings.presetPause = 0ms;
        timings.settlePoll = 1ms;
        timings.ping = [](std::string_view, std::int32_t) { return true; };
        auto arm = std::make_shared<DobotMagicianE6>(controller.Settings(), timings);
        arm->QueryInfo();
        return arm;
    }

    // `reply`: how long the driver waits for a reply the arm holds.
    std::shared_ptr<DobotMagician> SimulatedMagician(std::chrono::milliseconds reply = 2s)
    {
        DobotMagicianTimings timings;
        timings.forceStopPause = 100ms;
        timings.poll = 20ms;
        timings.reply = reply;
        return std::make_shared<DobotMagician>(sim.PortPath(), timings);
    }

    // Whether the Magician's last force stop is over: its queue restarted
    // and polled since, so that it takes jogs again.
    bool MagicianStopOver() const
    {
        const auto frames = sim.Frames();
        std::size_t stop = frames.size();
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i].id == ForceStopId)
                stop = i;
        if (stop == frames.size())
            return true;
        const auto after = [&](std::uint8_t id, std::size_t from) {
            for (std::size_t i = from; i < frames.size(); ++i)
                if (frames[i].id == id)
                    return i;
            return frames.size();
        };
        return after(10, after(240, stop)) < frames.size();
    }

    // The user clicks a tab of the dialog other than the one shown, through
    // the X server where the screen shows it; true once the dialog shows
    // that page.
    bool ClickAnotherTab()
    {
        wxBookCtrlBase* const book = dialog->GetBookCtrl();
        const int other = book->GetSelection() == 0 ? 1 : 0;
        const wxRect area = book->GetScreenRect();
        std::optional<wxPoint> tab;
        for (int y = 2; y < std::min(area.height, 80) && !tab; y += 2)
            for (int x = 2; x < area.width && !tab; x += 4)
                if (book->HitTest(wxPoint(x, y)) == other)
                    tab = area.GetTopLeft() + wxPoint(x, y);
        if (!tab) {
            ADD_FAILURE() << "no tab of page " << other << " on the screen";
            return false;
        }
        return test::PointAt(*tab, [](const std::function<bool()>& done) { return PumpUntil(done); }) &&
               test::SendClick() && PumpUntil([&] { return book->GetSelection() == other; });
    }

    // Presses a direction button the way the mouse does; whether the button
    // took the press.
    static bool Press(RobotMovementGrid& grid, DobotMagicianDirection direction)
    {
        wxButton* button = grid.GetButton(direction);
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(down);
        return down.GetSkipped();
    }

    // Presses and releases a direction button the way the mouse does.
    static void Jog(RobotMovementGrid& grid, DobotMagicianDirection direction)
    {
        wxButton* button = grid.GetButton(direction);
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(down);
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(up);
    }

    // The canvas drawn off screen, with the pointer away from every cell.
    Image DrawCanvas(LinkoraParametersCanvas& canvas)
    {
        canvas.SetPointerSource([] { return wxPoint(-1000, -1000); });
        return RenderPicture(canvas, {600, 400}, [&] { canvas.Render({600.0f, 400.0f}); });
    }

    test::QelContextScope qelContext;
    test::MagicianSimulator sim;
    test::ScriptedRobotDialogs dialogs;
    Project project;
    std::shared_ptr<SpatialNode> node;
    wxTreeCtrl* tree = nullptr;
    wxTreeItemId item;
    NodePropertiesDialog* dialog = nullptr;
    NodePropertiesScannerPanel* page = nullptr;
};

TEST_F(ScannerPageArms, MagicianPageHostsThePanelThatOwnsTheArmUntilTheDialogCloses)
{
    const auto arm = SimulatedMagician();
    LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianParameters>());
    ASSERT_NE(grid, nullptr);
    auto* panel = dynamic_cast<DobotMagicianControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr) << "the production factory is installed with the pages";
    EXPECT_TRUE(grid->GetControlsPane()->IsDescendant(panel));
    EXPECT_TRUE(panel->OwnsArm());
    EXPECT_EQ(grid->GetLinkedMagician(), arm);
    EXPECT_TRUE(panel->HomingButton()->IsEnabled());
    {
        std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
        EXPECT_FALSE(task.owns_lock()) << "no scan task may take the arm while the page shows it";
    }

    // Choosing the arm again makes a new grid panel, whose arm panel finds
    // the lock given back by the old one.
    page->RebuildScannerPanel();
    grid = dynamic_cast<LinkoraParametersPanel*>(page->GetSubPanel());
    ASSERT_NE(grid, nullptr);
    panel = dynamic_cast<DobotMagicianControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->OwnsArm());

    CloseDialog();
    std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
    EXPECT_TRUE(task.owns_lock()) << "closing the dialog gives the arm back";
    EXPECT_FALSE(arm->IsConnected());
}

TEST_F(ScannerPageArms, JoggingMovesTheSimulatedArmAndTheCanvasDrawsTheNewProbePosition)
{
    const auto arm = SimulatedMagician();
    LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianParameters>());
    ASSERT_NE(grid, nullptr);
    auto* panel = dynamic_cast<DobotMagicianControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr);
    dialogs.answers = {wxOK};
    test::Click(panel->HomingButton());
    ASSERT_TRUE(PumpUntil([&] { return arm->IsHomed(); }));

    // The grid's timer stores where the probe is once the driver knows.
    ASSERT_TRUE(PumpUntil([&] { return grid->GetProbePosition() == arm->GetScanPosition(); }));
    const std::array<float, 3> before = grid->GetProbePosition();
    LinkoraParametersCanvas& canvas = *grid->GetCanvas();
    const Image pictureBefore = DrawCanvas(canvas);

    const std::array<float, 3> pose = sim.Pose();
    Jog(*panel->MovementGrid(), DobotMagicianDirection::YPlus);
    EXPECT_EQ(dialogs.shown.size(), 1u) << "only the homing prompt, no error";
    ASSERT_TRUE(PumpUntil([&] { return sim.Pose()[1] == pose[1] + 5.0f; })) << "the jog reached the arm";
    EXPECT_FALSE(sim.FramesWithId(JogId).empty());
    ASSERT_TRUE(PumpUntil([&] {
        const auto now = arm->GetScanPosition();
        return now != before && grid->GetProbePosition() == now;
    })) << "the timer's poll took the new position";

    // The cross moved: what changed on the canvas lies about the new
    // position and the old one, nowhere else.
    const Image pictureAfter = DrawCanvas(canvas);
    const Vector<float, 2> was = canvas.GetGrid().MetresToPixel({before[0], before[1]});
    const std::array<float, 3> after = grid->GetProbePosition();
    const Vector<float, 2> now = canvas.GetGrid().MetresToPixel({after[0], after[1]});
    EXPECT_GT(std::hypot(now.x - was.x, now.y - was.y), 2.0f);
    int changed = 0;
    int changedElsewhere = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
        {
            const std::size_t at = (static_cast<std::size_t>(y) * 600 + x) * 3;
            if (std::equal(pictureBefore.GetData() + at, pictureBefore.GetData() + at + 3, pictureAfter.GetData() + at))
                continue;
            ++changed;
            const auto near = [&](Vector<float, 2> p) { return std::abs(x - p.x) <= 10 && std::abs(y - p.y) <= 10; };
            changedElsewhere += near(was) || near(now) ? 0 : 1;
        }
    EXPECT_GT(changed, 20);
    EXPECT_EQ(changedElsewhere, 0);
}

TEST_F(ScannerPageArms, RailSwitchReshapesTheCanvasGridAndALostArmIsForgotten)
{
    const auto arm = SimulatedMagician();
    LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianParameters>());
    ASSERT_NE(grid, nullptr);
    auto* panel = dynamic_cast<DobotMagicianControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr);
    const Vector<int, 2> plain = grid->GetCanvas()->GetGrid().GetGridSize();

    panel->UseRailCheckBox()->SetValue(true);
    test::Toggle(panel->UseRailCheckBox(), true);
    EXPECT_EQ(grid->GetCanvas()->GetGrid().GetGridSize(), (Vector<int, 2>{121, 41}));
    panel->UseRailCheckBox()->SetValue(false);
    test::Toggle(panel->UseRailCheckBox(), false);
    EXPECT_EQ(grid->GetCanvas()->GetGrid().GetGridSize(), plain);

    // The next poll of the grid's timer fails on the lost connection.
    arm->Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return !panel->OwnsArm(); }));
    EXPECT_EQ(grid->GetLinkedMagician(), nullptr);
    EXPECT_EQ(grid->GetScanner(), nullptr);
    std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
    EXPECT_TRUE(task.owns_lock());
}

TEST_F(ScannerPageArms, E6PageHostsTheE6PanelThatTheGridTimerPollsAndItsStepIsApplied)
{
    auto arm = std::make_shared<test::FakeDobotE6Arm>();
    arm->model = "E6";
    arm->manufacturer = "DOBOT";
    arm->serial = "E6-1";
    arm->feedback.joints = {1, 2, 3, 4, 5, 6};
    LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianE6Parameters>());
    ASSERT_NE(grid, nullptr);
    auto* panel = dynamic_cast<DobotMagicianE6ControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(grid->GetControlsPane()->IsDescendant(panel));
    EXPECT_TRUE(panel->OwnsArm());
    EXPECT_EQ(arm->Count("SetPlane"), 1u) << "the node's plane was given to the arm";

    ASSERT_TRUE(PumpUntil([&] { return panel->JointLabel(6)->GetLabel() == "6.00"; }))
        << "the grid's timer runs the panel's status poll";

    panel->StepControl()->SetValue(2.5);
    grid->Apply();
    const auto* applied = dynamic_cast<const DobotMagicianE6Parameters*>(page->GetWorkingCopy().scannerParameters.get());
    ASSERT_NE(applied, nullptr);
    EXPECT_DOUBLE_EQ(applied->jogStep, 2.5);
}

TEST_F(ScannerPageArms, E6PanelReachesTheGridsHeightMapAndReset)
{
    auto arm = std::make_shared<test::FakeDobotE6Arm>();
    arm->model = "E6";
    arm->manufacturer = "DOBOT";
    arm->serial = "E6-2";
    LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianE6Parameters>());
    ASSERT_NE(grid, nullptr);
    auto* panel = dynamic_cast<DobotMagicianE6ControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr);

    // Freezing puts the probe at height 0 of the frozen plane, through the
    // grid's "Height (mm)" and the spin event it listens to.
    double spun = -1.0;
    grid->GetHeightControl()->Bind(wxEVT_SPINCTRLDOUBLE, [&](wxSpinDoubleEvent& e) {
        spun = e.GetValue();
        e.Skip();
    });
    grid->GetHeightControl()->SetValue(12.5);
    panel->FreezeMapCheckBox()->SetValue(true);
    test::Toggle(panel->FreezeMapCheckBox(), true);
    EXPECT_EQ(grid->GetHeightControl()->GetValue(), 0.0);
    EXPECT_EQ(spun, 0.0);

    GridData<ScannerCellState> map;
    map.Resize(77, 77, ScannerCellState::OutOfRangeKinematics);
    map.At(38, 38) = ScannerCellState::Unselected;
    map.At(40, 38) = ScannerCellState::Unselected;
    ScannerGrid& cells = grid->GetCanvas()->GetGrid();
    cells.SetGridSize(3, 3);
    grid->ShowReachabilityMap(map);
    EXPECT_EQ(cells.GetGridSize(), (Vector<int, 2>{77, 77}));
    EXPECT_EQ(cells.GetFirstCell(), (Vector<int, 2>{-38, -38}));
    EXPECT_EQ(cells.GetCellState({0, 0}), ScannerCellState::Unselected);
    EXPECT_EQ(cells.GetCellState({2, 0}), ScannerCellState::Unselected);
    EXPECT_EQ(cells.GetCellState({1, 0}), ScannerCellState::OutOfRangeKinematics);
    EXPECT_EQ(cells.GetHeight({0, 0}), ScannerGrid::kNoHeight);

    grid->ResetCanvasGrid();
    EXPECT_EQ(cells.GetGridSize(), (Vector<int, 2>{0, 0}));
}

TEST_F(ScannerPageArms, MagicianPageOnScreen)
{
    const auto arm = SimulatedMagician();
    auto parameters = std::make_unique<DobotMagicianParameters>();
    parameters->heights.Resize(91, 45, DobotMagicianParameters::NoHeight);
    for (int x = 40; x < 55; ++x)
        for (int y = 20; y < 30; ++y)
            parameters->heights.At(x, y) = static_cast<std::int16_t>(20 * (x - 40));
    test::AtSourceRoot atRoot;
    LinkoraParametersPanel* grid = OpenOn(arm, std::move(parameters));
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(dynamic_cast<DobotMagicianControlPanel*>(grid->GetArmPanel().window), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return grid->GetProbePosition() == arm->GetScanPosition(); }));
    ASSERT_TRUE(ShowAndWaitForPaints(*dialog, *grid->GetCanvas()));
    SaveScreenshotIfAsked(*dialog, "scanner_page_magician");
}

// The E6's page as the screen shows it, on the arm without a map: the
// prompt was cut on both sides of the canvas the arm's panel leaves it, and
// with large text the joints' values lost their sign and last digit.
TEST_F(ScannerPageArms, E6PageOnScreenShowsItsWholePromptAndJointValues)
{
    auto arm = std::make_shared<test::FakeDobotE6Arm>();
    arm->model = "E6";
    arm->manufacturer = "DOBOT";
    arm->serial = "E6-3";
    arm->feedback.joints = {-360, 12.5, -90, 0, -180, 359.99};
    test::AtSourceRoot atRoot;
    LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianE6Parameters>());
    ASSERT_NE(grid, nullptr);
    auto* panel = dynamic_cast<DobotMagicianE6ControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr);
    LinkoraParametersCanvas& canvas = *grid->GetCanvas();
    ASSERT_TRUE(ShowAndWaitForPaints(*dialog, canvas));
    ASSERT_TRUE(PumpUntil([&] { return panel->JointLabel(3)->GetLabel() == "-90.00"; }));

    // The prompt's black letters on the canvas's light grey, off its edges.
    const auto letter = [](const std::uint8_t* p, int) { return p[0] < 128 && p[1] < 128 && p[2] < 128; };
    Image shot;
    Extent text{0, 0, -1, -1};
    PumpUntil(
        [&] {
            canvas.Refresh(false);
            shot = ScreenPicture(canvas);
            text = ExtentOf(shot, letter);
            return text.right > text.left && text.left > 0 && text.right < shot.GetWidth() - 1;
        },
        30s);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", ScreenPicture(*dialog), "scanner_page_e6_without_map");
    ASSERT_GT(text.right, text.left) << "the prompt is not on the screen";
    EXPECT_GT(text.left, 0) << "cut on the left";
    EXPECT_LT(text.right, shot.GetWidth() - 1) << "cut on the right";

    for (int n = 1; n <= 6; ++n)
    {
        const wxStaticText* label = panel->JointLabel(n);
        EXPECT_GE(label->GetSize().x, label->GetTextExtent(label->GetLabel()).x)
            << "J" << n << " shows " << label->GetLabel();
    }
}

// The operator sends the E6 home from its panel in the modal dialog: the
// dialog's EMERGENCY STOP takes his click, the stop reaches the controller,
// and Home Position ends there, its move cut short.
TEST_F(ScannerPageArms, TheModalE6DialogsEmergencyStopTakesTheClickAndEndsHomePosition)
{
    test::DobotE6ArmSimulator controller;
    controller.Rest(5, {300, 0, 150, 180, 0, 0});
    const auto arm = SimulatedE6(controller);
    EmergencyStop::SetOffered(true);
    LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianE6Parameters>());
    ASSERT_NE(grid, nullptr);
    auto* panel = dynamic_cast<DobotMagicianE6ControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->OwnsArm());
    const auto stops = [&] {
        const auto commands = controller.dashboard.Commands();
        return std::count(commands.begin(), commands.end(), "EmergencyStop(1)");
    };
    // The alarm the stop leaves is cleared when the move asks.
    test::UserChoiceScript user({0});
    test::LogCapture log;
    InModalLoop([&] {
        ASSERT_TRUE(PumpUntil([&] { return arm->IsFeedbackFresh(5000); }));
        controller.HangNextMove();
        dialogs.answers = {wxOK};
        test::Click(panel->HomeButton());
        ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 7; })) << "Home Position did not move the arm";
        ASSERT_TRUE(ClickTheDialogsStop());
        EXPECT_TRUE(PumpUntil([&] { return stops() == 1; })) << "the stop did not take the click";
        EXPECT_TRUE(PumpUntil([&] { return !panel->IsPresetMoving(); })) << "Home Position did not end";
    });
    EXPECT_TRUE(log.Contains("Emergency stop command sent to 1 device(s)")) << log.Text();
    EXPECT_TRUE(log.Contains("An error occurred while homing the device: the emergency stop ended the move."))
        << log.Text();
    EXPECT_FALSE(log.Contains("Move completed")) << log.Text();

    // Closed, the dialog gives the arm back; it goes from the registry
    // before its controller does.
    CloseDialog();
    EXPECT_TRUE(PumpUntil([&] { return test::DeviceLockIsFree(arm->GetDeviceLock()); }));
    DeviceRegistry::Remove(keys.back());
    keys.pop_back();
}

// The operator jogs the E6 from its panel in the modal dialog and the
// controller is slow to answer: it holds its reply to the jog. Meanwhile the
// dialog takes his click on another of its tabs, and then on its EMERGENCY
// STOP, which reaches the controller while that reply is still held. In
// tool coordinates and by joint.
TEST_F(ScannerPageArms, AJogWhoseReplyIsHeldLeavesTheDialogTakingClicksAndItsStopGoesOutAtOnce)
{
    test::DobotE6ArmSimulator controller;
    controller.Rest(5, {300, 0, 150, 180, 0, 0});
    const auto arm = SimulatedE6(controller);
    EmergencyStop::SetOffered(true);
    LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianE6Parameters>());
    ASSERT_NE(grid, nullptr);
    auto* panel = dynamic_cast<DobotMagicianE6ControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->OwnsArm());
    const auto stops = [&] {
        const auto commands = controller.dashboard.Commands();
        return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), "EmergencyStop(1)"));
    };
    const struct
    {
        const char* command;
        std::function<void()> press;
    } jogs[] = {
        {"RelMovJTool", [&] { EXPECT_TRUE(panel->JogCartesian(4)); }},
        {"RelJointMovJ", [&] { test::Click(panel->JointButton(1, true)); }},
    };
    // The alarm the stop leaves is not cleared when the jog's monitor asks.
    test::UserChoiceScript user({1});
    test::LogCapture log;
    InModalLoop([&] {
        wxBookCtrlBase* const book = dialog->GetBookCtrl();
        ASSERT_GT(book->GetPageCount(), 1u);
        const int probes = book->GetSelection();
        for (const auto& jog : jogs) {
            SCOPED_TRACE(jog.command);
            book->SetSelection(static_cast<std::size_t>(probes));
            controller.Rest(5, {300, 0, 150, 180, 0, 0});
            ASSERT_TRUE(PumpUntil([&] { return arm->IsFeedbackFresh(5000) && arm->GetRobotMode() == 5; }));
            const std::size_t stopsBefore = stops();
            test::HeldReply hold(controller.dashboard, jog.command);
            jog.press();
            ASSERT_TRUE(hold.WaitHeld(20s)) << "the jog did not reach the controller";
            ASSERT_TRUE(panel->IsCommandRunning());
            // The controls that start motions show themselves off meanwhile.
            EXPECT_FALSE(panel->HomeButton()->IsEnabled());
            if (const char* pictures = std::getenv("RVL_SAVE_PICTURES"); pictures != nullptr && *pictures != '\0') {
                // Time for the toolkit to draw them so; for the picture alone.
                PumpUntil([] { return false; }, 300ms);
                SaveScreenshotIfAsked(*dialog, std::string("e6_dialog_jog_held_") + jog.command);
            }

            EXPECT_TRUE(ClickAnotherTab()) << "the tab did not take the click";
            EXPECT_TRUE(hold.Held());

            ASSERT_TRUE(ClickTheDialogsStop());
            EXPECT_TRUE(PumpUntil([&] {
                return controller.dashboard.WaitForCommand("EmergencyStop(1)", stopsBefore + 1, 0ms);
            })) << "the stop did not reach the controller";
            EXPECT_TRUE(hold.Held()) << "the stop went out only after the jog's reply";
            EXPECT_TRUE(panel->IsCommandRunning()) << "the jog's exchange ended before the stop went out";
            hold.Release();
            EXPECT_TRUE(PumpUntil([&] { return !panel->IsCommandRunning() && !panel->IsMoveInProgress(); }));
        }
    });
    EXPECT_TRUE(log.Contains("Emergency stop command sent to 1 device(s)")) << log.Text();

    CloseDialog();
    EXPECT_TRUE(PumpUntil([&] { return test::DeviceLockIsFree(arm->GetDeviceLock()); }, 120s));
    DeviceRegistry::Remove(keys.back());
    keys.pop_back();
}

// The Magician's homing, which runs on the arm without end here, is cut
// short by the modal dialog's stop: the stop command (242) reaches the arm,
// which must be homed again.
TEST_F(ScannerPageArms, TheModalMagicianDialogsEmergencyStopTakesTheClickAndCutsTheHomingShort)
{
    const auto arm = SimulatedMagician();
    EmergencyStop::SetOffered(true);
    LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianParameters>());
    ASSERT_NE(grid, nullptr);
    auto* panel = dynamic_cast<DobotMagicianControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->OwnsArm());
    InModalLoop([&] {
        sim.StallMoves(true);
        dialogs.answers = {wxOK};
        test::Click(panel->HomingButton());
        ASSERT_TRUE(PumpUntil([&] { return arm->IsHomed(); }));
        ASSERT_TRUE(ClickTheDialogsStop());
        EXPECT_TRUE(PumpUntil([&] { return !sim.FramesWithId(ForceStopId).empty(); }))
            << "the stop did not take the click";
        EXPECT_TRUE(PumpUntil([&] { return !arm->IsHomed(); })) << "the homing was not cut short";
    });
}

// The operator jogs the Magician from its panel in the modal dialog and the
// arm is slow to answer: it holds its reply to the jog, and answers what
// follows at once or only after that reply. Meanwhile the dialog takes his
// click on another of its tabs, and then on its EMERGENCY STOP, whose force
// stop reaches the arm while that reply is still held; the jog then gets its
// own reply.
TEST_F(ScannerPageArms, AMagicianJogWhoseReplyIsHeldLeavesTheDialogTakingClicksAndItsStopGoesOutAtOnce)
{
    using Later = test::MagicianSimulator::Later;
    // A stop that waited for the jog's exchange would wait as long as the test.
    const auto arm = SimulatedMagician(60s);
    EmergencyStop::SetOffered(true);
    LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianParameters>());
    ASSERT_NE(grid, nullptr);
    auto* panel = dynamic_cast<DobotMagicianControlPanel*>(grid->GetArmPanel().window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->OwnsArm());
    test::LogCapture log;
    InModalLoop([&] {
        wxBookCtrlBase* const book = dialog->GetBookCtrl();
        ASSERT_GT(book->GetPageCount(), 1u);
        const int probes = book->GetSelection();
        dialogs.answers = {wxOK};
        test::Click(panel->HomingButton());
        ASSERT_TRUE(PumpUntil([&] { return arm->IsHomed() && !panel->IsCommandRunning(); }));
        for (const Later later : {Later::AnsweredAtOnce, Later::AnsweredAfterIt}) {
            SCOPED_TRACE(later == Later::AnsweredAtOnce ? "the stop answered at once"
                                                        : "the stop answered after the jog");
            book->SetSelection(static_cast<std::size_t>(probes));
            ASSERT_TRUE(PumpUntil([&] { return MagicianStopOver(); })) << "the stop before is not over";
            const std::size_t stopsBefore = sim.Count(ForceStopId);
            sim.HoldAnswer(JogId, later);
            ASSERT_TRUE(Press(*panel->MovementGrid(), DobotMagicianDirection::ZDown));
            ASSERT_TRUE(sim.WaitForHeld(20s)) << "the jog did not reach the arm";
            ASSERT_TRUE(panel->IsCommandRunning());
            // The controls that start other motions show themselves off meanwhile.
            EXPECT_FALSE(panel->HomingButton()->IsEnabled());
            if (const char* pictures = std::getenv("RVL_SAVE_PICTURES"); pictures != nullptr && *pictures != '\0') {
                // Time for the toolkit to draw them so; for the picture alone.
                PumpUntil([] { return false; }, 300ms);
                SaveScreenshotIfAsked(*dialog, later == Later::AnsweredAtOnce ? "magician_dialog_jog_held"
                                                                              : "magician_dialog_jog_held_in_order");
            }

            EXPECT_TRUE(ClickAnotherTab()) << "the tab did not take the click";
            EXPECT_TRUE(sim.Holding());

            ASSERT_TRUE(ClickTheDialogsStop());
            EXPECT_TRUE(PumpUntil([&] { return sim.Count(ForceStopId) > stopsBefore; }))
                << "the stop did not reach the arm";
            EXPECT_TRUE(sim.Holding()) << "the stop went out only after the jog's reply";
            EXPECT_TRUE(panel->IsCommandRunning()) << "the jog's exchange ended before the stop went out";
            sim.ReleaseHeld();
            EXPECT_TRUE(PumpUntil([&] { return !panel->IsCommandRunning(); }));
        }
    });
    EXPECT_TRUE(log.Contains("Emergency stop command sent to 1 device(s)")) << log.Text();
    // Each exchange read its own reply: no box but the homing prompt.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    for (const auto& shown : dialogs.shown)
        EXPECT_NE(shown.text.rfind("Error", 0), 0u) << shown.text;

    CloseDialog();
    EXPECT_TRUE(test::DeviceLockIsFree(arm->GetDeviceLock()));
    EXPECT_FALSE(arm->IsConnected());
}

// The E6's dialog as the screen shows it with its stop: the stop whole in
// the button row, away from OK and Cancel, on the screen, in the light and
// the dark theme; and the plane wizard, open beside the dialog while the
// operator jogs, leaves it in view. Run at 100 %, 200 % and with large text.
// RVL_SAVE_PICTURES=<folder> keeps the pictures.
TEST_F(ScannerPageArms, E6DialogOnScreenKeepsItsEmergencyStopWholeAndInView)
{
    auto arm = std::make_shared<test::FakeDobotE6Arm>();
    arm->model = "E6";
    arm->manufacturer = "DOBOT";
    arm->serial = "E6-4";
    EmergencyStop::SetOffered(true);
    test::AtSourceRoot atRoot;
    for (const bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        std::optional<test::DarkTheme> theme;
        if (dark)
            theme.emplace();
        LinkoraParametersPanel* grid = OpenOn(arm, std::make_unique<DobotMagicianE6Parameters>());
        ASSERT_NE(grid, nullptr);
        auto* panel = dynamic_cast<DobotMagicianE6ControlPanel*>(grid->GetArmPanel().window);
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(ShowAndWaitForPaints(*dialog, *grid->GetCanvas()));
        const EmergencyStopButton& stop = dialog->GetEmergencyStop()->GetButton();
        ASSERT_TRUE(PumpUntil([&] { return stop.IsShownOnScreen(); }));
        const wxRect area = stop.GetScreenRect();
        EXPECT_GE(stop.GetSize().x, stop.GetBestSize().x) << "its text is cut";
        EXPECT_GE(stop.GetSize().y, stop.GetBestSize().y) << "its text is cut";
        EXPECT_TRUE(dialog->GetScreenRect().Contains(area)) << "the dialog cuts it";
        EXPECT_TRUE(wxRect(0, 0, 1280, 720).Contains(area)) << "it is off the screen";
        EXPECT_FALSE(area.Intersects(dialog->GetBookCtrl()->GetScreenRect()));
        for (const int id : {wxID_OK, wxID_CANCEL})
            EXPECT_FALSE(area.Intersects(dialog->FindWindow(id)->GetScreenRect())) << id;
        EXPECT_EQ(stop.GetTextColour(), wxColour(255, 0, 0));
        test::SavePictureIfAsked("RVL_SAVE_PICTURES", ScreenPicture(*dialog),
                                 dark ? "e6_dialog_emergency_stop_dark" : "e6_dialog_emergency_stop");

        // A desktop's frame with its title bar, whose height the window
        // manager tells once the wizard is first shown.
        test::FrameExtentsWindowManager manager({0, 0, 37, 0});
        ASSERT_TRUE(manager.Ok());
        test::Click(panel->SetPlaneButton());
        DobotE6SetPlaneDialog* wizard = panel->PlaneWizard();
        ASSERT_TRUE(PumpUntil([&] { return wizard->IsShownOnScreen(); }));
        EXPECT_FALSE(wizard->GetScreenRect().Intersects(area)) << "the wizard covers the stop";
        // On this screen the wizard holds its own stop, as large as the
        // dialog's, and each prompt whole.
        const wxSize least = dialog->GetEmergencyStop()->GetMinSize();
        for (const E6Pose& point : {E6Pose{300, 0, 100, 180, 0, 0}, E6Pose{400, 0, 100, 180, 0, 0}, E6Pose{}})
        {
            SCOPED_TRACE(wizard->Prompt()->GetLabel().utf8_string());
            PumpUntil([&] { return test::CutInPlaneWizard(*wizard, least).empty(); }, 5s);
            for (const std::string& cut : test::CutInPlaneWizard(*wizard, least))
                ADD_FAILURE() << cut;
            test::SavePictureIfAsked("RVL_SAVE_PICTURES", ScreenPicture(*wizard),
                                     "e6_set_a_plane_point_" + std::to_string(wizard->RecordedPoses().size() + 1) +
                                         (dark ? "_dark" : ""));
            if (wizard->RecordedPoses().size() < 2)
            {
                arm->SetFeedback(5, point, {0, 1, 0, 0});
                test::Click(wizard->RecordButton());
            }
        }
        EXPECT_EQ(wizard->RecordedPoses().size(), 2u);
        wizard->Hide();
        CloseDialog();
    }
}

} // namespace
} // namespace qel
