// The main frame's toolbar and its close, on a real frame with project pages
// on the simulated devices: pause and resume with the queue held, stop, run
// on the highlighted item, the six node tools, a close that the user cancels
// for one of two modified projects, a continuous project under a new node's
// properties and under the close questions, Stop and the task column through
// a continuous run, and the scan view's options column under real pointer
// input.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/bookctrl.h>
#include <wx/combobox.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/slider.h>
#include <wx/scrolwin.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include "App/Devices/DeviceLoader.h"
#include "App/EndToEnd/SimulatedBench.h"
#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/IAnalyzerNode.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Node/TaskNode.h"
#include "App/Project/NodeMenuRules.h"
#include "App/Project/Project.h"
#include "App/Project/ProjectUi.h"
#include "App/Project/RecentProjects.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Dialogs/MainFrameWindowTest.h"
#include "GUI/Project/ProjectFiles.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Project/ProjectsNotebook.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/NodePropertiesScannerPanel.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/Robot/DobotE6SetPlaneDialog.h"
#include "GUI/Robot/DobotMagicianE6ControlPanel.h"
#include "GUI/Robot/RobotPanelTestSupport.h"
#include "GUI/StandardNodePropertiesPages.h"
#include "GUI/StandardPagesTestSupport.h"
#include "GUI/RavelinApp/CloseQuestions.h"
#include "GUI/RavelinApp/DeviceRefresh.h"
#include "GUI/RavelinApp/RavelinApp.h"
#include "GUI/RavelinApp/WxProjectUi.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "RVL/App/Task/Task.h"
#include "GUI/Dialogs/MainMenuBar.h"
#include "GUI/Views/OptionsColumnLayout.h"
#include "GUI/Views/ScanViewWindow.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "support/AtSourceRoot.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/LogCapture.h"
#include "support/QelContextScope.h"
#include "support/SavePicture.h"
#include "support/ScreenClicks.h"
#include "support/TempDir.h"
#include "support/XButtons.h"
#include "support/XScreenGrab.h"
#include "support/WorkedModalDialogs.h"

#include <X11/extensions/XTest.h>

namespace qel {
namespace {

using namespace std::chrono_literals;

// A task that steps until it is cancelled.
class EndlessTask : public Task
{
public:
    bool LockResources() override { return true; }
    bool ReleaseResources() override { return true; }
    bool Step() override
    {
        SetProgress(0.5f);
        std::this_thread::sleep_for(5ms);
        return true;
    }
    void SaveState() override {}
    void RestoreState() override {}
    std::vector<std::shared_ptr<LegacyDevice>> GetDevices() override { return {}; }
    std::vector<std::shared_ptr<IScanData>> GetScanData() override { return {}; }
};

// The save questions answered in turn, file names from the test.
class ScriptedProjectUi final : public ProjectUi
{
public:
    ScriptedProjectUi() { SetProjectUi(this); }
    ~ScriptedProjectUi() override { SetProjectUi(nullptr); }

    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override { messages.emplace_back(text); }
    SaveChangesAnswer AskSaveChanges(std::string_view question, std::string_view caption) override
    {
        questions.push_back(std::string(caption) + ": " + std::string(question));
        if (answers.empty())
            return SaveChangesAnswer::Cancel;
        const SaveChangesAnswer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::optional<std::string> AskSaveFileName(std::string_view, std::string_view, std::string_view) override
    {
        return fileName;
    }

    std::vector<SaveChangesAnswer> answers;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    std::optional<std::string> fileName;
};

// The toolkit's message boxes, each left up for a while as a user reading
// it would, then answered OK; any other dialog is cancelled. Under a real
// box the program goes on: its timers beat and the scheduler's counts
// arrive, so whatever starts under a box starts here too. `shown` runs as
// each box comes up.
class ReadMessageBoxes : public wxModalDialogHook
{
public:
    ReadMessageBoxes(std::chrono::milliseconds reading, std::function<void(const std::string&)> shown)
        : m_reading(reading), m_shown(std::move(shown))
    {
        Register();
    }
    ~ReadMessageBoxes() override { Unregister(); }

    // From now on the boxes are answered at once.
    void StopReading() { m_reading = std::chrono::milliseconds(0); }

    std::vector<std::string> texts;

protected:
    int Enter(wxDialog* dialog) override
    {
        // Any other dialog is told by its title and closed: one left up
        // would hold the test for ever.
        auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        texts.emplace_back(box ? box->GetMessage().utf8_string() : "(dialog) " + dialog->GetTitle().utf8_string());
        if (m_shown)
            m_shown(texts.back());
        if (box == nullptr)
            return wxID_CANCEL;
        // Past a few boxes the test has failed: the rest are answered at
        // once, which keeps it short.
        if (m_reading.count() == 0 || texts.size() > 3)
            return wxID_OK;
        // The box's own loop: events and timers, not a yield, which the
        // toolkit does not allow inside another.
        wxGUIEventLoop loop;
        wxTimer read;
        read.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
        read.StartOnce(static_cast<int>(m_reading.count()));
        loop.Run();
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

private:
    std::chrono::milliseconds m_reading;
    std::function<void(const std::string&)> m_shown;
};

// Message boxes shown by the frame, answered OK at once.
class MessageBoxes : public wxModalDialogHook
{
public:
    MessageBoxes() { Register(); }
    ~MessageBoxes() override { Unregister(); }

    std::vector<std::string> texts;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
            texts.emplace_back(box->GetMessage().utf8_string());
        else
            texts.emplace_back("(dialog) " + dialog->GetTitle().utf8_string());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// Each modal dialog kept up, in a loop of its own, as a user keeps it until
// he answers: the program goes on under it. `answer` is asked as the dialog
// comes up and then at every beat of its loop, and gives wxID_NONE until it
// answers.
class DialogsKeptUp : public wxModalDialogHook
{
public:
    explicit DialogsKeptUp(std::function<int(wxDialog&)> answer) : m_answer(std::move(answer)) { Register(); }
    ~DialogsKeptUp() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        int answer = m_answer(*dialog);
        if (answer != wxID_NONE)
            return answer;
        wxGUIEventLoop loop;
        wxTimer beat;
        beat.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            answer = m_answer(*dialog);
            if (answer != wxID_NONE)
                loop.Exit();
        });
        beat.Start(50);
        loop.Run();
        return answer;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog&)> m_answer;
};

class MainFrameTest : public test::MainFrameWindowTest
{
protected:
    void SetUp() override
    {
        test::MainFrameWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ProjectPanel::SetRefreshPendingQuery([] { return false; });
        ProjectPanel::SetPropertiesRunner(
            [this](ProjectPanel&, const std::shared_ptr<Node>& node, std::string_view, bool) {
                propertiesFor.push_back(node);
                return wxID_OK;
            });
        main = new MainFrame;
        main->Show();
        files = std::make_unique<ProjectFiles>(*main, recent);
        main->projectActions.newProject = [this]() -> ProjectPage* { return files->NewProject(); };
        Pump();
    }

