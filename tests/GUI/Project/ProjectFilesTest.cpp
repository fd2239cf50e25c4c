#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/dataview.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "App/EndToEnd/SimulatedBench.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "App/Project/ProjectTestSupport.h"
#include "App/Project/RecentProjects.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Project/ProjectFiles.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Project/ProjectsNotebook.h"
#include "GUI/RavelinApp/WxProjectUi.h"
#include "ProjectPanelFixture.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Filesystem/Directory.h"
#include "support/AtSourceRoot.h"
#include "support/SavePicture.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// A project file with one spatial node on the simulated devices.
std::string WriteProject(const std::string& path, const test::SimulatedBench& bench)
{
    Project project;
    auto node = bench.AddNode<SpatialNode>(project, "Board scan");
    auto cells = std::make_unique<LinkoraV1Parameters>();
    for (int column = 10; column < 16; ++column)
        for (int row = 10; row < 16; ++row)
            cells->SetCellSelected(column, row, true);
    node->scannerParameters = std::move(cells);
    node->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
    std::ofstream(path, std::ios::binary) << project.SerializeBinary();
    return path;
}

class ProjectFilesTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        test::GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        wxInitAllImageHandlers();
        main = new MainFrame;
        main->Show();
        files = std::make_unique<ProjectFiles>(*main, recent);
        files->askOpenFile = [] { return std::optional<std::string>(); };
        Pump();
    }

    void TearDown() override
    {
        if (main)
        {
            for (const auto& weak : main->taskScheduler->GetScheduler().GetEntries())
                if (auto entry = weak.lock())
                    entry->Cancel();
            PumpUntil([this] { return main->taskScheduler->GetScheduler().GetEntryCount() == 0; });
            for (std::size_t i = 0; i < main->projectsNotebook->GetPageCount(); ++i)
                if (auto* page = dynamic_cast<ProjectPanel*>(main->projectsNotebook->GetPage(i)))
                    page->GetProject().modified = false;
            main->Destroy();
            Pump();
        }
        test::GlWindowTest::TearDown();
    }

    std::string Title(std::size_t page) const
    {
        return std::string(main->projectsNotebook->GetPageText(page).utf8_str());
    }
    ProjectPanel* Page(std::size_t page) const
    {
        return dynamic_cast<ProjectPanel*>(main->projectsNotebook->GetPage(page));
    }
    // What the notebook's tab close decides: true when the page may go.
    bool CloseTab(std::size_t page)
    {
        wxAuiNotebookEvent event(wxEVT_AUINOTEBOOK_PAGE_CLOSE, main->projectsNotebook->GetId());
        event.SetSelection(static_cast<int>(page));
        main->projectsNotebook->OnPageClose(event);
        return event.IsAllowed();
    }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::SimulatedBench bench;
    test::FakeProjectUi ui;
    RecentProjects recent{folder.Path() + "/recent"};
    MainFrame* main = nullptr;
    std::unique_ptr<ProjectFiles> files;
};

TEST_F(ProjectFilesTest, TitlesCountNewProjectsAndAnOpenFileTakesItsName)
{
    files->NewProject();
    files->OpenProject(WriteProject(folder.Path() + "/board.rvl", bench));
    files->NewProject();
    ASSERT_EQ(main->projectsNotebook->GetPageCount(), 3u);
    EXPECT_EQ(Title(0), "Project (1)");
    EXPECT_EQ(Title(1), "board");
    EXPECT_EQ(Title(2), "Project (3)");
    EXPECT_EQ(Page(1)->GetTree()->GetCount(), 2u);
    EXPECT_EQ(recent.GetEntries(), std::vector<std::string>{folder.Path() + "/board.rvl"});
}

TEST_F(ProjectFilesTest, OpeningAnOpenFileSelectsItsPageAndAddsNone)
{
    const std::string path = WriteProject(folder.Path() + "/board.rvl", bench);
    files->OpenProject(path);
    files->NewProject();
    files->OpenProject(folder.Path() + "/./board.rvl");
    EXPECT_EQ(main->projectsNotebook->GetPageCount(), 2u);
    EXPECT_EQ(main->projectsNotebook->GetSelection(), 0);
}

TEST_F(ProjectFilesTest, SaveAsRenamesThePageAndSaveWithoutAPageSaysSo)
{
    files->NewProject();
    ui.fileName = folder.Path() + "/renamed.rvl";
    files->SaveProject(Page(0), true);
    EXPECT_EQ(Title(0), "renamed");
    EXPECT_EQ(recent.GetEntries().front(), folder.Path() + "/renamed.rvl");
    files->SaveProject(nullptr, false);
    EXPECT_EQ(ui.messages.back(), "There is no project to save.");
}

