// The alarm question of an arm, raised by a scan of a real main frame on the
// E6 simulator, as the user meets it under a window manager that answers
// frame-extent requests as real ones do. The question opened at the screen's
// corner, its "Clear Errors" over the toolbar's New, Open and Save and its
// "Cancel" over Run, from the second question on, and laid out at first at
// two pixels by one, its text empty: a click meant for Save answered "Clear
// Errors", and the refused move went out again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/treectrl.h>

#include "App/EndToEnd/SimulatedBench.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "App/Project/RecentProjects.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/ArmQuestionUser.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Dialogs/MainFrameWindowTest.h"
#include "GUI/Dialogs/MainMenuBar.h"
#include "GUI/Project/ProjectFiles.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/RavelinApp/UserChoiceHook.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "support/AtSourceRoot.h"
#include "support/BoxOnScreen.h"
#include "support/DarkTheme.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/FrameExtentsWindowManager.h"
#include "support/QelContextScope.h"
#include "support/ScreenClicks.h"
#include "support/TempDir.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

class MainFrameArmQuestionTest : public test::MainFrameWindowTest
{
protected:
    void SetUp() override
    {
        test::MainFrameWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DobotMagicianE6Timings timings;
        timings.presetPause = 0ms;
        timings.settlePoll = 1ms;
        arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
        ASSERT_TRUE(DeviceRegistry::Register(arm));
        armKey = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
        // As the device loader says once it has registered the arm.
        EmergencyStop::SetOffered(true);

        ProjectPanel::SetRefreshPendingQuery([] { return false; });
        ProjectPanel::SetPropertiesRunner(
            [](ProjectPanel&, const std::shared_ptr<Node>&, std::string_view, bool) { return wxID_OK; });
        // As the application shows its main window.
        main = new MainFrame;
        wxTheApp->SetTopWindow(main);
        main->Show();
        main->SetMenuBar(new MainMenuBar({}, {}));
        files = std::make_unique<ProjectFiles>(*main, recent);
        main->projectActions.newProject = [this]() -> ProjectPage* { return files->NewProject(); };
        main->projectActions.saveProject = [this](ProjectPage*) { ++saves; };
        main->ShowEmergencyStop(true);
        page = files->NewProject();
        ASSERT_NE(page, nullptr);
        node = std::make_shared<SpatialNode>();
        node->SetName("board");
        page->AddChildNode(page->GetProject().GetRoot(), node);
        node->scannerKey = armKey;
        node->analyzerKey = bench.analyzerKey;
        auto cells = std::make_unique<DobotMagicianE6Parameters>();
        cells->orientation = {0, 1, 0, 0}; // the probe points down
        cells->heights.Resize(77, 77, DobotMagicianE6Parameters::NoHeight);
        for (const auto& [column, row] : {std::pair{38, 38}, {39, 38}, {38, 39}, {39, 39}})
            cells->heights.At(column, row) = 100;
        node->scannerParameters = std::move(cells);
        node->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
        ASSERT_TRUE(PumpUntil([&] { return test::ShownArea(*main).has_value(); }));

        ASSERT_TRUE(questions.Start([](const std::function<bool()>& done) { return PumpUntil(done, 60s); }));
    }

    void TearDown() override
    {
        test::MainFrameWindowTest::TearDown();
        wxTheApp->SetTopWindow(nullptr);
        EmergencyStop::SetOffered(false);
        if (!armKey.empty())
            DeviceRegistry::Remove(armKey);
        EXPECT_TRUE(questions.Stop([](const std::function<bool()>& done) { return PumpUntil(done); }));
    }

    std::size_t Count(std::string_view prefix) const
    {
        const auto commands = sim.dashboard.Commands();
        return static_cast<std::size_t>(std::count_if(
            commands.begin(), commands.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
    }

    // Runs the node with the Run tool, and waits until the queue is empty.
    void RunToItsEnd()
    {
        page->GetTree()->SelectItem(page->GetTree()->GetRootItem());
        ASSERT_TRUE(page->RunNode(node, false));
        auto& scheduler = main->taskScheduler->GetScheduler();
        ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 120s)) << "the scan did not end";
    }

