// EMERGENCY STOP on a real main frame whose project scans with an arm
// simulator (the E6's, the Magician's) and the simulated analyzer: clicked
// through the X server during the first of the scans the Run or Continuous
// tool queued, it ends that scan with its message, and no scan queued before
// it starts after it, nor another pass of a continuous project. A scan run
// after the stop scans. Whatever window of the program is up while the arm
// moves, a stop in view takes the first click, and no stop on the screen
// looks as if it took one it cannot take.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/treectrl.h>
#include <wx/filedlg.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "App/EndToEnd/SimulatedBench.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "App/Project/ProjectUi.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dialogs/EmergencyStopWindow.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Dialogs/MainFrameWindowTest.h"
#include "GUI/Dialogs/StopsInReach.h"
#include "GUI/Project/ProjectFiles.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/RavelinApp/WxProjectUi.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/WxUtf8.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "App/Project/RecentProjects.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "support/AnsweredMessageBoxes.h"
#include "support/AtSourceRoot.h"
#include "support/EmergencyStops.h"
#include "support/LogCapture.h"
#include "support/ScreenClicks.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/MagicianSimulator.h"
#include "support/QelContextScope.h"
#include "support/SavePicture.h"
#include "support/TempDir.h"
#include "support/UserChoiceScript.h"
#include "support/XButtons.h"