    // Puts the X server's pointer in the middle of the tool's button as GTK
    // lays it out.
    void PointAtTool(int id)
    {
        const wxRect button = ToolOnScreen(id);
        ASSERT_FALSE(button.IsEmpty()) << "tool " << id << " is not on the toolbar";
        const wxPoint at(button.x + button.width / 2, button.y + button.height / 2);
        wxUIActionSimulator input;
        ASSERT_TRUE(input.MouseMove(at));
        ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == at; }, 30s)) << "the pointer did not arrive";
    }

    // A real click on the toolbar's tool, through the X server, as the user
    // makes it: one click, which the tool must take (a greyed tool takes
    // none, and the click is lost).
    void ClickTool(int id)
    {
        ASSERT_NO_FATAL_FAILURE(PointAtTool(id));
        int clicks = 0;
        const auto hear = [&](wxCommandEvent& event) {
            event.Skip();
            ++clicks;
        };
        main->toolbar->Bind(wxEVT_TOOL, hear, id);
        const bool sent = test::SendClick();
        const bool taken = sent && PumpUntil([&] { return clicks > 0; }, 120s);
        main->toolbar->Unbind(wxEVT_TOOL, hear, id);
        ASSERT_TRUE(sent) << "the X server refused the click";
        ASSERT_TRUE(taken) << "tool " << id << " did not take the click";
    }

    // The tool's button on the screen; empty when GTK does not show it. The
    // toolkit's toolbar cannot tell where a tool lies; GTK's toolbar holds
    // the tools and separators in the toolbar's order.
    wxRect ToolOnScreen(int id) const
    {
        using Widget = void*;
        struct Allocation
        {
            int x, y, width, height;
        };
        const auto call = [](const char* name) { return ::dlsym(RTLD_DEFAULT, name); };
        const auto toolbarType = reinterpret_cast<unsigned long (*)()>(call("gtk_toolbar_get_type"));
        const auto isA = reinterpret_cast<int (*)(void*, unsigned long)>(call("g_type_check_instance_is_a"));
        const auto binChild = reinterpret_cast<Widget (*)(Widget)>(call("gtk_bin_get_child"));
        const auto nthItem = reinterpret_cast<Widget (*)(Widget, int)>(call("gtk_toolbar_get_nth_item"));
        const auto allocation = reinterpret_cast<void (*)(Widget, Allocation*)>(call("gtk_widget_get_allocation"));
        const auto window = reinterpret_cast<void* (*)(Widget)>(call("gtk_widget_get_window"));
        const auto origin = reinterpret_cast<int (*)(void*, int*, int*)>(call("gdk_window_get_origin"));
        if (!toolbarType || !isA || !binChild || !nthItem || !allocation || !window || !origin)
            return wxRect();
        Widget toolbar = main->toolbar->GetHandle();
        // The toolbar may sit in a box of the toolkit's own.
        for (int depth = 0; toolbar != nullptr && !isA(toolbar, toolbarType()) && depth < 4; ++depth)
            toolbar = isA(toolbar, reinterpret_cast<unsigned long (*)()>(call("gtk_bin_get_type"))())
                          ? binChild(toolbar)
                          : nullptr;
        const int position = main->toolbar->GetToolPos(id);
        if (toolbar == nullptr || position == wxNOT_FOUND)
            return wxRect();
        Widget item = nthItem(toolbar, position);
        void* drawnIn = item ? window(item) : nullptr;
        if (drawnIn == nullptr)
            return wxRect();
        Allocation area{};
        allocation(item, &area);
        int x = 0;
        int y = 0;
        origin(drawnIn, &x, &y);
        return wxRect(x + area.x, y + area.y, area.width, area.height);
    }

    // A real click of the X server's pointer on the node's item.
    void ClickNodeItem(ProjectPanel& page, const std::shared_ptr<Node>& node, int button)
    {
        wxTreeCtrl* tree = page.GetTree();
        const wxTreeItemId item(reinterpret_cast<void*>(node->GetTreeItem()));
        tree->EnsureVisible(item);
        Pump();
        wxRect rect;
        ASSERT_TRUE(tree->GetBoundingRect(item, rect, true)) << node->GetName();
        const wxPoint at = tree->ClientToScreen(rect.GetPosition() + rect.GetSize() / 2);
        wxUIActionSimulator input;
        ASSERT_TRUE(input.MouseMove(at));
        ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == at; }, 30s)) << "the pointer did not arrive";
        ASSERT_TRUE(input.MouseClick(button)) << "the X server refused the click";
    }

    // Chooses the node the way the user does: a real click on its item.
    void ClickNode(ProjectPanel& page, const std::shared_ptr<Node>& node)
    {
        ASSERT_NO_FATAL_FAILURE(ClickNodeItem(page, node, wxMOUSE_BTN_LEFT));
        ASSERT_TRUE(PumpUntil([&] { return page.GetCurrentNode() == node; }, 30s))
            << "the click did not choose " << node->GetName();
    }

    // Right-clicks the node's item and picks `item` from the node menu that
    // pops up.
    void PickFromNodeMenu(ProjectPanel& page, const std::shared_ptr<Node>& node, int item)
    {
        int popped = 0;
        PickFromMenus(item, &popped);
        ASSERT_NO_FATAL_FAILURE(ClickNodeItem(page, node, wxMOUSE_BTN_RIGHT));
        ASSERT_TRUE(PumpUntil([&] { return popped > 0; }, 30s)) << "no node menu popped up";
        ProjectPanel::SetMenuPopup({});
    }

    // Closes the page's tab as its close button does; its project is saved
    // or unchanged, so nothing is asked.
    void CloseTab(ProjectPanel& page)
    {
        ASSERT_FALSE(page.GetProject().modified);
        wxAuiNotebookEvent close(wxEVT_AUINOTEBOOK_PAGE_CLOSE, main->projectsNotebook->GetId());
        close.SetSelection(main->projectsNotebook->GetPageIndex(&page));
        close.SetEventObject(main->projectsNotebook);
        main->projectsNotebook->GetEventHandler()->ProcessEvent(close);
        ASSERT_TRUE(close.IsAllowed());
        main->projectsNotebook->DeletePage(main->projectsNotebook->GetPageIndex(&page));
        Pump();
    }

    // A new project whose one spatial node scans two cells of the simulated
    // board, run continuously from its root with real clicks, as the user
    // starts it.
    void StartContinuousProject(ProjectPanel*& page, std::shared_ptr<TaskNode>& node)
    {
        page = files->NewProject();
        ASSERT_NE(page, nullptr);
        node = NewScanNode(MainFrame::ToolSpatial, {{3, 5}, {4, 5}});
        ASSERT_NE(node, nullptr);
        ASSERT_NO_FATAL_FAILURE(ClickNode(*page, page->GetProject().GetRoot()));
        ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolContinuous));
        ASSERT_TRUE(page->IsContinuousProject());
    }

    // The running node is chosen in its project's tree, as the application
    // has it: a run of the project's passes moves the choice to its node.
    void ShowRunningNodes()
    {
        main->taskScheduler->onNodeRunning = [](const std::shared_ptr<Node>& node, bool running) {
            Project* project = node ? node->GetProject() : nullptr;
            if (IProjectPanel* panel = project ? project->GetPanel() : nullptr)
                panel->ShowNodeRunning(node, running);
        };
    }

    // Beats for `span` whatever happens.
    void BeatFor(std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        Beat([&] { return std::chrono::steady_clock::now() > end; }, span + 60s);
    }

    // A spectral node made with its tool on the page in front, whose runs
    // fail at once: its positioner's pattern stays as it came, "None",
    // nothing to scan. Empty when the tool made none.
    std::shared_ptr<TaskNode> NewFailingNode(ProjectPanel& page)
    {
        Tool(MainFrame::ToolSpectral);
        auto node = std::dynamic_pointer_cast<TaskNode>(page.GetCurrentNode());
        auto* analyzer = dynamic_cast<IAnalyzerNode*>(node.get());
        if (analyzer == nullptr)
            return nullptr;
        // The analyzer's settings as its properties page leaves them.
        analyzer->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
        return node;
    }

    // However the test ends, what is left is stopped and the frame closed
    // while `boxes` lives, answering what shows meanwhile: a box nobody
    // answers would hold the test for ever, and a failed run's box may come
    // late on a starved CPU.
    auto StopAtEnd(ReadMessageBoxes& boxes)
    {
        const auto stop = [this](ReadMessageBoxes* reader) {
            reader->StopReading();
            Tool(MainFrame::ToolStop);
            Beat([&] { return main->taskScheduler->GetScheduler().GetEntryCount() == 0; }, 60s);
            BeatFor(1s);
            CloseFrame();
        };
        return std::unique_ptr<ReadMessageBoxes, decltype(stop)>(&boxes, stop);
    }

    std::shared_ptr<TaskScheduler::Entry> Queue(std::string_view name)
    {
        return main->taskScheduler->AddTask(std::make_unique<EndlessTask>(), nullptr, nullptr, name,
                                            static_cast<TaskScheduler::Priority>(0));
    }

    // What the screen shows of the frame, as <name>.png in the folder named
    // by RVL_SAVE_PICTURES; read from the X server, so that the OpenGL views
    // show what they swapped to the screen.
    void SaveScreenshot(const std::string& name)
    {
        if (const char* folder = std::getenv("RVL_SAVE_PICTURES"); folder == nullptr || *folder == '\0')
            return;
        ::Display* x = XOpenDisplay(nullptr);
        if (x == nullptr)
            return;
        main->Raise();
        main->Refresh();
        // The toolkit draws what a change of size uncovers in its own time:
        // the same picture several grabs in a row.
        const wxRect rect = main->GetScreenRect();
        std::optional<Image> last;
        int same = 0;
        PumpUntil(
            [&] {
                Image now = test::GrabScreenArea(x, rect.x, rect.y, rect.width, rect.height);
                same = last && std::equal(now.GetData(), now.GetData() + now.GetByteSize(), last->GetData()) ? same + 1
                                                                                                            : 0;
                last = std::move(now);
                return same >= 5;
            },
            10s);
        test::SavePictureIfAsked("RVL_SAVE_PICTURES", *last, name);
        XCloseDisplay(x);
    }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::SimulatedBench bench;
    ScriptedProjectUi ui;
    RecentProjects recent{folder.Path() + "/recent"};
    std::unique_ptr<ProjectFiles> files;
    std::vector<std::shared_ptr<Node>> propertiesFor;
};

TEST_F(MainFrameTest, PauseHoldsTheQueueResumeRunsTheSameEntryAndStopEmptiesIt)
{
    auto& scheduler = main->taskScheduler->GetScheduler();
    auto first = Queue("first");
    auto second = Queue("second");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(Beat([&] { return first->GetState() == TaskScheduler::Running; }));

    Tool(MainFrame::ToolPause);
    EXPECT_TRUE(scheduler.IsHeld());
    ASSERT_TRUE(Beat([&] { return first->GetState() == TaskScheduler::Paused; }));
    // Held: the next entry does not start while the first is paused.
    const auto settle = std::chrono::steady_clock::now() + 200ms;
    Beat([&] { return std::chrono::steady_clock::now() > settle; });
    EXPECT_NE(second->GetState(), TaskScheduler::Running);
    EXPECT_EQ(scheduler.GetActiveEntry(), first);

    // Pause again resumes the same entry; the scheduler lifts the hold once
    // that entry runs again.
    Tool(MainFrame::ToolPause);
    ASSERT_TRUE(Beat([&] { return first->GetState() == TaskScheduler::Running; }));
    EXPECT_EQ(scheduler.GetActiveEntry(), first);
    EXPECT_TRUE(Beat([&] { return !scheduler.IsHeld(); }));

    Tool(MainFrame::ToolStop);
    EXPECT_FALSE(scheduler.IsHeld());
    EXPECT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }));
}

TEST_F(MainFrameTest, StopWithAnEmptyQueueOnlyClearsTheHold)
{
    auto& scheduler = main->taskScheduler->GetScheduler();
    scheduler.SetHold(true);
    Tool(MainFrame::ToolStop);
    EXPECT_FALSE(scheduler.IsHeld());
    EXPECT_EQ(scheduler.GetEntryCount(), 0u);
    // Pause with nothing active does nothing.
    Tool(MainFrame::ToolPause);
    EXPECT_FALSE(scheduler.IsHeld());
}