// The toolkit's own file dialogs, answered as a user would: Save of a new
// project wrote the name as typed, without the project extension.
TEST_F(ProjectFilesTest, OpenAndSaveOfANewProjectGoThroughTheToolkitsFileDialogs)
{
    WxProjectUi dialogUi;
    SetProjectUi(&dialogUi);
    struct Restore
    {
        ProjectUi* ui;
        ~Restore() { SetProjectUi(ui); }
    } restore{&ui};
    ProjectFiles withDialogs(*main, recent);
    using Dialogs = test::ScriptedDialogs;

    const std::string opened = WriteProject(folder.Path() + "/Prüfplatz Ä mit einem langen Namen.rvl", bench);
    {
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(opened)};
        withDialogs.OpenProject("");
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].title, "Open Ravelin project...");
        EXPECT_EQ(dialogs.shown[0].wildcard, "Ravelin Project (*.rvl)|*.rvl");
        EXPECT_EQ(dialogs.shown[0].folder, ToUtf8(wxGetHomeDir())) << "not the working directory";
    }
    ASSERT_EQ(main->projectsNotebook->GetPageCount(), 1u);
    EXPECT_EQ(Title(0), "Prüfplatz Ä mit einem langen Namen");
    EXPECT_EQ(Page(0)->GetTree()->GetCount(), 2u);

    withDialogs.NewProject();
    {
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(folder.Path() + "/Neue Platine"), Dialogs::Press(wxID_OK)};
        withDialogs.SaveProject(Page(1), false);
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[0].title, "Save Ravelin project...");
        EXPECT_EQ(dialogs.shown[0].folder, folder.Path()) << "where the last project was opened";
    }
    const std::string saved = folder.Path() + "/Neue Platine.rvl";
    EXPECT_EQ(Title(1), "Neue Platine");
    EXPECT_EQ(Page(1)->GetProject().GetFileName(), saved);
    EXPECT_TRUE(fs::Exists(saved));
    EXPECT_FALSE(fs::Exists(folder.Path() + "/Neue Platine"));
    EXPECT_EQ(recent.GetEntries(), (std::vector<std::string>{saved, opened}));
}

TEST_F(ProjectFilesTest, TabCloseAsksOnlyForModifiedProjectsAndAFailedSaveKeepsThePage)
{
    files->NewProject();
    EXPECT_TRUE(CloseTab(0)) << "unchanged project closes without a question";
    EXPECT_TRUE(ui.questions.empty());
    Page(0)->GetProject().modified = true;
    ui.answer = SaveChangesAnswer::Cancel;
    EXPECT_FALSE(CloseTab(0));
    ui.answer = SaveChangesAnswer::Yes;
    ui.fileName.reset(); // Save As cancelled: the changes would be lost
    EXPECT_FALSE(CloseTab(0));
    ui.fileName = folder.Path() + "/kept.rvl";
    EXPECT_TRUE(CloseTab(0));
    EXPECT_FALSE(Page(0)->GetProject().modified);
    Page(0)->GetProject().modified = true;
    ui.answer = SaveChangesAnswer::No;
    EXPECT_TRUE(CloseTab(0));
}