namespace qel::stop_runs_test {
namespace {

using namespace std::chrono_literals;

// The arm the project scans with, on its simulator.
class ArmUnderTest
{
public:
    virtual ~ArmUnderTest() = default;
    virtual std::shared_ptr<Scanner> Device() const = 0;
    // Settings that scan one cell.
    virtual std::unique_ptr<ScannerParameters> OneCell() const = 0;
    // The next scan's first move stays under way until a stop cuts it.
    virtual void HoldTheFirstMove() = 0;
    virtual bool FirstMoveUnderWay() const = 0;
    virtual bool StopReachedTheArm() const = 0;
    // What the arm received after the stop that connects it again or moves
    // it; empty when nothing did.
    virtual std::vector<std::string> ConnectedOrMovedAfterTheStop() const = 0;
    // Ready to scan again, after the stop.
    virtual void Recover() = 0;
    virtual std::size_t Moves() const = 0;

private:
    // The drivers' connections need it, first made and last gone.
    test::QelContextScope m_context;
};

class E6Arm final : public ArmUnderTest
{
public:
    E6Arm()
    {
        DobotMagicianE6Timings timings;
        timings.presetPause = 0ms;
        timings.settlePoll = 1ms;
        // A held move waits for the stop however long a loaded machine takes
        // to bring it.
        timings.moveTimeout = 2min;
        m_arm = std::make_shared<DobotMagicianE6>(m_sim.Settings(), timings);
    }
    std::shared_ptr<Scanner> Device() const override { return m_arm; }
    std::unique_ptr<ScannerParameters> OneCell() const override
    {
        auto parameters = std::make_unique<DobotMagicianE6Parameters>();
        parameters->orientation = {0, 1, 0, 0}; // the probe points down
        parameters->heights.Resize(77, 77, DobotMagicianE6Parameters::NoHeight);
        parameters->heights.At(38, 38) = 100;
        return parameters;
    }
    void HoldTheFirstMove() override
    {
        m_sim.HangNextMove();
        m_movesBefore = Count("MovJ(pose=");
        m_stopsBefore = Count("EmergencyStop(1)");
    }
    bool FirstMoveUnderWay() const override
    {
        return m_arm->GetRobotMode() == 7 && Count("MovJ(pose=") == m_movesBefore + 1;
    }
    bool StopReachedTheArm() const override { return Count("EmergencyStop(1)") == m_stopsBefore + 1; }
    std::vector<std::string> ConnectedOrMovedAfterTheStop() const override
    {
        const auto commands = m_sim.dashboard.Commands();
        // What followed the last stop; nothing when none was sent.
        const auto last = std::find(commands.rbegin(), commands.rend(), "EmergencyStop(1)");
        std::vector<std::string> found;
        for (auto at = last == commands.rend() ? commands.end() : last.base(); at != commands.end(); ++at)
            for (const std::string_view sent : {"RequestControl(", "PowerOn(", "EnableRobot(", "MovJ(", "Rel"})
                if (at->starts_with(sent))
                    found.push_back(*at);
        return found;
    }
    // Cleared of the stop's alarm at rest on the plane's origin, and the
    // driver has read so: the next connection reads first what the last one
    // read.
    void Recover() override
    {
        m_sim.Rest(5, {330, 0, 150, 180, 0, 0});
        ASSERT_TRUE(m_arm->Connect());
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (m_arm->GetRobotMode() != 5 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(m_arm->GetRobotMode(), 5);
        m_arm->Disconnect();
    }
    // The descent, then home: a joint move and a Cartesian one.
    std::size_t Moves() const override { return Count("MovJ("); }

private:
    std::size_t Count(std::string_view prefix) const
    {
        const auto commands = m_sim.dashboard.Commands();
        return static_cast<std::size_t>(std::count_if(
            commands.begin(), commands.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
    }

    test::DobotE6ArmSimulator m_sim;
    std::shared_ptr<DobotMagicianE6> m_arm;
    // What the controller had received when the scan under test began.
    std::size_t m_movesBefore = 0;
    std::size_t m_stopsBefore = 0;
};

class MagicianArm final : public ArmUnderTest
{
public:
    MagicianArm()
    {
        DobotMagicianTimings timings;
        timings.forceStopPause = 100ms;
        timings.poll = 20ms;
        m_arm = std::make_shared<DobotMagician>(m_sim.PortPath(), timings);
    }
    std::shared_ptr<Scanner> Device() const override { return m_arm; }
    std::unique_ptr<ScannerParameters> OneCell() const override
    {
        auto parameters = std::make_unique<DobotMagicianParameters>();
        parameters->heights.At(45, 25) = 10;
        return parameters;
    }
    // Homed once registered, as the user homes it before scanning.
    void HoldTheFirstMove() override
    {
        if (!m_arm->IsHomed())
        {
            EXPECT_TRUE(m_arm->Connect());
            m_arm->Home();
            m_arm->Disconnect();
        }
        m_sim.SetMoveDuration(3s);
        m_scanFrom = m_sim.Frames().size();
    }
    bool FirstMoveUnderWay() const override { return Find(84, m_scanFrom) != std::string::npos; }
    bool StopReachedTheArm() const override { return Find(242, m_scanFrom) != std::string::npos; }
    std::vector<std::string> ConnectedOrMovedAfterTheStop() const override
    {
        const auto frames = m_sim.Frames();
        const auto stop = Find(242, m_scanFrom);
        std::vector<std::string> found;
        for (std::size_t i = stop == std::string::npos ? frames.size() : stop; i < frames.size(); ++i)
            for (const int id : {84, 86, 31, 73, 60}) // moves, homes, jogs, a connection's motion settings
                if (frames[i].id == id)
                    found.push_back("command " + std::to_string(id));
        return found;
    }
    void Recover() override { m_sim.SetMoveDuration(0ms); }
    std::size_t Moves() const override { return m_sim.Count(84); }

private:
    std::size_t Find(std::uint8_t id, std::size_t from) const
    {
        const auto frames = m_sim.Frames();
        for (std::size_t i = from; i < frames.size(); ++i)
            if (frames[i].id == id)
                return i;
        return std::string::npos;
    }

    test::MagicianSimulator m_sim;
    std::shared_ptr<DobotMagician> m_arm;
    std::size_t m_scanFrom = 0;
};

class MainFrameEmergencyStopTest : public test::StopsInReachTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        test::StopsInReachTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (std::string_view(GetParam()) == "E6")
            arm = std::make_unique<E6Arm>();
        else
            arm = std::make_unique<MagicianArm>();
        const auto device = arm->Device();
        ASSERT_TRUE(DeviceRegistry::Register(device));
        armKey = DeviceRegistry::MakeKey(device->manufacturer, device->serial);

        ProjectPanel::SetRefreshPendingQuery([] { return false; });
        ProjectPanel::SetPropertiesRunner(
            [](ProjectPanel&, const std::shared_ptr<Node>&, std::string_view, bool) { return wxID_OK; });
        main = new MainFrame;
        main->Show();
        files = std::make_unique<ProjectFiles>(*main, recent);
        main->projectActions.newProject = [this]() -> ProjectPage* { return files->NewProject(); };
        // Shown as the device loader shows it once the arm is registered.
        main->ShowEmergencyStop(true);
        main->taskScheduler->onNodeRunning = [this](const std::shared_ptr<Node>& node, bool running) {
            if (running)
                started.push_back(node);
        };
        page = files->NewProject();
        ASSERT_NE(page, nullptr);
        for (const char* name : {"first", "second", "third"})
            nodes.push_back(AddArmNode(name));
        Pump();
    }

    void TearDown() override
    {
        test::StopsInReachTest::TearDown();
        if (!armKey.empty())
            DeviceRegistry::Remove(armKey);
    }

    // A spatial node under the root that scans one cell of the arm's plane
    // with the simulated analyzer.
    std::shared_ptr<SpatialNode> AddArmNode(const char* name)
    {
        auto node = std::make_shared<SpatialNode>();
        node->SetName(name);
        page->AddChildNode(page->GetProject().GetRoot(), node);
        node->scannerKey = armKey;
        node->analyzerKey = bench.analyzerKey;
        node->scannerParameters = arm->OneCell();
        node->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
        return node;
    }

    // The first scan's descent begins and stays under way.
    void WaitForTheFirstDescent()
    {
        ASSERT_TRUE(Beat([&] { return arm->FirstMoveUnderWay(); }, 60s))
            << "the first scan never moved";
        ASSERT_EQ(started.size(), 1u);
    }

    // EMERGENCY STOP clicked through the X server, as the user clicks it.
    void ClickEmergencyStop()
    {
        const wxWindow& button = main->emergencyStopPanel->GetButton();
        ASSERT_TRUE(button.IsShownOnScreen());
        const wxRect rect = button.GetScreenRect();
        const wxPoint at(rect.x + rect.width / 2, rect.y + rect.height / 2);
        wxUIActionSimulator input;
        ASSERT_TRUE(input.MouseMove(at));
        ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == at; }, 30s)) << "the pointer did not arrive";
        ASSERT_TRUE(test::SendClick()) << "the X server refused the click";
        ASSERT_TRUE(Beat([&] { return arm->StopReachedTheArm(); })) << "the stop never reached the arm";
    }