// The tree highlights a new or reopened project's root by itself, and tells
// nobody: Run and Continuous, enabled for it, answered "Select a node to
// run.", and a click on the highlighted root sent nothing either. On every
// path that leaves an item highlighted the tools act on that item: Run runs
// each of the project's top-level scan nodes once and Continuous sets its
// passes going. Only with nothing highlighted do they ask for a node, and
// without a page they do nothing.
TEST_F(MainFrameTest, RunAndContinuousActOnTheHighlightedItemAndAskForANodeOnlyWhenNoneIs)
{
    MessageBoxes boxes;
    Tool(MainFrame::ToolRun);
    Tool(MainFrame::ToolContinuous);
    EXPECT_TRUE(boxes.texts.empty()) << "no page, no question";
    EXPECT_EQ(main->taskScheduler->GetScheduler().GetEntryCount(), 0u);

    // A project with one spatial node on the simulated devices, saved as
    // the program saves one; no node of this frame has been chosen yet.
    const std::string saved = folder.Path() + "/board.rvl";
    {
        Project project;
        auto node = bench.AddNode<SpatialNode>(project, "Board scan");
        ASSERT_TRUE(SetScanCells(*node, {{3, 5}, {4, 5}}));
        ui.fileName = saved;
        ASSERT_TRUE(project.SaveAs());
    }
    const auto open = [&] {
        files->OpenProject(saved);
        return dynamic_cast<ProjectPanel*>(main->GetCurrentProjectPage());
    };
    const auto chosenByToolkit = [](ProjectPanel&) {};

    const struct
    {
        const char* path;
        // Leaves the page that the tools act on in front.
        std::function<ProjectPanel*()> make;
        std::function<void(ProjectPanel&)> then;
        // The project's top-level scan nodes.
        std::size_t scanNodes;
    } cases[] = {
        {"a new project, nothing but its root", [&] { return files->NewProject(); }, chosenByToolkit, 0},
        {"a saved project reopened", open, chosenByToolkit, 1},
        {"a reopened project whose highlighted root the user clicks", open,
         [&](ProjectPanel& page) {
             int clicks = 0;
             const auto hear = [&](wxMouseEvent& event) {
                 event.Skip();
                 ++clicks;
             };
             page.GetTree()->Bind(wxEVT_LEFT_UP, hear);
             ClickNodeItem(page, page.GetProject().GetRoot(), wxMOUSE_BTN_LEFT);
             EXPECT_TRUE(PumpUntil([&] { return clicks > 0; }, 30s)) << "the click did not arrive";
             page.GetTree()->Unbind(wxEVT_LEFT_UP, hear);
         },
         1},
        {"a reopened project in front again once a newer tab is closed", open,
         [&](ProjectPanel&) {
             ProjectPanel* newer = files->NewProject();
             ASSERT_NE(newer, nullptr);
             ASSERT_NO_FATAL_FAILURE(CloseTab(*newer));
         },
         1},
        {"a reopened project whose chosen node the user removes", open,
         [&](ProjectPanel& page) {
             const auto node = page.GetProject().GetRoot()->GetChildren().front();
             ASSERT_NO_FATAL_FAILURE(ClickNode(page, node));
             ASSERT_NO_FATAL_FAILURE(PickFromNodeMenu(page, node, NodeMenuRemove));
             ASSERT_EQ(page.GetProject().GetRoot()->GetChildCount(), 0u);
         },
         0},
    };
    auto& scheduler = main->taskScheduler->GetScheduler();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        boxes.texts.clear();
        ProjectPanel* made = c.make();
        ASSERT_NE(made, nullptr);
        Pump();
        ASSERT_NO_FATAL_FAILURE(c.then(*made));
        Pump();
        auto* page = dynamic_cast<ProjectPanel*>(main->GetCurrentProjectPage());
        ASSERT_EQ(page, made) << "another page is in front";
        const auto root = page->GetProject().GetRoot();
        std::vector<std::shared_ptr<Node>> scanNodes;
        for (const auto& child : root->GetChildren())
            if (std::dynamic_pointer_cast<TaskNode>(child))
                scanNodes.push_back(child);
        ASSERT_EQ(scanNodes.size(), c.scanNodes);

        wxTreeCtrl* tree = page->GetTree();
        ASSERT_TRUE(tree->GetSelection().IsOk()) << "the tree highlights no item";
        EXPECT_EQ(page->GetNodeFromItem(tree->GetSelection()), root) << "the tree highlights another item";
        EXPECT_EQ(page->GetCurrentNode(), root) << "the highlighted root is not the chosen node";
        // Chosen as a click chooses: the Run tool speaks of the selection
        // from the first case on.
        EXPECT_EQ(main->runTool->GetShortHelp(), "Run selected project or node once");
        ASSERT_TRUE(Beat([&] { return main->runTool->IsEnabled(); })) << "Run stays disabled";

        const auto runs = [&] {
            std::size_t count = 0;
            for (const auto& node : scanNodes)
                count += std::dynamic_pointer_cast<TaskNode>(node)->GetEntries().size();
            return count;
        };
        Tool(MainFrame::ToolRun);
        EXPECT_EQ(runs(), scanNodes.size()) << "Run did not run the project's scan nodes once each";
        Tool(MainFrame::ToolStop);
        ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 120s));
        Tool(MainFrame::ToolContinuous);
        EXPECT_EQ(page->IsContinuousProject(), !scanNodes.empty()) << "Continuous did not set the passes going";
        Tool(MainFrame::ToolStop);
        ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 120s));
        EXPECT_TRUE(boxes.texts.empty()) << ::testing::PrintToString(boxes.texts);

        // With nothing highlighted, until the tree highlights an item again
        // in its idle time, nothing is chosen and the tools ask for a node.
        tree->Unselect();
        EXPECT_EQ(page->GetCurrentNode(), nullptr);
        Tool(MainFrame::ToolRun);
        Tool(MainFrame::ToolContinuous);
        EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Select a node to run.", "Select a node to run."}));
        EXPECT_EQ(scheduler.GetEntryCount(), 0u);
        ASSERT_TRUE(PumpUntil([&] { return tree->GetSelection().IsOk(); }, 30s));
        EXPECT_EQ(page->GetCurrentNode(), page->GetNodeFromItem(tree->GetSelection()));

        // The next case starts with no page: a file already open would only
        // bring its page to the front.
        page->GetProject().modified = false;
        ASSERT_NO_FATAL_FAILURE(CloseTab(*page));
        ASSERT_EQ(main->projectsNotebook->GetPageCount(), 0u);
    }
}

// With "Project" chosen the Continuous tool was greyed as "unavailable for
// selected node", whatever the project held, though it runs the project pass
// after pass. It answers for the project's top-level task nodes: enabled
// once one of them may run continuously (a node further down, which the
// project's passes never run, does not count), and pressed, it runs the
// project's passes until Stop.
TEST_F(MainFrameTest, TheContinuousToolRunsTheChosenProjectPassAfterPassUntilStop)
{
    main->SetSize(1280, 720);
    ProjectPanel* page = files->NewProject();
    ASSERT_NE(page, nullptr);
    const auto root = page->GetProject().GetRoot();
    const auto cells = [](bool interleaved) {
        auto grid = std::make_unique<LinkoraV1Parameters>();
        grid->SetCellSelected(3, 5, true);
        grid->SetCellSelected(4, 5, true);
        grid->orthogonal = interleaved;
        return grid;
    };
    const auto named = [](std::shared_ptr<Node> node, const char* name) {
        node->SetName(name);
        return node;
    };
    const auto module = named(std::make_shared<RootNode>(), "Module");
    page->AddChildNode(root, module);
    const auto deep = std::make_shared<SpatialNode>();
    page->AddChildNode(module, named(deep, "Below"));
    const auto board = std::make_shared<SpatialNode>();
    page->AddChildNode(root, named(board, "Board"));
    ASSERT_EQ(board->GetParent(), root);
    deep->scannerParameters = cells(false);
    // Interleaved on the simulated positioner, whose second pass takes the
    // user's hand: it may not run continuously.
    board->scannerParameters = cells(true);
    for (const auto& node : {deep, board})
        node->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
    ASSERT_TRUE(page->CanRunContinuously(deep));
    ASSERT_FALSE(page->CanRunContinuously(board));
    page->GetTree()->ExpandAll();
    ASSERT_NO_FATAL_FAILURE(ClickNode(*page, root));

    wxToolBarToolBase* continuous = main->continuousTool;
    const auto toolIs = [&](bool enabled, const char* help) {
        return continuous->IsEnabled() == enabled && main->toolbar->GetToolEnabled(MainFrame::ToolContinuous) == enabled &&
               continuous->GetShortHelp() == help;
    };
    EXPECT_TRUE(Beat([&] { return toolIs(false, "Continuous run unavailable for selected node"); }))
        << "no top-level node may run continuously: " << continuous->GetShortHelp();

    static_cast<LinkoraV1Parameters&>(*board->scannerParameters).orthogonal = false;
    ASSERT_TRUE(Beat([&] { return toolIs(true, "Run selected project or node continuously"); }))
        << "the single-pass top-level node may run continuously: " << continuous->GetShortHelp();
    EXPECT_EQ(continuous->GetLongHelp(), "Run the currently selected project or node repeatedly until stopped.");
    SaveScreenshot("main_frame_continuous_project");

    auto& scheduler = main->taskScheduler->GetScheduler();
    ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolContinuous));
    // The first pass and two more, each begun when the queue emptied.
    ASSERT_TRUE(Beat([&] { return board->GetEntries().size() >= 3; }, 300s))
        << board->GetEntries().size() << " passes";
    EXPECT_TRUE(page->IsContinuousProject());
    EXPECT_TRUE(deep->GetEntries().empty()) << "a node below the top level ran";

    ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolStop));
    ASSERT_TRUE(Beat([&] { return !page->IsContinuousProject() && scheduler.GetEntryCount() == 0; }, 120s))
        << "Stop did not end the project's passes";
    // The queue emptied with the project stopped: no pass follows, however
    // long the beats go on.
    const auto passes = board->GetEntries().size();
    int beats = 0;
    Beat([&] { return ++beats > 20; });
    EXPECT_EQ(board->GetEntries().size(), passes);
    EXPECT_EQ(scheduler.GetEntryCount(), 0u);
    EXPECT_TRUE(deep->GetEntries().empty());
}

// Stop cancelled every project's runs but ended the continuous run of the
// page in front only: project A, behind project B, queued its next pass as
// soon as the queue emptied, and the positioner moved again after the user
// had pressed Stop.
TEST_F(MainFrameTest, StopWithAnotherProjectInFrontEndsEveryProjectsContinuousRun)
{
    ProjectPanel* a = nullptr;
    std::shared_ptr<TaskNode> node;
    ASSERT_NO_FATAL_FAILURE(StartContinuousProject(a, node));
    // The second pass: A's passes follow one another.
    ASSERT_TRUE(Beat([&] { return node->GetEntries().size() >= 2; }, 300s)) << node->GetEntries().size() << " passes";

    ProjectPanel* b = files->NewProject();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(main->GetCurrentProjectPage(), b) << "B is not in front";
    ASSERT_TRUE(a->IsContinuousProject());
    ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolStop));
    EXPECT_FALSE(a->IsContinuousProject()) << "A is still continuous behind B";
    auto& scheduler = main->taskScheduler->GetScheduler();
    ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 120s)) << "Stop left runs queued";
    const auto passes = node->GetEntries().size();
    BeatFor(5s);
    EXPECT_EQ(node->GetEntries().size(), passes) << "A ran again after Stop";
    EXPECT_EQ(scheduler.GetEntryCount(), 0u);
    EXPECT_FALSE(a->IsContinuousProject());
}