    std::vector<std::int32_t> Answers() const { return questions.Answers(); }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::SimulatedBench bench;
    test::QelContextScope context;
    test::DobotE6ArmSimulator sim;
    std::shared_ptr<DobotMagicianE6> arm;
    std::string armKey;
    RecentProjects recent{folder.Path() + "/recent"};
    std::unique_ptr<ProjectFiles> files;
    ProjectPanel* page = nullptr;
    std::shared_ptr<SpatialNode> node;
    test::ArmQuestionsShown questions;
    int saves = 0;
};

// EMERGENCY STOP ends the first scan, and the user answers its alarm with
// "Cancel". Run again, the controller refuses the first move, and again, and
// again: each question opens centred over the main window, whole, and a click
// at the toolbar's Save right after it appears answers nothing; the user's
// "Cancel" ends the scan without sending the move again.
TEST_F(MainFrameArmQuestionTest, TheScansAlarmQuestionOpensCentredOverTheMainWindowWholeAndTakesNoStrayClick)
{
    test::UserAtTheArmsQuestions user(*main, [](const std::function<bool()>& done) { return PumpUntil(done); });
    user.owner = main;
    user.answer = 1; // "Cancel"
    sim.HangNextMove();
    page->GetTree()->SelectItem(page->GetTree()->GetRootItem());
    ASSERT_TRUE(page->RunNode(node, false));
    ASSERT_TRUE(Beat([&] { return arm->GetRobotMode() == 7 && Count("MovJ(pose=") == 1; }, 60s))
        << "the scan never moved";
    EXPECT_TRUE(test::ClickOnScreen(main->emergencyStopPanel->GetButton(),
                                    [](const std::function<bool()>& done) { return PumpUntil(done); }));
    auto& scheduler = main->taskScheduler->GetScheduler();
    ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 120s)) << "the stopped scan did not end";
    ASSERT_EQ(Count("EmergencyStop(1)"), 1u) << "the stop never reached the arm";
    const std::size_t questionsAtTheStop = Answers().size();

    const struct
    {
        const char* name;
        bool dark;
    } passes[] = {{"run 2", false}, {"run 3", false}, {"run 4, dark", true}};
    for (const auto& pass : passes)
    {
        SCOPED_TRACE(pass.name);
        std::optional<test::DarkTheme> dark;
        if (pass.dark)
            dark.emplace();
        user.picture = std::string("scan_question") + (pass.dark ? "_dark" : "");
        sim.Rest(5, {330, 0, 150, 180, 0, 0});
        sim.dashboard.On("MovJ", test::DashboardReply::Error(-1), 1);
        const std::size_t sent = sim.dashboard.Commands().size();
        const std::size_t asked = Answers().size();
        ASSERT_NO_FATAL_FAILURE(RunToItsEnd());
        EXPECT_EQ(Answers().size(), asked + 1) << "the refused move asked no question";
        // The scan ends without clearing the alarm and without the refused
        // move (its way home is another).
        const auto commands = sim.dashboard.Commands();
        const std::vector<std::string> run(commands.begin() + static_cast<std::ptrdiff_t>(sent), commands.end());
        const auto refused =
            std::find_if(run.begin(), run.end(), [](const std::string& c) { return c.starts_with("MovJ("); });
        ASSERT_NE(refused, run.end()) << "the run sent no move";
        EXPECT_EQ(std::count(run.begin(), run.end(), *refused), 1) << *refused << " went out again";
        EXPECT_EQ(std::count_if(run.begin(), run.end(),
                                [](const std::string& c) { return c.starts_with("ClearError("); }),
                  0);
    }
    EXPECT_EQ(Answers(), std::vector<std::int32_t>(questionsAtTheStop + 3, 1));
    EXPECT_EQ(user.misplaced, std::vector<std::string>{});
    EXPECT_EQ(saves, 0) << "the click meant for Save saved";
}

} // namespace
} // namespace qel