    // The first scan failed with the stop; the two behind it never started:
    // they were cancelled with nothing scanned, and the arm was not connected
    // again for them.
    void ExpectOnlyTheFirstScanRanAndFailedWithTheStop(const test::AnsweredMessageBoxes& boxes)
    {
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Emergency stop was activated."});
        EXPECT_EQ(started, std::vector<std::shared_ptr<Node>>{nodes[0]});
        ASSERT_EQ(nodes[0]->GetEntries().size(), 1u);
        EXPECT_EQ(nodes[0]->GetEntries().begin()->second->data->GetStatus(), ScanDataStatus::Failed);
        for (const auto& node : {nodes[1], nodes[2]})
        {
            ASSERT_EQ(node->GetEntries().size(), 1u) << node->GetName();
            const auto& data = node->GetEntries().begin()->second->data;
            EXPECT_TRUE(data->IsEmpty()) << node->GetName();
            EXPECT_NE(data->GetStatus(), ScanDataStatus::Failed) << node->GetName();
        }
        EXPECT_EQ(arm->ConnectedOrMovedAfterTheStop(), std::vector<std::string>{});
    }

    // The user runs the node after the stop: it scans its cell.
    void ExpectARunAfterTheStopScans(const std::shared_ptr<SpatialNode>& node)
    {
        ASSERT_NO_FATAL_FAILURE(arm->Recover());
        const auto moves = arm->Moves();
        ASSERT_TRUE(page->RunNode(node, false));
        auto& scheduler = main->taskScheduler->GetScheduler();
        ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 120s));
        ASSERT_EQ(node->GetEntries().size(), 2u);
        const auto newest = std::max_element(node->GetEntries().begin(), node->GetEntries().end(),
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
        EXPECT_EQ(newest->second->data->GetStatus(), ScanDataStatus::Complete);
        EXPECT_GT(arm->Moves(), moves);
    }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::SimulatedBench bench;
    std::unique_ptr<ArmUnderTest> arm;
    std::string armKey;
    RecentProjects recent{folder.Path() + "/recent"};
    std::unique_ptr<ProjectFiles> files;
    ProjectPanel* page = nullptr;
    std::vector<std::shared_ptr<SpatialNode>> nodes;
    std::vector<std::shared_ptr<Node>> started;
};