// A continuous project's queue empties between two of its passes, and the
// scheduler's beat greyed Stop there: with quick nodes it greyed and lit up
// again a few times a second, and a click that came while it was greyed was
// lost and the passes went on. The task column went and came back with every
// pass, and the page beside it jumped under the pointer. For 15 s of a
// project's passes, and of a node's own continuous run, every beat finds Stop
// enabled and the column shown: also the beat taken in the moment between two
// passes, as the count tells the queue is empty and before the page queues
// the next pass. When the run ends with the queue empty, the column goes.
TEST_F(MainFrameTest, StopAndTheTaskColumnStayThroughAContinuousRunAlsoBetweenTwoPasses)
{
    ShowRunningNodes();
    ProjectPanel* page = nullptr;
    std::shared_ptr<TaskNode> node;
    ASSERT_NO_FATAL_FAILURE(StartContinuousProject(page, node));
    auto& scheduler = main->taskScheduler->GetScheduler();

    struct
    {
        bool on = false;
        int beats = 0;
        int betweenPasses = 0;
        std::vector<std::string> faults;
    } watch;
    const auto look = [&](const char* when) {
        if (!watch.on)
            return;
        ++watch.beats;
        const std::size_t queued = scheduler.GetEntryCount();
        if (!main->stopTool->IsEnabled() || !main->toolbar->GetToolEnabled(MainFrame::ToolStop))
            watch.faults.push_back(fmt::format("Stop greyed at {}, {} queued", when, queued));
        if (!main->taskScheduler->IsShown())
            watch.faults.push_back(fmt::format("the task column hidden at {}, {} queued", when, queued));
    };
    // The frame's own beat, then a look at what it left.
    const auto frameBeat = main->taskScheduler->onBeat;
    main->taskScheduler->onBeat = [&look, frameBeat] {
        frameBeat();
        look("a beat");
    };
    const std::unique_ptr<MainFrame, std::function<void(MainFrame*)>> restoreBeat(
        main, [frameBeat](MainFrame* frame) { frame->taskScheduler->onBeat = frameBeat; });
    // Ahead of the frame's and the page's slots: the queue is empty and the
    // next pass not yet queued. A beat is taken right there.
    const boost::signals2::scoped_connection between = main->taskScheduler->GetCountSignal().connect(
        [&](int count) {
            if (!watch.on || count != 0 || scheduler.GetEntryCount() != 0 || !page->IsContinuousProject())
                return;
            ++watch.betweenPasses;
            main->taskScheduler->Tick();
        },
        boost::signals2::at_front);
    // After them, the column as the count left it.
    const boost::signals2::scoped_connection counted =
        main->taskScheduler->GetCountSignal().connect([&](int count) {
            if (count == 0)
                look("the count of an empty queue");
        });

    const struct
    {
        const char* what;
        bool project;
    } runs[] = {{"the project's passes", true}, {"the node's own continuous run", false}};
    for (const auto& run : runs)
    {
        SCOPED_TRACE(run.what);
        const std::size_t scans = node->GetEntries().size();
        if (!run.project)
        {
            ASSERT_NO_FATAL_FAILURE(ClickNode(*page, node));
            ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolContinuous));
            ASSERT_FALSE(page->IsContinuousProject());
        }
        // Under way: a scan has been made since, and the column shows. The
        // node's own run stays queued; the project's passes leave the queue
        // empty for moments, on one starved CPU at every look.
        ASSERT_TRUE(Beat(
            [&] {
                return node->GetEntries().size() >= scans + 1 && main->taskScheduler->IsShown() &&
                       (run.project || scheduler.GetEntryCount() > 0);
            },
            300s))
            << "the run did not get under way: " << node->GetEntries().size() - scans << " scans, "
            << scheduler.GetEntryCount() << " queued, column " << (main->taskScheduler->IsShown() ? "shown" : "hidden")
            << ", project " << (page->IsContinuousProject() ? "continuous" : "not continuous");
        watch = {};
        watch.on = true;
        const auto start = std::chrono::steady_clock::now();
        // 15 s, and at least two moments between passes of the project.
        Beat(
            [&] {
                return std::chrono::steady_clock::now() > start + 15s && (!run.project || watch.betweenPasses >= 2);
            },
            300s);
        watch.on = false;
        EXPECT_GE(watch.beats, 20);
        if (run.project)
        {
            EXPECT_GE(watch.betweenPasses, 2) << "no moment between two passes was seen";
        }
        EXPECT_TRUE(watch.faults.empty()) << watch.faults.size() << " faults in " << watch.beats << " looks, "
                                          << watch.betweenPasses << " between passes; the first: "
                                          << ::testing::PrintToString(std::vector<std::string>(
                                                 watch.faults.begin(),
                                                 watch.faults.begin() + std::min<std::size_t>(watch.faults.size(), 5)));

        ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolStop));
        EXPECT_FALSE(page->IsContinuousProject());
        EXPECT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0 && !main->taskScheduler->IsShown(); }, 120s))
            << "the column stayed after the run ended";
        EXPECT_TRUE(Beat([&] { return !main->stopTool->IsEnabled(); })) << "Stop stayed enabled with nothing to stop";
    }
}

// Stop clicked at random moments of a continuous project's passes, as a user
// clicks it: one real click each time, with the pointer resting on the tool
// while the passes go on. Every other click comes in the moment between two
// passes: sent as the count tells the queue is empty, after a beat there and
// before the page queues the next pass, and handled once the count is told.
// Each click is taken and ends the run there: no pass is queued after it, the
// project is no longer continuous, the queue empties and the task column
// goes. The next Continuous click starts the passes again.
TEST_F(MainFrameTest, EveryStopClickAtARandomMomentOfAContinuousRunEndsIt)
{
    ProjectPanel* page = nullptr;
    std::shared_ptr<TaskNode> node;
    ASSERT_NO_FATAL_FAILURE(StartContinuousProject(page, node));
    auto& scheduler = main->taskScheduler->GetScheduler();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(fmt::format("random seed {}", seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delays(0, 1500);

    // Armed: the next moment between two passes sends the click.
    bool clickBetweenPasses = false;
    bool sent = false;
    const boost::signals2::scoped_connection between = main->taskScheduler->GetCountSignal().connect(
        [&](int count) {
            if (!clickBetweenPasses || count != 0 || scheduler.GetEntryCount() != 0 || !page->IsContinuousProject())
                return;
            clickBetweenPasses = false;
            main->taskScheduler->Tick();
            sent = test::SendClick();
        },
        boost::signals2::at_front);

    std::size_t before = 0;
    for (int click = 1; click <= 20; ++click)
    {
        const bool atTheMomentBetween = click % 2 == 0;
        SCOPED_TRACE(fmt::format("click {}{}", click, atTheMomentBetween ? ", between two passes" : ""));
        if (click > 1)
        {
            before = node->GetEntries().size();
            ASSERT_EQ(page->GetCurrentNode(), page->GetProject().GetRoot());
            ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolContinuous));
            ASSERT_TRUE(page->IsContinuousProject()) << "Continuous did not start the passes again";
        }
        // A run of passes under way: the second pass is queued.
        ASSERT_TRUE(Beat([&] { return node->GetEntries().size() >= before + 2; }, 300s))
            << node->GetEntries().size() - before << " passes";
        ASSERT_NO_FATAL_FAILURE(PointAtTool(MainFrame::ToolStop));
        const std::chrono::milliseconds delay(delays(random));
        BeatFor(delay);

        int heard = 0;
        std::size_t passesAtClick = 0;
        const auto hear = [&](wxCommandEvent& event) {
            event.Skip();
            if (heard++ == 0)
                passesAtClick = node->GetEntries().size();
        };
        main->toolbar->Bind(wxEVT_TOOL, hear, MainFrame::ToolStop);
        sent = false;
        if (atTheMomentBetween)
        {
            clickBetweenPasses = true;
            Beat([&] { return sent || !page->IsContinuousProject(); }, 300s);
            clickBetweenPasses = false;
        }
        else
            sent = test::SendClick();
        const bool taken = sent && PumpUntil([&] { return heard > 0; }, 60s);
        main->toolbar->Unbind(wxEVT_TOOL, hear, MainFrame::ToolStop);
        ASSERT_TRUE(sent) << "no click was sent";
        ASSERT_TRUE(taken) << "Stop did not take the click " << delay.count() << " ms into the passes";
        EXPECT_FALSE(page->IsContinuousProject()) << "the click left the project continuous";
        ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0 && !main->taskScheduler->IsShown(); }, 120s))
            << scheduler.GetEntryCount() << " queued after the click";
        BeatFor(1s);
        EXPECT_EQ(node->GetEntries().size(), passesAtClick) << "a pass was queued after the click";
        EXPECT_EQ(scheduler.GetEntryCount(), 0u);
    }
}

// A project whose one top-level node fails at once (a spectral node on its
// default pattern, "None": nothing to scan) trapped the user: each pass
// failed with a modal box, and the next pass started under it, so that a
// new box was always up before Stop could be pressed. The first failure
// ends the project's continuous run before its box shows and before the
// queue, empty without it, would start the next pass: one run, one box.
TEST_F(MainFrameTest, AContinuousProjectWhoseRunFailsEndsBeforeItsBoxShows)
{
    ProjectPanel* page = files->NewProject();
    ASSERT_NE(page, nullptr);
    const auto node = NewFailingNode(*page);
    ASSERT_NE(node, nullptr) << "the tool made no spectral node";
    ASSERT_NO_FATAL_FAILURE(ClickNode(*page, page->GetProject().GetRoot()));

    struct AtBox
    {
        bool continuous;
        std::size_t runs;
    };
    std::vector<AtBox> atBoxes;
    ReadMessageBoxes boxes(1500ms, [&](const std::string&) {
        atBoxes.push_back({page->IsContinuousProject(), node->GetEntries().size()});
    });
    auto& scheduler = main->taskScheduler->GetScheduler();
    const auto stopAtEnd = StopAtEnd(boxes);
    ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolContinuous));
    ASSERT_TRUE(Beat([&] { return !boxes.texts.empty(); }, 120s)) << "the run did not fail";
    // Long enough for several passes, had they gone on.
    BeatFor(5s);
    EXPECT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 60s)) << "the passes go on";

    EXPECT_FALSE(page->IsContinuousProject());
    ASSERT_FALSE(atBoxes.empty());
    EXPECT_FALSE(atBoxes.front().continuous) << "the box showed with the project still continuous";
    EXPECT_EQ(atBoxes.front().runs, 1u) << "a pass started before the failure was shown";
    EXPECT_EQ(node->GetEntries().size(), 1u) << "passes went on after the failure";
    EXPECT_EQ(boxes.texts.size(), 1u) << ::testing::PrintToString(boxes.texts);
    for (const std::string& text : boxes.texts)
        EXPECT_NE(text.find("Nothing was scanned."), std::string::npos) << text;
    for (const auto& message : ui.messages)
        ADD_FAILURE() << "also told: " << message;
}

// A failed run ends the continuous run of its own project only: project B's
// failure, whether B ran once or continuously, leaves project A's passes
// going, and B runs once each time. The failure is awaited where it is told,
// as B's run leaves the queue; its box may come much later on a starved CPU
// and is answered whenever it comes.
TEST_F(MainFrameTest, AnotherProjectsFailedRunLeavesAContinuousProjectRunning)
{
    ProjectPanel* a = nullptr;
    std::shared_ptr<TaskNode> passes;
    ASSERT_NO_FATAL_FAILURE(StartContinuousProject(a, passes));
    ProjectPanel* b = files->NewProject();
    ASSERT_NE(b, nullptr);
    const auto failing = NewFailingNode(*b);
    ASSERT_NE(failing, nullptr) << "the tool made no spectral node";

    ReadMessageBoxes boxes(0ms, nullptr);
    const auto stopAtEnd = StopAtEnd(boxes);
    struct AtFailure
    {
        bool aContinuous;
        std::size_t aPasses;
        std::size_t bRuns;
    };
    std::vector<AtFailure> failures;
    // Connected after the pages' slots: every page has heard the failure.
    const boost::signals2::scoped_connection told =
        main->taskScheduler->GetFailureSignal().connect([&](const std::shared_ptr<Node>& node) {
            if (node == failing)
                failures.push_back(
                    {a->IsContinuousProject(), passes->GetEntries().size(), failing->GetEntries().size()});
        });
    const struct
    {
        const char* what;
        std::shared_ptr<Node> chosen;
        int tool;
    } ways[] = {
        {"B run once", failing, MainFrame::ToolRun},
        {"B run continuously", b->GetProject().GetRoot(), MainFrame::ToolContinuous},
    };
    std::size_t bRuns = 0;
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.what);
        const std::size_t heard = failures.size();
        ASSERT_NO_FATAL_FAILURE(ClickNode(*b, way.chosen));
        ASSERT_NO_FATAL_FAILURE(ClickTool(way.tool));
        ++bRuns;
        ASSERT_TRUE(Beat([&] { return failures.size() > heard; }, 300s)) << "B's run did not fail";
        const AtFailure at = failures.back();
        EXPECT_TRUE(at.aContinuous) << "B's failure ended A's continuous run";
        EXPECT_EQ(at.bRuns, bRuns);
        EXPECT_FALSE(b->IsContinuousProject());
        // Two more of A's passes begin.
        EXPECT_TRUE(Beat([&] { return passes->GetEntries().size() >= at.aPasses + 2 || !a->IsContinuousProject(); },
                         300s));
        ASSERT_TRUE(a->IsContinuousProject()) << "A's passes stopped at " << passes->GetEntries().size();
        EXPECT_EQ(failing->GetEntries().size(), bRuns) << "B ran again";
    }
    EXPECT_EQ(failures.size(), bRuns);
    EXPECT_LE(boxes.texts.size(), bRuns) << ::testing::PrintToString(boxes.texts);
    for (const std::string& text : boxes.texts)
        EXPECT_NE(text.find("Nothing was scanned."), std::string::npos) << text;
}