TEST_F(ProjectFilesTest, OpenedProjectRunsOnSimulatedDevicesSavesAndReopens)
{
    const std::string path = WriteProject(folder.Path() + "/board.rvl", bench);
    files->OpenProject(path);
    ProjectPanel* page = Page(0);
    ASSERT_NE(page, nullptr);
    main->taskScheduler->onNodeRunning = [](const std::shared_ptr<Node>& node, bool running) {
        Project* project = node ? node->GetProject() : nullptr;
        if (IProjectPanel* panel = project ? project->GetPanel() : nullptr)
            panel->ShowNodeRunning(node, running);
    };
    auto node = page->GetProject().GetRoot()->GetChildren().at(0);
    page->GetTree()->Expand(page->GetTree()->GetRootItem());
    page->SelectItem(wxTreeItemId(reinterpret_cast<void*>(node->GetTreeItem())));
    ASSERT_TRUE(page->RunNode(node, false));
    ASSERT_TRUE(PumpUntil([&] { return main->taskScheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    const auto start = std::chrono::steady_clock::now();
    PumpUntil([&] { return std::chrono::steady_clock::now() - start > 1s; }, 3s);

    // The main window after the scan, for a person to look at.
    SaveScreenshot(main, "main_window_after_scan");

    EXPECT_EQ(page->GetScanRows().GetRowCount(), 1u);
    EXPECT_TRUE(page->GetProject().modified);
    files->SaveProject(page, false);
    EXPECT_FALSE(page->GetProject().modified);

    Project reread;
    ASSERT_TRUE(reread.Load(path));
    auto saved = std::dynamic_pointer_cast<SpatialNode>(reread.GetRoot()->GetChildren().at(0));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetEntries().size(), 1u);
}


// Open showed the task scheduler's column though no task was queued: an
// empty strip as wide as the column stayed at the window's right edge, past
// any resize, until a task came and went.
TEST_F(ProjectFilesTest, AProjectsPageReachesTheWindowsRightEdgeWhileNoTaskIsQueued)
{
    main->SetSize(1280, 720);
    Pump();
    // Beside the page, the column keeps only its placeholder, a pixel wide.
    const auto strip = [&] { return main->GetClientSize().GetWidth() - main->projectsNotebook->GetRect().GetRight() - 1; };
    const auto pageReachesTheEdge = [&] { return strip() <= 1 && !main->taskScheduler->IsShown(); };
    files->OpenProject(WriteProject(folder.Path() + "/board.rvl", bench));
    ASSERT_TRUE(PumpUntil(pageReachesTheEdge, 10s))
        << "a strip of " << strip() << " px beside the page after Open";
    SaveScreenshot(main, "project_opened_1280x720");
    main->SetSize(1024, 600);
    EXPECT_TRUE(PumpUntil(pageReachesTheEdge, 10s)) << "after a resize";
    files->NewProject();
    EXPECT_TRUE(PumpUntil(pageReachesTheEdge, 10s)) << "after New";

    // The column still comes with a task and goes when the queue empties.
    // A run of a few cells may show the column and take it away again
    // before the test first looks: the positioner, busy elsewhere at first,
    // keeps the task queued until the column has been seen.
    ProjectPanel* page = Page(0);
    auto node = page->GetProject().GetRoot()->GetChildren().at(0);
    {
        std::unique_lock busy(bench.scanner->GetDeviceLock());
        ASSERT_TRUE(page->RunNode(node, false));
        EXPECT_TRUE(PumpUntil([&] { return main->taskScheduler->IsShown(); }, 30s));
    }
    ASSERT_TRUE(PumpUntil([&] { return main->taskScheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    EXPECT_TRUE(PumpUntil(pageReachesTheEdge, 10s)) << "after the run";
}

// Start-up opens the projects named on the command line as soon as it has
// shown the window, which a window manager may give its size only later: the
// page, laid out narrow first, kept a left pane of 157 px, where the scan
// list showed "D" of its Date/Time column. File > Open and New into a window
// of its size gave 300 px.
TEST_F(ProjectFilesTest, APageLaidOutBeforeItsWindowHasItsSizeGetsTheFullLeftPaneAndKeepsADraggedWidth)
{
    main->SetSize(240, 400);
    Pump();
    // As start-up does: one call after the other, no event handled between.
    files->OpenProject(WriteProject(folder.Path() + "/board.rvl", bench));
    files->NewProject();
    main->SetSize(1280, 720);
    for (std::size_t index = 0; index < 2; ++index)
    {
        SCOPED_TRACE(Title(index));
        main->projectsNotebook->SetSelection(index);
        // The tree and the scan list lie in the left pane of the page's
        // outer splitter.
        wxWindow* left = Page(index)->GetTree()->GetParent()->GetParent();
        auto* outer = dynamic_cast<wxSplitterWindow*>(left->GetParent());
        ASSERT_NE(outer, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return outer->GetSashPosition() == 300 && left->GetSize().x >= 290; }, 10s))
            << "sash at " << outer->GetSashPosition() << ", left pane " << left->GetSize().x << " px";
    }
    main->projectsNotebook->SetSelection(0);
    // The picture, for a person to look at, once the toolkit has painted.
    const auto shown = std::chrono::steady_clock::now();
    PumpUntil([&] { return std::chrono::steady_clock::now() - shown > 1s; }, 3s);
    SaveScreenshot(main, "project_opened_at_start_up_1280x720");

    // The width the user drags the pane to is the one that comes back after
    // the window was too narrow for it.
    wxWindow* left = Page(0)->GetTree()->GetParent()->GetParent();
    auto* outer = dynamic_cast<wxSplitterWindow*>(left->GetParent());
    ASSERT_NE(outer, nullptr);
    const int middle = outer->GetClientSize().GetHeight() / 2;
    const wxPoint from = outer->ClientToScreen(wxPoint(outer->GetSashPosition() + outer->GetSashSize() / 2, middle));
    const wxPoint to = outer->ClientToScreen(wxPoint(420 + outer->GetSashSize() / 2, middle));
    wxUIActionSimulator input;
    const auto moveTo = [&](const wxPoint& at) {
        return input.MouseMove(at) && PumpUntil([&] { return wxGetMousePosition() == at; }, 30s);
    };
    const bool pressed = moveTo(from) && input.MouseDown();
    bool dragged = pressed;
    for (int step = 1; step <= 8 && dragged; ++step)
        dragged = moveTo(wxPoint(from.x + (to.x - from.x) * step / 8, from.y));
    // The button goes up whatever failed: held, it would drag in the tests
    // that follow.
    if (pressed)
        dragged = input.MouseUp() && dragged;
    ASSERT_TRUE(dragged) << "the X server refused the drag or the pointer did not arrive";
    ASSERT_TRUE(PumpUntil([&] { return outer->GetSashPosition() != 300; }, 30s)) << "the drag did not move the sash";
    const int width = outer->GetSashPosition();
    EXPECT_NEAR(width, 420, 8);
    main->SetSize(300, 400);
    ASSERT_TRUE(PumpUntil([&] { return outer->GetSashPosition() < width; }, 10s))
        << "the narrow window kept the pane";
    main->SetSize(1280, 720);
    EXPECT_TRUE(PumpUntil([&] { return outer->GetSashPosition() == width && main->GetSize().x == 1280; }, 10s))
        << "sash at " << outer->GetSashPosition();
}

} // namespace
} // namespace qel