TEST_P(MainFrameEmergencyStopTest, AStopDuringTheFirstOfThreeQueuedScansStartsNoneOfTheOthers)
{
    test::AnsweredMessageBoxes boxes;
    test::UserChoiceScript user({1}); // "Cancel" at the stop's alarm
    arm->HoldTheFirstMove();
    page->GetTree()->SelectItem(page->GetTree()->GetRootItem());
    ASSERT_EQ(page->GetCurrentNode(), page->GetProject().GetRoot());
    Tool(MainFrame::ToolRun);
    auto& scheduler = main->taskScheduler->GetScheduler();
    ASSERT_EQ(scheduler.GetEntryCount(), 3u);
    ASSERT_NO_FATAL_FAILURE(WaitForTheFirstDescent());

    ASSERT_NO_FATAL_FAILURE(ClickEmergencyStop());
    ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0 && !boxes.texts.empty(); }, 120s))
        << scheduler.GetEntryCount() << " entries left";
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheFirstScanRanAndFailedWithTheStop(boxes));

    ASSERT_NO_FATAL_FAILURE(ExpectARunAfterTheStopScans(nodes[1]));
    EXPECT_EQ(boxes.texts.size(), 1u) << boxes.texts.back();
}

TEST_P(MainFrameEmergencyStopTest, AStopDuringAContinuousProjectsFirstScanEndsItsPasses)
{
    test::AnsweredMessageBoxes boxes;
    test::UserChoiceScript user({1}); // "Cancel" at the stop's alarm
    arm->HoldTheFirstMove();
    page->GetTree()->SelectItem(page->GetTree()->GetRootItem());
    Tool(MainFrame::ToolContinuous);
    ASSERT_TRUE(page->IsContinuousProject());
    auto& scheduler = main->taskScheduler->GetScheduler();
    ASSERT_NO_FATAL_FAILURE(WaitForTheFirstDescent());

    ASSERT_NO_FATAL_FAILURE(ClickEmergencyStop());
    EXPECT_FALSE(page->IsContinuousProject()) << "the project still runs pass after pass";
    EXPECT_FALSE(main->AnyContinuousRun());
    ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0 && !boxes.texts.empty(); }, 120s))
        << scheduler.GetEntryCount() << " entries left";
    // The queue emptied with the run ended: no pass follows, however long
    // the beats go on.
    int beats = 0;
    Beat([&] { return ++beats > 20; });
    EXPECT_EQ(scheduler.GetEntryCount(), 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheFirstScanRanAndFailedWithTheStop(boxes));

    ASSERT_NO_FATAL_FAILURE(ExpectARunAfterTheStopScans(nodes[0]));
    EXPECT_FALSE(page->IsContinuousProject());
    EXPECT_EQ(nodes[2]->GetEntries().size(), 1u) << "a pass began with the run after the stop";
}