// The scheduler tells each count through the event queue, and a click can be
// handled ahead of the count of an empty queue that was told before it:
// project B's Continuous, clicked as project A's pass left the queue, queued
// B's first pass, and that late count then queued B's second pass behind it,
// before the first had run. A pass is queued once the project's previous one
// has left the queue. B's Continuous is pressed right in that moment, ahead
// of the pages' slots; no count then finds two runs of one project queued,
// and both projects' passes keep coming.
TEST_F(MainFrameTest, ALateCountOfAnEmptyQueueQueuesNoSecondPassBehindAProjectsFirst)
{
    ProjectPanel* a = nullptr;
    std::shared_ptr<TaskNode> aNode;
    ASSERT_NO_FATAL_FAILURE(StartContinuousProject(a, aNode));
    ProjectPanel* b = files->NewProject();
    ASSERT_NE(b, nullptr);
    const auto bNode = NewScanNode(MainFrame::ToolSpatial, {{3, 5}, {4, 5}});
    ASSERT_NE(bNode, nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickNode(*b, b->GetProject().GetRoot()));
    // The runs are told apart in the queue by their names; A's passes from
    // the next one on carry its new name.
    aNode->SetName("A's board");
    bNode->SetName("B's board");
    MessageBoxes boxes;
    auto& scheduler = main->taskScheduler->GetScheduler();

    bool armed = true;
    bool pressed = false;
    std::optional<std::size_t> bPassesAfterThatCount;
    std::vector<std::string> faults;
    // Ahead of the pages' slots: A's pass has left the queue, and A has not
    // yet queued the next.
    const boost::signals2::scoped_connection between = main->taskScheduler->GetCountSignal().connect(
        [&](int count) {
            if (!armed || count != 0 || scheduler.GetEntryCount() != 0 || !a->IsContinuousProject())
                return;
            armed = false;
            Tool(MainFrame::ToolContinuous);
            pressed = true;
        },
        boost::signals2::at_front);
    // After them: what the pages made of the count.
    const boost::signals2::scoped_connection counted =
        main->taskScheduler->GetCountSignal().connect([&](int count) {
            if (pressed && !bPassesAfterThatCount)
                bPassesAfterThatCount = bNode->GetEntries().size();
            for (const char* name : {"A's board", "B's board"})
            {
                std::size_t queued = 0;
                for (const auto& weak : scheduler.GetEntries())
                    if (const auto entry = weak.lock(); entry && entry->GetName() == name)
                        ++queued;
                if (queued > 1)
                    faults.push_back(fmt::format("{} runs of {} queued at the count {}", queued, name, count));
            }
        });

    ASSERT_TRUE(Beat([&] { return pressed; }, 300s)) << "no moment between two of A's passes came";
    ASSERT_TRUE(b->IsContinuousProject()) << "Continuous did not start B's passes";
    ASSERT_TRUE(bPassesAfterThatCount.has_value());
    EXPECT_EQ(*bPassesAfterThatCount, 1u) << "the count of the queue emptied before B's first pass queued another";
    // Both projects' passes go on: three more of each.
    const std::size_t aPasses = aNode->GetEntries().size();
    EXPECT_TRUE(Beat(
        [&] {
            return (aNode->GetEntries().size() >= aPasses + 3 && bNode->GetEntries().size() >= 4) ||
                   !a->IsContinuousProject() || !b->IsContinuousProject();
        },
        300s))
        << aNode->GetEntries().size() - aPasses << " more passes of A, " << bNode->GetEntries().size()
        << " passes of B";
    EXPECT_TRUE(a->IsContinuousProject());
    EXPECT_TRUE(b->IsContinuousProject());
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults; the first: " << faults.front();
    EXPECT_TRUE(boxes.texts.empty()) << ::testing::PrintToString(boxes.texts);
    for (const auto& message : ui.messages)
        ADD_FAILURE() << "told: " << message;

    Tool(MainFrame::ToolStop);
    EXPECT_FALSE(a->IsContinuousProject());
    EXPECT_FALSE(b->IsContinuousProject());
    EXPECT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 120s));
}

// A device refresh asked for in the moment between two passes of a
// continuous run (the feature sets dialog asks for one as it closes) went
// through, as nothing was queued: the next pass was refused with the
// refresh's message and the run ended. The device loader, which waits for an
// idle scheduler before each pass, could likewise start a pass there and
// probe the devices under the next one. While a continuous run is armed the
// refresh is refused as while runs are queued, the passes go on, and a loader
// pass waits until the run ends. Both are asked ahead of the pages' slots,
// with the queue empty and the next pass not yet queued.
TEST_F(MainFrameTest, ADeviceRefreshBetweenTwoPassesOfAContinuousRunIsRefusedAndTheLoaderWaitsForItsEnd)
{
    std::atomic<int> looks{0};
    // The program's own look at the scheduler, at this test's main frame.
    const std::atomic<MainFrame*> programFrame{main};
    DeviceLoaderHost host;
    host.queuedTasks = [&, held = RavelinApp::LoaderHeldWork(programFrame)]() -> std::size_t {
        const std::size_t work = held();
        ++looks;
        return work;
    };
    DeviceLoaderWaits waits;
    waits.busy = 20ms;
    waits.pauseSlices = 1;
    waits.pauseSlice = 1ms;
    // The simulated devices are checked once, by the first pass.
    waits.connectionCheck = 24h;
    DeviceLoader loader(std::move(host), {}, {}, waits);
    ProjectPanel::SetRefreshPendingQuery([&] { return loader.IsRefreshPending(); });
    const std::unique_ptr<DeviceLoader, void (*)(DeviceLoader*)> unhook(
        &loader, [](DeviceLoader*) { ProjectPanel::SetRefreshPendingQuery([] { return false; }); });
    // The start-up's pass: no run starts before it ends.
    ASSERT_TRUE(loader.RunPass());
    ASSERT_FALSE(loader.IsRefreshPending());

    test::LogCapture log;
    ProjectPanel* page = nullptr;
    std::shared_ptr<TaskNode> node;
    ASSERT_NO_FATAL_FAILURE(StartContinuousProject(page, node));
    auto& scheduler = main->taskScheduler->GetScheduler();
    const std::uint64_t loaderPasses = loader.GetPassCount();

    // The refresh is asked for in one such moment, the loader's pass is
    // started in a later one.
    enum class Next
    {
        Refresh,
        LoaderPass,
        Nothing,
    } next = Next::Refresh;
    std::optional<bool> asked;
    bool pending = false;
    std::size_t passesThen = 0;
    std::thread loaderPass;
    const std::unique_ptr<std::thread, void (*)(std::thread*)> joinAtEnd(&loaderPass, [](std::thread* thread) {
        if (thread->joinable())
            thread->join();
    });
    const boost::signals2::scoped_connection between = main->taskScheduler->GetCountSignal().connect(
        [&](int count) {
            if (next == Next::Nothing || count != 0 || scheduler.GetEntryCount() != 0 || !page->IsContinuousProject())
                return;
            if (next == Next::Refresh)
            {
                next = Next::LoaderPass;
                passesThen = node->GetEntries().size();
                asked = AskForDeviceRefresh(&loader, main->taskScheduler);
                pending = loader.IsRefreshPending();
                return;
            }
            next = Next::Nothing;
            // The loader's pass looks at the scheduler in this moment.
            const int before = looks;
            loaderPass = std::thread([&loader] { loader.RunPass(); });
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (looks == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        },
        boost::signals2::at_front);
    // Stops the loader's pass however the test ends.
    const std::unique_ptr<DeviceLoader, void (*)(DeviceLoader*)> stopLoader(
        &loader, [](DeviceLoader* loader) { loader->Stop(); });

    ASSERT_TRUE(Beat([&] { return asked.has_value(); }, 300s)) << "no moment between two passes came";
    EXPECT_FALSE(*asked) << "the refresh went through between two passes";
    EXPECT_FALSE(pending);
    EXPECT_TRUE(log.Contains("Cannot refresh devices while tasks are running."));
    // The passes go on past the loader's moment: two more begin after it.
    std::size_t passesAtLoader = 0;
    EXPECT_TRUE(Beat(
        [&] {
            if (next != Next::Nothing)
                passesAtLoader = node->GetEntries().size();
            return (next == Next::Nothing && node->GetEntries().size() >= passesAtLoader + 2) ||
                   !page->IsContinuousProject();
        },
        300s));
    for (const auto& message : ui.messages)
        ADD_FAILURE() << "told: " << message;
    ASSERT_TRUE(page->IsContinuousProject())
        << "the run ended " << node->GetEntries().size() - passesThen << " passes after the refresh was asked for";
    EXPECT_EQ(loader.GetPassCount(), loaderPasses) << "the loader's pass ran during the continuous run";

    ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolStop));
    EXPECT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 120s));
    EXPECT_TRUE(Beat([&] { return loader.GetPassCount() > loaderPasses; }, 120s))
        << "the loader's pass did not run once the run had ended";
}

// Removing the only node of a project that runs continuously stopped its
// runs but left the project armed, with Stop and Continuous greyed, so that
// nothing showed it: a single run of a node added later set the passes off
// again.
TEST_F(MainFrameTest, AProjectLeftWithoutNodesIsNoLongerContinuousAndALaterRunRunsOnce)
{
    ProjectPanel* page = nullptr;
    std::shared_ptr<TaskNode> node;
    ASSERT_NO_FATAL_FAILURE(StartContinuousProject(page, node));
    ASSERT_TRUE(Beat([&] { return !node->GetEntries().empty(); }, 60s));

    ASSERT_NO_FATAL_FAILURE(PickFromNodeMenu(*page, node, NodeMenuRemove));
    ASSERT_EQ(page->GetProject().GetRoot()->GetChildCount(), 0u) << "the node was not removed";
    EXPECT_FALSE(page->IsContinuousProject()) << "a project without nodes is still continuous";
    auto& scheduler = main->taskScheduler->GetScheduler();
    ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 120s));

    const auto later = NewScanNode(MainFrame::ToolSpatial, {{3, 5}, {4, 5}});
    ASSERT_NE(later, nullptr);
    ASSERT_EQ(page->GetCurrentNode(), later);
    ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolRun));
    ASSERT_TRUE(Beat([&] { return !later->GetEntries().empty() && scheduler.GetEntryCount() == 0; }, 120s))
        << later->GetEntries().size() << " runs";
    BeatFor(5s);
    EXPECT_EQ(later->GetEntries().size(), 1u) << "one Run started more passes";
    EXPECT_EQ(scheduler.GetEntryCount(), 0u);
    EXPECT_FALSE(page->IsContinuousProject());
}