// While a scan moves the arm, a window of the program comes up in front of
// the main window and holds its input: the failure box of the scan before
// it, a file chooser, a box of the toolbar's. A stop in view takes the first
// click, and the scan ends with the stop.
TEST_P(MainFrameEmergencyStopTest, AStopInViewTakesTheFirstClickWhateverWindowHoldsTheInputWhileAScanMoves)
{
    test::UserChoiceScript user({1}); // "Cancel" at the stop's alarm
    // The project's file dialogs as the application shows them.
    WxProjectUi projectUi([this]() -> wxWindow* { return main; });
    SetProjectUi(&projectUi);
    struct Uninstall
    {
        ~Uninstall() { SetProjectUi(nullptr); }
    } uninstall;
    const auto fileChooser = [](wxDialog& dialog) { return dynamic_cast<wxFileDialog*>(&dialog) != nullptr; };
    const struct
    {
        const char* name;
        // Brings the window up while the scan of nodes[1] moves; none: the
        // failure of nodes[0], queued before it, does.
        std::function<void()> open;
        std::function<bool(wxDialog&)> window;
    } cases[] = {
        {"failure_box", {}, test::IsMessageBox},
        {"save_as_chooser", [&] { files->SaveProject(page, true); }, fileChooser},
        {"open_chooser", [&] { files->OpenProject(""); }, fileChooser},
        {"select_a_node_box",
         [&] {
             page->GetTree()->Unselect();
             ASSERT_EQ(page->GetCurrentNode(), nullptr);
             Tool(MainFrame::ToolRun);
         },
         test::IsMessageBox},
    };
    auto& scheduler = main->taskScheduler->GetScheduler();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        arm->HoldTheFirstMove();
        bool shown = false;
        test::ModalWindows windows(
            [&](wxDialog& dialog) {
                if (shown || !c.window(dialog))
                    return false;
                return shown = true;
            },
            [&](wxDialog& dialog) {
                EXPECT_TRUE(Beat([&] { return arm->FirstMoveUnderWay(); }, 60s)) << "the arm did not move";
                // No stop of its own here: the main window's comes over it.
                EXPECT_TRUE(PumpUntil([&] { return main->emergencyStopWindow->IsShownOnScreen(); }));
                ExpectEveryStopInViewTakesItsClick(log, [&] { return arm->StopReachedTheArm(); }, c.name);
                test::EndShownDialog(dialog, wxID_CANCEL);
            });
        if (!c.open)
        {
            // The first scan's analyzer is gone by the time it would scan:
            // it fails, and the second moves the arm under its box.
            const auto gone = std::make_shared<NullAnalyzer>(7);
            ASSERT_TRUE(DeviceRegistry::Register(gone));
            const std::string goneKey = DeviceRegistry::MakeKey(gone->manufacturer, gone->serial);
            nodes[0]->analyzerKey = goneKey;
            page->GetTree()->SelectItem(page->GetTree()->GetRootItem());
            // Held until it is gone, whatever the scheduler's thread does.
            scheduler.SetHold(true);
            Tool(MainFrame::ToolRun);
            DeviceRegistry::Remove(goneKey);
            nodes[0]->analyzerKey = bench.analyzerKey;
            ASSERT_EQ(scheduler.GetEntryCount(), 3u);
            scheduler.SetHold(false);
        }
        else
        {
            ASSERT_TRUE(page->RunNode(nodes[1], false));
            ASSERT_TRUE(Beat([&] { return arm->FirstMoveUnderWay(); }, 60s)) << "the scan never moved";
            ASSERT_NO_FATAL_FAILURE(c.open());
        }
        // The scan the stop ended says so once the queue is empty.
        const auto told = [&] {
            return std::find(windows.texts.begin(), windows.texts.end(), "Emergency stop was activated.") !=
                   windows.texts.end();
        };
        ASSERT_TRUE(Beat([&] { return windows.worked == 1 && scheduler.GetEntryCount() == 0 && told(); }, 120s))
            << scheduler.GetEntryCount() << " entries left, " << windows.worked << " windows worked, told: "
            << fmt::format("{}", fmt::join(windows.texts, " | "));
        EXPECT_EQ(arm->ConnectedOrMovedAfterTheStop(), std::vector<std::string>{});
        ASSERT_TRUE(PumpUntil([&] { return !main->emergencyStopWindow->IsShown(); }))
            << "the stop's own window stayed up with nothing in front of the main window";
        EXPECT_TRUE(main->emergencyStopPanel->GetButton().TakesInput());
        ASSERT_NO_FATAL_FAILURE(arm->Recover());
    }
}

INSTANTIATE_TEST_SUITE_P(Arms, MainFrameEmergencyStopTest, ::testing::Values("E6", "Magician"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace qel::stop_runs_test