// A node made with a node tool joins the project before its properties
// show, and leaves it again on Cancel. While that dialog was up, every pass
// of the project running continuously ran the new node with whatever it
// held at that moment, and Cancel left its runs going: the positioner moved
// for a node the user never made. The dialog is the real one, kept up while
// the project's other node runs pass after pass.
TEST_F(MainFrameTest, ANodeBeingAddedToAContinuousProjectRunsOnlyOnceTheUserConfirmsIt)
{
    ProjectPanel* page = nullptr;
    std::shared_ptr<TaskNode> node;
    ASSERT_NO_FATAL_FAILURE(StartContinuousProject(page, node));
    ASSERT_TRUE(Beat([&] { return !node->GetEntries().empty(); }, 60s));
    ProjectPanel::SetPropertiesRunner({});
    const auto root = page->GetProject().GetRoot();
    auto& scheduler = main->taskScheduler->GetScheduler();

    for (const int answer : {wxID_CANCEL, wxID_OK})
    {
        SCOPED_TRACE(answer == wxID_OK ? "OK" : "Cancel");
        std::shared_ptr<TaskNode> added;
        std::size_t runsWhileUp = 0;
        std::size_t passesWhileUp = 0;
        std::vector<std::string> others;
        {
            std::size_t passesBefore = 0;
            const auto deadline = std::chrono::steady_clock::now() + 300s;
            DialogsKeptUp dialogs([&](wxDialog& dialog) -> int {
                if (dynamic_cast<NodePropertiesDialog*>(&dialog) == nullptr)
                {
                    others.push_back(dialog.GetTitle().utf8_string());
                    return wxID_OK;
                }
                if (!added)
                {
                    added = std::dynamic_pointer_cast<TaskNode>(root->GetChildren().back());
                    passesBefore = node->GetEntries().size();
                    if (!added)
                        return answer;
                }
                runsWhileUp = added->GetEntries().size();
                passesWhileUp = node->GetEntries().size() - passesBefore;
                // Up until two more passes of the other node have begun, or
                // the new one ran, or the passes ended.
                const bool seen = passesWhileUp >= 2 || runsWhileUp > 0 || !page->IsContinuousProject();
                if (!seen && std::chrono::steady_clock::now() < deadline)
                    return wxID_NONE;
                // What the user chose, which OK gives the node.
                if (answer == wxID_OK && !SetScanCells(*added, {{5, 5}}))
                    ADD_FAILURE() << "the tool made no scan node";
                return answer;
            });
            ASSERT_NO_FATAL_FAILURE(ClickTool(MainFrame::ToolSpatial));
        }
        ASSERT_NE(added, nullptr) << "the tool showed no properties of a new scan node";
        EXPECT_EQ(runsWhileUp, 0u) << "the node ran while its properties were up";
        EXPECT_GE(passesWhileUp, 2u) << "the passes did not go on under the dialog";
        EXPECT_TRUE(page->IsContinuousProject());
        EXPECT_TRUE(others.empty()) << ::testing::PrintToString(others);

        if (answer == wxID_CANCEL)
        {
            const auto& children = root->GetChildren();
            EXPECT_EQ(std::find(children.begin(), children.end(), added), children.end())
                << "Cancel left the node in the project";
            const auto left = scheduler.CancelEntries([&](const TaskContext& run) { return run.node == added; });
            EXPECT_TRUE(left.empty()) << left.size() << " runs of the cancelled node still queued or running";
            // Two more passes: none of them touches it.
            const auto passes = node->GetEntries().size();
            ASSERT_TRUE(Beat([&] { return node->GetEntries().size() >= passes + 2; }, 300s));
            EXPECT_TRUE(added->GetEntries().empty()) << added->GetEntries().size() << " scans of a cancelled node";
        }
        else
        {
            EXPECT_EQ(added->GetParent(), root);
            // Confirmed, it runs with the passes from the next one on.
            EXPECT_TRUE(Beat([&] { return !added->GetEntries().empty(); }, 300s)) << "the confirmed node never ran";
            EXPECT_TRUE(page->IsContinuousProject());
        }
    }
}

// The save questions of a close are modal, and the program goes on under
// them: a project running continuously started pass after pass while the
// user read its question, and the program then ended in the middle of them.
// No pass starts under the question, whether the main frame or the
// project's tab is being closed; a close the user cancels leaves the
// project running as before, and one that goes ahead ends its run.
TEST_F(MainFrameTest, NoPassOfAContinuousProjectStartsWhileTheUserIsAskedWhetherItMayClose)
{
    bool frameClosing = false;
    main->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
        std::vector<wxWindow*> pages;
        for (std::size_t i = 0; i < main->projectsNotebook->GetPageCount(); ++i)
            pages.push_back(main->projectsNotebook->GetPage(i));
        frameClosing = !VetoCloseForUnsavedProjects(event, pages);
    });
    auto& scheduler = main->taskScheduler->GetScheduler();
    const struct
    {
        const char* what;
        bool tab;
        int answer;
    } cases[] = {
        {"the frame, Cancel", false, wxID_CANCEL},
        {"the frame, No", false, wxID_NO},
        {"the tab, Cancel", true, wxID_CANCEL},
        {"the tab, No", true, wxID_NO},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProjectPanel* page = nullptr;
        std::shared_ptr<TaskNode> node;
        ASSERT_NO_FATAL_FAILURE(StartContinuousProject(page, node));
        ASSERT_TRUE(Beat([&] { return node->GetEntries().size() >= 2; }, 300s)) << "the passes did not go on";
        ASSERT_TRUE(page->GetProject().modified);

        int questions = 0;
        std::size_t runsAtQuestion = 0;
        std::size_t runsAtAnswer = 0;
        std::vector<std::string> others;
        bool closes = false;
        {
            WxProjectUi asked([this]() -> wxWindow* { return main; });
            SetProjectUi(&asked);
            std::chrono::steady_clock::time_point up;
            bool asking = false;
            DialogsKeptUp dialogs([&](wxDialog& dialog) -> int {
                auto* box = dynamic_cast<wxMessageDialogBase*>(&dialog);
                if (box == nullptr || box->GetMessage() != "Save your changes to this project?")
                {
                    others.push_back((box ? box->GetMessage() : dialog.GetTitle()).utf8_string());
                    return wxID_OK;
                }
                const auto now = std::chrono::steady_clock::now();
                if (!asking)
                {
                    asking = true;
                    ++questions;
                    up = now;
                    runsAtQuestion = node->GetEntries().size();
                }
                runsAtAnswer = node->GetEntries().size();
                // Up for a while as the user reads it, until the run under
                // way has ended (or a pass began).
                const bool read = now > up + 3s && (scheduler.GetEntryCount() == 0 || runsAtAnswer > runsAtQuestion);
                if (!read && now < up + 300s)
                    return wxID_NONE;
                asking = false;
                return c.answer;
            });
            if (c.tab)
            {
                wxAuiNotebookEvent close(wxEVT_AUINOTEBOOK_PAGE_CLOSE, main->projectsNotebook->GetId());
                close.SetSelection(main->projectsNotebook->GetPageIndex(page));
                close.SetEventObject(main->projectsNotebook);
                main->projectsNotebook->GetEventHandler()->ProcessEvent(close);
                closes = close.IsAllowed();
            }
            else
            {
                frameClosing = false;
                main->Close(false);
                closes = frameClosing;
            }
            SetProjectUi(&ui);
        }
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(runsAtAnswer, runsAtQuestion) << "a pass began under the question";
        EXPECT_TRUE(others.empty()) << ::testing::PrintToString(others);
        EXPECT_EQ(closes, c.answer == wxID_NO);
        if (c.answer == wxID_CANCEL)
        {
            EXPECT_TRUE(page->IsContinuousProject());
            EXPECT_TRUE(Beat([&] { return node->GetEntries().size() > runsAtAnswer; }, 300s))
                << "the passes did not go on after the close was cancelled";
        }
        else
        {
            EXPECT_FALSE(page->IsContinuousProject());
            // The count that emptied the queue came under the question, and
            // the column stayed for the run; it goes once the run has ended.
            ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0 && !main->taskScheduler->IsShown(); }, 300s))
                << "the task column stayed after the close ended the run";
            const auto runs = node->GetEntries().size();
            BeatFor(3s);
            EXPECT_EQ(node->GetEntries().size(), runs) << "a pass began after the close went ahead";
        }

        // The next case starts with this project gone.
        Tool(MainFrame::ToolStop);
        ASSERT_TRUE(Beat([&] { return scheduler.GetEntryCount() == 0; }, 120s));
        page->GetProject().modified = false;
        main->projectsNotebook->DeletePage(main->projectsNotebook->GetPageIndex(page));
        Pump();
    }
}

// Each creation tool puts its kind directly under the project's root,
// whatever node is chosen, on the first connected devices.
TEST_F(MainFrameTest, NodeToolsAddTheirKindUnderTheRootOnTheConnectedDevices)
{
    // With no project open the first tool makes one.
    Tool(MainFrame::ToolModule);
    ASSERT_EQ(main->projectsNotebook->GetPageCount(), 1u);
    ProjectPanel* page = Page(0);
    ASSERT_NE(page, nullptr);
    const auto root = page->GetProject().GetRoot();
    ASSERT_EQ(root->GetChildCount(), 1u);
    // A node deeper down is the chosen one from here on.
    page->AddChildNode(root->GetChildren().back(), std::make_shared<SpectralNode>());
    const auto deep = page->GetCurrentNode();
    ASSERT_TRUE(deep && deep->GetParent() != root);

    const struct
    {
        int tool;
        const char* kind;
        std::function<bool(const Node*)> is;
    } tools[] = {
        {MainFrame::ToolModule, "module", [](const Node* n) { return dynamic_cast<const RootNode*>(n) != nullptr; }},
        {MainFrame::ToolSpectral, "spectral",
         [](const Node* n) { return dynamic_cast<const SpectralNode*>(n) != nullptr; }},
        {MainFrame::ToolSpatial, "spatial", [](const Node* n) { return dynamic_cast<const SpatialNode*>(n) != nullptr; }},
        {MainFrame::ToolCombined, "combined",
         [](const Node* n) { return dynamic_cast<const CombinedNode*>(n) != nullptr; }},
        {MainFrame::ToolReport, "report",
         [](const Node* n) { return dynamic_cast<const ReportGeneratorNode*>(n) != nullptr; }},
        {MainFrame::ToolComparison, "comparison",
         [](const Node* n) { return dynamic_cast<const ComparisonNode*>(n) != nullptr; }},
    };
    for (const auto& t : tools)
    {
        SCOPED_TRACE(t.kind);
        const std::size_t before = root->GetChildCount();
        Tool(t.tool);
        ASSERT_EQ(root->GetChildCount(), before + 1);
        const auto added = root->GetChildren().back();
        EXPECT_TRUE(t.is(added.get()));
        EXPECT_EQ(added->GetParent(), root);
        ASSERT_FALSE(propertiesFor.empty());
        EXPECT_EQ(propertiesFor.back(), added) << "its properties were opened";
        EXPECT_EQ(page->GetCurrentNode(), added) << "and it is chosen";
        if (const auto* scanner = dynamic_cast<const IScannerNode*>(added.get()))
        {
            EXPECT_EQ(scanner->scannerKey, bench.scannerKey);
        }
        if (const auto* analyzer = dynamic_cast<const IAnalyzerNode*>(added.get()))
        {
            EXPECT_EQ(analyzer->analyzerKey, bench.analyzerKey);
        }
    }
    EXPECT_EQ(main->projectsNotebook->GetPageCount(), 1u);
    EXPECT_TRUE(page->GetProject().modified);
}

// With large text on a 1280 x 720 screen the emergency stop's column kept
// its 180 pixels and showed "MERGENCY STO": beside an open project the
// button is as wide and as high as its text needs.
TEST_F(MainFrameTest, EmergencyStopShowsItsWholeText)
{
    ASSERT_NE(main->projectActions.newProject(), nullptr);
    main->ShowEmergencyStop(true);
    const wxSize screen(1280, 720);
    main->SetSize(screen);
    ASSERT_TRUE(PumpUntil([&] { return main->GetSize() == screen; }));
    Pump();
    const EmergencyStopButton& button = main->emergencyStopPanel->GetButton();
    ASSERT_TRUE(button.IsShownOnScreen());
    EXPECT_GE(button.GetSize().x, button.GetBestSize().x);
    EXPECT_GE(button.GetSize().y, button.GetBestSize().y);
    EXPECT_LE(button.GetScreenRect().GetRight(), main->GetScreenRect().GetRight()) << "it runs off the frame";
    SaveScreenshot("main_frame_emergency_stop");
}

// As installed, with no compensation tables, a board scanned on the
// simulated positioner and shown with compensation switched on: at the
// frame's default size, with its menu bar and status bar, the note under the
// compensation box covers no control and every control of the options
// column can be reached, also after the frame is made lower or taller.
TEST_F(MainFrameTest, CompensationNoteAtTheDefaultSizeCoversNoControlAndLeavesEveryOptionReachable)
{
    SetCompensationFinder([](std::string_view) -> const ProbeCompensation* { return nullptr; });
    main->SetMenuBar(new MainMenuBar({}, {}));
    // The frame's own size; a desktop may maximize it.
    main->SetSize(1280, 720);
    ASSERT_NE(RunNewNode(MainFrame::ToolSpatial, {{3, 5}, {3, 6}, {4, 5}, {4, 6}}), nullptr);
    ScanViewWindow* view = Page(0)->GetScanView();
    ASSERT_NE(view, nullptr);
    wxComboBox* compensation = view->GetOptionControls().compensation;
    ASSERT_NE(compensation, nullptr) << "the page does not show the scan";
    compensation->SetSelection(2);
    wxCommandEvent chosen(wxEVT_COMBOBOX, compensation->GetId());
    chosen.SetInt(2);
    chosen.SetEventObject(compensation);
    compensation->GetEventHandler()->ProcessEvent(chosen);
    ASSERT_TRUE(view->GetOptionControls().compensationNote->IsShown()) << "the board's table is not missing";

    for (const wxSize size : {wxSize(1280, 720), wxSize(1024, 600), wxSize(1280, 1000), wxSize(1280, 720)})
    {
        main->SetSize(size);
        ASSERT_TRUE(PumpUntil([&] { return main->GetSize() == size; })) << size.x << " x " << size.y;
        Pump();
        EXPECT_EQ(test::OptionsColumnFault(*view), "") << size.x << " x " << size.y;
        SaveScreenshot(fmt::format("main_frame_compensation_note_{}x{}", size.x, size.y));
    }
    view->GetOptionsPanel()->Scroll(0, 1000000);
    SaveScreenshot("main_frame_compensation_note_1280x720_scrolled");
    SetCompensationFinder({});
}

// Real wheel notches through the X server, as a wheel mouse sends them
// (buttons 4 and 5), over the options column of a combined scan, which
// shows every kind of option control. The pointer goes onto each slider and
// choice in turn and turns the wheel there: down the column over the
// controls' middles, back up over their right ends, where a combo box has
// its arrow button; in between it turns where it happens to lie. On the way
// down the user drags one slider with real presses, which gives it the
// keyboard focus, and scrolls on from it. At the sizes users reach, every
// notch scrolls the column by the step it takes over the column's labels,
// and no view option changes but by the drag.
TEST_F(MainFrameTest, WheelAfterASliderIsDraggedScrollsTheOptionsColumnAndChangesNoViewOption)
{
    const std::unique_ptr<::Display, decltype(&XCloseDisplay)> server(XOpenDisplay(nullptr), &XCloseDisplay);
    ::Display* x = server.get();
    ASSERT_NE(x, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(x, &event, &error, &major, &minor)) << "the X server has no XTest";

    main->SetMenuBar(new MainMenuBar({}, {}));
    main->SetSize(1280, 720);
    const auto node = RunNewNode(MainFrame::ToolCombined, {{3, 5}, {4, 5}});
    ASSERT_NE(node, nullptr);
    ScanViewWindow* view = Page(0)->GetScanView();
    ASSERT_NE(view, nullptr);
    const auto options =
        std::dynamic_pointer_cast<CombinedDataViewOptions>(node->GetEntries().begin()->second->viewOptions);
    ASSERT_NE(options, nullptr);
    const ScanViewWindow::OptionControls& controls = view->GetOptionControls();
    const std::pair<const char*, wxWindow*> targets[] = {
        {"Heatmap opacity", controls.heatMapOpacity}, {"Overlay opacity", controls.overlayOpacity},
        {"Overlay height", controls.overlayHeight},   {"Result unit", controls.resultUnit},
        {"Compensation", controls.compensation},      {"cell-size unit", controls.cellSizeUnit}};
    for (const auto& [name, control] : targets)
        ASSERT_NE(control, nullptr) << name;
    wxScrolledWindow* column = view->GetOptionsPanel();

    // What the column shows and the options hold: the same after every notch.
    const auto shown = [&] {
        return fmt::format("sliders {} {} {}, choices {} {} {}; options {} {} {} {} {} {}",
                           controls.heatMapOpacity->GetValue(), controls.overlayOpacity->GetValue(),
                           controls.overlayHeight->GetValue(), controls.resultUnit->GetSelection(),
                           controls.compensation->GetSelection(), controls.cellSizeUnit->GetSelection(),
                           options->heatMapOpacity, options->overlayOpacity, options->overlayHeight,
                           options->resultUnit, static_cast<int>(options->compensationMode), options->cellSizeUnit);
    };
    int changes = 0;
    const auto count = [&] { ++changes; };
    const boost::signals2::scoped_connection watched[] = {
        options->IGeneralDataViewOptions::changeSignal.connect(count),
        options->ISpectralDataViewOptions::changeSignal.connect(count),
        options->ISpatialDataViewOptions::changeSignal.connect(count),
        options->ICombinedDataViewOptions::changeSignal.connect(count)};
    std::string before = shown();
    std::string stored = options->SerializeBinary();

    // Every notch reaches the column or one of its controls, in the
    // toolkit's own time.
    int notches = 0;
    const std::function<void(wxWindow&)> watch = [&](wxWindow& window) {
        window.Bind(wxEVT_MOUSEWHEEL, [&](wxMouseEvent& wheel) {
            ++notches;
            wheel.Skip();
        });
        for (wxWindow* child : window.GetChildren())
            watch(*child);
    };
    watch(*column);
    const auto start = [&] { return column->GetViewStart().y; };
    const auto moveTo = [&](const wxPoint& at) {
        XTestFakeMotionEvent(x, -1, at.x, at.y, CurrentTime);
        XFlush(x);
        return PumpUntil([&] { return wxGetMousePosition() == at; });
    };
    const auto notch = [&](bool down) {
        XTestFakeButtonEvent(x, down ? 5 : 4, True, CurrentTime);
        XTestFakeButtonEvent(x, down ? 5 : 4, False, CurrentTime);
        XFlush(x);
    };
    // One notch moves the column by the toolkit's three lines, up to its ends.
    const auto turn = [&](bool down, const std::string& where) -> testing::AssertionResult {
        const int from = start();
        const int last = column->GetScrollRange(wxVERTICAL) - column->GetScrollThumb(wxVERTICAL);
        const int seen = notches;
        notch(down);
        if (!PumpUntil([&] { return notches > seen; }))
            return testing::AssertionFailure() << "the notch did not reach the column, " << where << ": " << shown();
        Pump();
        if (const int expected = std::clamp(from + (down ? 3 : -3), 0, last); start() != expected)
            return testing::AssertionFailure() << where << ": the column starts at line " << start() << ", not "
                                               << expected;
        if (shown() != before || changes != 0)
            return testing::AssertionFailure() << where << ": " << shown() << " after " << changes << " changes";
        return testing::AssertionSuccess();
    };
    // Its whole height lies in the column's visible area.
    const auto inView = [&](const wxWindow& control) {
        return wxRect(column->GetClientSize()).Contains(control.GetRect());
    };

    // Dragged with the left button from a quarter of its width to three
    // quarters, in steps, as a hand does; the value follows the pointer.
    const auto drag = [&](wxSlider& slider, const std::string& what) -> testing::AssertionResult {
        int released = 0;
        const auto release = [&](wxScrollEvent& scroll) {
            ++released;
            scroll.Skip();
        };
        slider.Bind(wxEVT_SCROLL_THUMBRELEASE, release);
        const wxRect rect = slider.GetScreenRect();
        const int y = rect.y + rect.height / 2;
        const int value = slider.GetValue();
        wxUIActionSimulator hand;
        bool sent = moveTo(wxPoint(rect.x + rect.width / 4, y)) && hand.MouseDown();
        for (int step = 1; step <= 8 && sent; ++step)
            sent = moveTo(wxPoint(rect.x + rect.width / 4 + rect.width * step / 16, y));
        sent = hand.MouseUp() && sent;
        const bool done = sent && PumpUntil([&] { return released > 0; });
        slider.Unbind(wxEVT_SCROLL_THUMBRELEASE, release);
        if (!done)
            return testing::AssertionFailure() << what << ": the drag was not delivered";
        Pump();
        if (slider.GetValue() == value)
            return testing::AssertionFailure() << what << ": the drag left the slider at " << value;
        if (!slider.HasFocus())
            return testing::AssertionFailure() << what << ": the dragged slider has not the keyboard focus";
        if (changes == 0 || shown() == before)
            return testing::AssertionFailure() << what << ": the drag changed no view option";
        return testing::AssertionSuccess();
    };

    // The sliders seen to change when the wheel came over them after a drag.
    const std::pair<wxSize, wxSlider*> sizes[] = {{wxSize(1280, 720), controls.overlayOpacity},
                                                  {wxSize(1024, 600), controls.overlayHeight}};
    for (const auto& [size, dragged] : sizes)
    {
        const std::string at = fmt::format("{} x {}", size.x, size.y);
        main->SetSize(size);
        ASSERT_TRUE(PumpUntil([&] { return main->GetSize() == size; })) << at;
        main->Raise();
        column->Scroll(0, 0);
        Pump();
        ASSERT_GT(column->GetVirtualSize().y, column->GetClientSize().y) << "the column does not scroll at " << at;
        ASSERT_TRUE(moveTo(column->ClientToScreen(wxPoint(column->GetClientSize().x / 2, 10)))) << at;
        int lowest = 0;
        for (const bool down : {true, false})
        {
            std::vector<std::pair<const char*, wxWindow*>> order(std::begin(targets), std::end(targets));
            if (!down)
                std::ranges::reverse(order);
            for (const auto& [name, target] : order)
            {
                const std::string what = fmt::format("{} going {} at {}", name, down ? "down" : "up", at);
                for (int guard = 0; !inView(*target); ++guard)
                {
                    ASSERT_LT(guard, 50) << what << ": it never comes into view";
                    ASSERT_TRUE(turn(down, "on the way to " + what));
                }
                if (down && target == dragged)
                {
                    ASSERT_TRUE(drag(*dragged, what));
                    SaveScreenshot(fmt::format("main_frame_options_wheel_{}x{}_dragged", size.x, size.y));
                    // The drag's change is the user's; the wheel adds none.
                    before = shown();
                    stored = options->SerializeBinary();
                    changes = 0;
                }
                const wxRect rect = target->GetScreenRect();
                const int across = down ? rect.x + rect.width / 2 : rect.GetRight() - 6;
                ASSERT_TRUE(moveTo(wxPoint(across, rect.y + rect.height / 2))) << what;
                ASSERT_TRUE(turn(down, "over " + what));
                lowest = std::max(lowest, start());
            }
            SaveScreenshot(fmt::format("main_frame_options_wheel_{}x{}_{}", size.x, size.y, down ? "down" : "up"));
        }
        EXPECT_GT(lowest, 0) << "the column never scrolled at " << at;
        EXPECT_LT(start(), lowest) << "the column never scrolled back at " << at;
        EXPECT_TRUE(dragged->HasFocus()) << "the dragged slider lost the focus at " << at;
    }
    EXPECT_EQ(options->SerializeBinary(), stored);
}

// The user closes the frame with two modified projects, saves the first
// and cancels the second question: the frame stays and nothing is lost.
TEST_F(MainFrameTest, CancellingTheSecondSaveQuestionKeepsTheFrameAndBothProjects)
{
    ProjectPanel* first = files->NewProject();
    ProjectPanel* second = files->NewProject();
    ASSERT_TRUE(first && second);
    for (ProjectPanel* page : {first, second})
    {
        page->AddChildNode(page->GetProject().GetRoot(), std::make_shared<SpatialNode>());
        ASSERT_TRUE(page->GetProject().modified);
    }
    const std::string saved = folder.Path() + "/first.rvl";
    ui.fileName = saved;
    ui.answers = {SaveChangesAnswer::Yes, SaveChangesAnswer::Cancel};
    bool shutDown = false;
    main->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
        std::vector<wxWindow*> pages;
        for (std::size_t i = 0; i < main->projectsNotebook->GetPageCount(); ++i)
            pages.push_back(main->projectsNotebook->GetPage(i));
        if (!VetoCloseForUnsavedProjects(event, pages))
            shutDown = true;
    });

    EXPECT_FALSE(main->Close(false)) << "the close was not vetoed";
    Pump();
    EXPECT_FALSE(shutDown);
    EXPECT_EQ(ui.questions.size(), 2u);
    EXPECT_TRUE(main->IsShown());
    ASSERT_EQ(main->projectsNotebook->GetPageCount(), 2u);
    EXPECT_FALSE(first->GetProject().modified);
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_TRUE(second->GetProject().modified);
    EXPECT_EQ(second->GetProject().GetRoot()->GetChildCount(), 1u);
}

// A map built in the properties dialog of a node on the E6 ended the
// dialog's hold on the program's input: the main window took clicks while
// the dialog was still up, and Run started a scan of the very node. After
// Create Map, and after the plane wizard, whose points the user's clicks
// record, a click of the user's hand on the main window's Run is taken by
// nothing; the dialog's EMERGENCY STOP takes the next.
TEST_F(MainFrameTest, AfterAMapBuildInThePropertiesDialogTheMainWindowsRunTakesNoClick)
{
    test::QelContextScope qelContext;
    test::DobotE6ArmSimulator controller;
    controller.Rest(5, {300, 0, 150, 180, 0, 0});
    DobotMagicianE6Timings timings;
    timings.settlePoll = 1ms;
    timings.ping = [](std::string_view, std::int32_t) { return true; };
    const auto arm = std::make_shared<DobotMagicianE6>(controller.Settings(), timings);
    arm->QueryInfo();
    ASSERT_TRUE(DeviceRegistry::Register(arm));
    const std::string key = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
    RegisterStandardNodePropertiesPages();
    struct Restore
    {
        ~Restore()
        {
            test::UnregisterStandardNodePropertiesPages();
            EmergencyStop::SetOffered(false);
        }
    } restore;
    // However the test ends, the frame and any scan it started go while the
    // controller still answers, and the arm leaves the registry before it.
    struct Cleanup
    {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[this, key] {
        CloseFrame();
        DeviceRegistry::Remove(key);
    }};
    EmergencyStop::SetOffered(true);

    ASSERT_NE(main->projectActions.newProject(), nullptr);
    const std::shared_ptr<TaskNode> node = NewScanNode(MainFrame::ToolSpatial, {{3, 5}});
    ASSERT_NE(node, nullptr);
    // The node's properties open as the application opens them.
    ProjectPanel::SetPropertiesRunner({});
    auto* scanner = dynamic_cast<IScannerNode*>(node.get());
    ASSERT_NE(scanner, nullptr);
    scanner->scannerKey = key;
    scanner->scannerParameters = std::make_unique<DobotMagicianE6Parameters>();
    ProjectPanel* page = Page(0);
    ASSERT_TRUE(Beat([&] { return main->toolbar->GetToolEnabled(MainFrame::ToolRun); })) << "nothing to run";
    int runs = 0;
    const auto heardRun = [&](wxCommandEvent& event) {
        event.Skip();
        ++runs;
    };
    main->toolbar->Bind(wxEVT_TOOL, heardRun, MainFrame::ToolRun);
    const auto pumpUntil = [this](const std::function<bool()>& done) { return PumpUntil(done, 60s); };

    const struct
    {
        const char* name;
        std::function<void(DobotMagicianE6ControlPanel&)> build;
    } builds[] = {
        {"Create Map", [](DobotMagicianE6ControlPanel& panel) { test::Click(panel.CreateMapButton()); }},
        {"the plane wizard",
         [&](DobotMagicianE6ControlPanel& panel) {
             test::Click(panel.SetPlaneButton());
             DobotE6SetPlaneDialog* wizard = panel.PlaneWizard();
             ASSERT_TRUE(PumpUntil([&] { return wizard->RecordButton()->IsShownOnScreen(); }));
             std::size_t recorded = 0;
             for (const E6Pose& p : {E6Pose{300, 0, 100, 180, 0, 0}, E6Pose{400, 0, 100, 180, 0, 0},
                                     E6Pose{300, 100, 200, 180, 0, 0}}) {
                 controller.Rest(5, p);
                 ASSERT_TRUE(PumpUntil([&] { return arm->GetToolPose() == p; }));
                 ASSERT_TRUE(test::ClickOnScreen(*wizard->RecordButton(), pumpUntil));
                 ++recorded;
                 // The third point hides the wizard and starts the build.
                 ASSERT_TRUE(PumpUntil([&] {
                     return recorded < 3 ? wizard->RecordedPoses().size() == recorded : !wizard->IsShown();
                 })) << "the wizard did not take the click on point " << recorded;
             }
         }},
    };
    for (const auto& build : builds) {
        SCOPED_TRACE(build.name);
        controller.Rest(5, {300, 0, 150, 180, 0, 0});
        bool ended = false;
        test::WorkedModalDialogs inside([&](wxDialog& dialog) {
            struct End
            {
                wxDialog& dialog;
                bool& ended;
                ~End()
                {
                    ended = true;
                    dialog.EndModal(wxID_CANCEL);
                }
            } end{dialog, ended};
            auto* properties = dynamic_cast<NodePropertiesDialog*>(&dialog);
            ASSERT_NE(properties, nullptr);
            auto* probes = dynamic_cast<wxBookCtrlBase*>(properties->GetPage(NodePropertiesPageKind::Probes));
            ASSERT_NE(probes, nullptr);
            auto* scannerPage = dynamic_cast<NodePropertiesScannerPanel*>(probes->GetPage(0));
            ASSERT_NE(scannerPage, nullptr);
            auto* grid = dynamic_cast<LinkoraParametersPanel*>(scannerPage->GetSubPanel());
            ASSERT_NE(grid, nullptr);
            auto* panel = dynamic_cast<DobotMagicianE6ControlPanel*>(grid->GetArmPanel().window);
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(panel->OwnsArm());
            ASSERT_TRUE(PumpUntil([&] { return dialog.IsShownOnScreen() && arm->IsFeedbackFresh(5000); }));
            // Moved right of the main window's Run, which the user sees
            // beside it; its stop, at its bottom left, stays on the screen.
            const wxRect run = ToolOnScreen(MainFrame::ToolRun);
            ASSERT_FALSE(run.IsEmpty());
            dialog.Move(run.GetRight() + 20, dialog.GetPosition().y);
            ASSERT_TRUE(PumpUntil([&] { return !dialog.GetScreenRect().Intersects(run); }));

            ASSERT_NO_FATAL_FAILURE(build.build(*panel));
            ASSERT_TRUE(PumpUntil([&] { return panel->FreezeMapCheckBox()->GetValue(); }, 120s))
                << "no map was built";
            ASSERT_NO_FATAL_FAILURE(PointAtTool(MainFrame::ToolRun));
            ASSERT_TRUE(test::SendClick());
            const EmergencyStopButton& stop = properties->GetEmergencyStop()->GetButton();
            const auto stops = [&] {
                const auto commands = controller.dashboard.Commands();
                return std::count(commands.begin(), commands.end(), "EmergencyStop(1)");
            };
            const auto before = stops();
            ASSERT_TRUE(test::ClickOnScreen(stop, pumpUntil));
            EXPECT_TRUE(PumpUntil([&] { return stops() > before; })) << "the dialog's stop did not take the click";
            EXPECT_EQ(runs, 0) << "the main window took the click on Run";
        });
        page->OpenNodeProperties(node, {}, false);
        EXPECT_TRUE(ended);
        ASSERT_EQ(runs, 0);
        ASSERT_EQ(main->taskScheduler->GetScheduler().GetEntryCount(), 0u) << "a scan was started";
        // The arm's panel gives the arm back once its moves have ended.
        ASSERT_TRUE(PumpUntil([&] {
            std::unique_lock taken(arm->GetDeviceLock(), std::try_to_lock);
            return taken.owns_lock();
        }));
    }
    main->toolbar->Unbind(wxEVT_TOOL, heardRun, MainFrame::ToolRun);
}

} // namespace
} // namespace qel
