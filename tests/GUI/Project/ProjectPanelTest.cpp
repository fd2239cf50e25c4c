#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include "App/EndToEnd/SimulatedBench.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Project/IProjectPanel.h"
#include "App/Project/Project.h"
#include "App/Project/ProjectTestSupport.h"
#include "App/Project/ScanListRows.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "support/SavePicture.h"
#include "support/TempDir.h"
#include "GUI/Graphics/GlWindowTest.h"
#include "support/AtSourceRoot.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// The window as the screen shows it (its OpenGL views included), kept when
// RVL_SAVE_PICTURES names a folder.
void SaveScreenshot(wxWindow* window, const std::string& name)
{
    const wxRect area = window->GetScreenRect();
    wxBitmap bitmap(area.GetWidth(), area.GetHeight(), 24);
    {
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        memory.Blit(0, 0, area.GetWidth(), area.GetHeight(), &screen, area.GetX(), area.GetY());
    }
    const wxImage shot = bitmap.ConvertToImage();
    Image picture(shot.GetWidth(), shot.GetHeight(), 3, Image::kUnsigned8);
    std::memcpy(picture.GetData(), shot.GetData(), static_cast<std::size_t>(shot.GetWidth()) * shot.GetHeight() * 3);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, name);
}

class ProjectPanelTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        test::GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ::setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        ProjectPanel::SetRefreshPendingQuery([this] { return refreshPending; });
        ProjectPanel::SetPropertiesRunner([this](ProjectPanel&, const std::shared_ptr<Node>& node,
                                                 std::string_view page, bool readOnly) {
            opened.push_back(node->GetName() + (readOnly ? " (read-only)" : "") + (page.empty() ? "" : " @") +
                             std::string(page));
            return propertiesAnswer;
        });
        Frame(1000, 600);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        scheduler = new TaskSchedulerPanel(frame);
        scheduler->onNodeRunning = [this](const std::shared_ptr<Node>& node, bool running) {
            Project* project = node ? node->GetProject() : nullptr;
            if (IProjectPanel* page = project ? project->GetPanel() : nullptr)
            {
                page->ShowNodeRunning(node, running);
                const wxTreeItemId item(reinterpret_cast<void*>(node->GetTreeItem()));
                boldWhenTold.push_back(panel->GetTree()->IsBold(item));
            }
        };
        panel = new ProjectPanel(frame, Project(), scheduler);
        sizer->Add(panel, 1, wxEXPAND);
        sizer->Add(scheduler, 0, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        Pump();
    }

    void TearDown() override
    {
        if (frame)
        {
            if (scheduler)
                for (const auto& weak : scheduler->GetScheduler().GetEntries())
                    if (auto entry = weak.lock())
                        entry->Cancel();
            PumpUntil([this] { return scheduler->GetScheduler().GetEntryCount() == 0; });
        }
        test::GlWindowTest::TearDown();
        frame = nullptr;
        ProjectPanel::SetPropertiesRunner({});
        ProjectPanel::SetRefreshPendingQuery({});
    }

    // A spatial node on the simulated devices with default analyzer
    // settings, four cells, shown in the tree.
    std::shared_ptr<SpatialNode> AddSpatialNode(const std::string& name = "Board scan", int side = 2)
    {
        auto node = std::make_shared<SpatialNode>(panel->GetProject().GetRoot());
        panel->GetProject().GetRoot()->AddChild(node);
        node->SetName(name);
        node->scannerKey = bench.scannerKey;
        node->analyzerKey = bench.analyzerKey;
        auto cells = std::make_unique<LinkoraV1Parameters>();
        for (int column = 3; column < 3 + side; ++column)
            for (int row = 5; row < 5 + side; ++row)
                cells->SetCellSelected(column, row, true);
        node->scannerParameters = std::move(cells);
        node->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
        panel->AddNodeItem(panel->GetTree()->GetRootItem(), node);
        return node;
    }

    std::string RowText(long row, int column) const
    {
        return std::string(panel->GetScanList()->GetItemText(row, column).utf8_str());
    }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::SimulatedBench bench;
    test::FakeProjectUi ui;
    bool refreshPending = false;
    int propertiesAnswer = wxID_CANCEL;
    std::vector<std::string> opened;
    // The tree's bold state right after each running/finished call.
    std::vector<bool> boldWhenTold;
    TaskSchedulerPanel* scheduler = nullptr;
    ProjectPanel* panel = nullptr;
};

TEST_F(ProjectPanelTest, EmptyProjectShowsOnlyTheRootWithTheProjectIconAndRefusesToRunIt)
{
    wxTreeCtrl* tree = panel->GetTree();
    EXPECT_EQ(tree->GetCount(), 1u);
    EXPECT_EQ(tree->GetItemImage(tree->GetRootItem()), 0);
    panel->SelectItem(tree->GetRootItem());
    Pump();
    EXPECT_EQ(panel->GetCurrentNode(), panel->GetProject().GetRoot());
    EXPECT_EQ(panel->GetScanList()->GetItemCount(), 0);

    EXPECT_FALSE(panel->RunNode(panel->GetProject().GetRoot(), false));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "Tasks can not be run from this node.");
    EXPECT_EQ(ui.messageCaptions[0], " ");
    EXPECT_EQ(scheduler->GetScheduler().GetEntryCount(), 0u);
}

TEST_F(ProjectPanelTest, NodeIconsFollowTheNodeKindAndUnknownKindsGetTheCustomPicture)
{
    EXPECT_EQ(ProjectPanel::GetNodeIconIndex(std::make_shared<RootNode>().get()), 0);
    EXPECT_EQ(ProjectPanel::GetNodeIconIndex(std::make_shared<SpectralNode>().get()), 1);
    EXPECT_EQ(ProjectPanel::GetNodeIconIndex(std::make_shared<SpatialNode>().get()), 2);
    EXPECT_EQ(ProjectPanel::GetNodeIconIndex(std::make_shared<ReportGeneratorNode>().get()), 5);
    EXPECT_EQ(ProjectPanel::GetNodeIconIndex(std::make_shared<ComparisonNode>().get()), 6);
    EXPECT_EQ(ProjectPanel::LoadNodeIcons().size(), 9u);
}

TEST_F(ProjectPanelTest, PendingDeviceRefreshRefusesEveryRunAndMakesNoEntry)
{
    auto node = AddSpatialNode();
    refreshPending = true;
    EXPECT_FALSE(panel->RunNode(node, false));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "Devices are currently being refreshed, a scan cannot be run now.");
    EXPECT_TRUE(node->GetEntries().empty());
    EXPECT_EQ(scheduler->GetScheduler().GetEntryCount(), 0u);
}

TEST_F(ProjectPanelTest, SpatialRunQueuesATaskListsItsRowBoldensTheNodeAndDrawsTheScan)
{
    auto node = AddSpatialNode("Board scan", 6);
    panel->SelectItem(wxTreeItemId(reinterpret_cast<void*>(node->GetTreeItem())));
    Pump();
    const auto id = panel->RunNode(node, false);
    ASSERT_TRUE(id);
    EXPECT_EQ(scheduler->GetScheduler().GetEntryCount(), 1u);
    EXPECT_TRUE(panel->GetProject().modified);
    ASSERT_EQ(panel->GetScanList()->GetItemCount(), 1);
    EXPECT_EQ(RowText(0, 0), "#1");
    EXPECT_EQ(RowText(0, 1), "");
    panel->RefreshScanList();
    EXPECT_EQ(RowText(0, 1), "FRQ: 10-110MHz, RBW: 100kHz");

    const wxTreeItemId item(reinterpret_cast<void*>(node->GetTreeItem()));
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    ASSERT_TRUE(PumpUntil([&] { return boldWhenTold.size() >= 2; }));
    EXPECT_EQ(boldWhenTold, (std::vector<bool>{true, false}));
    EXPECT_FALSE(panel->GetTree()->IsBold(item));
    PumpUntil([&] { return panel->GetScanList()->GetItemTextColour(0) == wxColour(0, 0, 0); }, 2s);
    EXPECT_EQ(node->GetEntry(*id)->data->GetStatus(), ScanDataStatus::Complete);
    EXPECT_EQ(panel->GetScanList()->GetItemTextColour(0), wxColour(0, 0, 0));
    SaveScreenshot(frame, "project_panel_done");
}

TEST_F(ProjectPanelTest, RemovedEntryRowGoesAtTheNextTickAndNewEntriesAppendInIdOrder)
{
    auto node = AddSpatialNode();
    panel->SelectItem(wxTreeItemId(reinterpret_cast<void*>(node->GetTreeItem())));
    Pump();
    refreshPending = false;
    // Entries made without running: the list must follow the node alone.
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 3; ++i)
    {
        std::uint64_t id = 0;
        auto task = node->MakeTask(&id);
        ids.push_back(id);
    }
    panel->RefreshScanList();
    ASSERT_EQ(panel->GetScanList()->GetItemCount(), 3);
    EXPECT_EQ(panel->GetRowId(2), ids[2]);
    node->RemoveEntry(ids[1]);
    panel->RefreshScanList();
    ASSERT_EQ(panel->GetScanList()->GetItemCount(), 2);
    EXPECT_EQ(panel->GetRowId(0), ids[0]);
    EXPECT_EQ(panel->GetRowId(1), ids[2]);
    const auto colour = ScanStatusColour(static_cast<std::int32_t>(node->GetEntry(ids[0])->data->GetStatus()));
    EXPECT_EQ(panel->GetScanList()->GetItemTextColour(0), wxColour(colour[0], colour[1], colour[2]));
}

TEST_F(ProjectPanelTest, OpeningPropertiesMarksTheProjectModifiedEvenOnCancel)
{
    auto node = AddSpatialNode("Edited");
    panel->GetProject().modified = false;
    EXPECT_EQ(panel->OpenNodeProperties(node, {}, false), wxID_CANCEL);
    EXPECT_TRUE(panel->GetProject().modified);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "Edited");
}

TEST_F(ProjectPanelTest, SetProjectRebuildsTheWholeTreeAndNamesThePanel)
{
    Project project;
    auto spatial = std::make_shared<SpatialNode>(project.GetRoot());
    project.GetRoot()->AddChild(spatial);
    auto child = std::make_shared<SpectralNode>(spatial);
    spatial->AddChild(child);
    panel->SetProject(std::move(project));
    EXPECT_EQ(panel->GetTree()->GetCount(), 3u);
    EXPECT_EQ(panel->GetProject().GetPanel(), static_cast<IProjectPanel*>(panel));
    EXPECT_EQ(child->GetProject(), &panel->GetProject());
    EXPECT_EQ(panel->GetNodeFromItem(wxTreeItemId(reinterpret_cast<void*>(child->GetTreeItem()))), child);
}

TEST_F(ProjectPanelTest, ContinuousProjectQueuesAnotherPassWhenTheQueueEmptiesUntilCleared)
{
    panel->RunProjectContinuously();
    EXPECT_FALSE(panel->IsContinuousProject()) << "no top-level task node: nothing to repeat";

    auto node = AddSpatialNode();
    panel->RunProjectContinuously();
    EXPECT_TRUE(panel->IsContinuousProject());
    ASSERT_TRUE(PumpUntil([&] { return node->GetEntries().size() >= 2; }, 120s));
    panel->ClearContinuousProject();
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    const auto passes = node->GetEntries().size();
    Pump();
    EXPECT_EQ(node->GetEntries().size(), passes);
}

TEST_F(ProjectPanelTest, ClosingThePageWhileItsTaskRunsLeavesTheNodeWithoutAProject)
{
    auto node = AddSpatialNode();
    ASSERT_TRUE(panel->RunNode(node, false));
    panel->Destroy();
    panel = nullptr;
    Pump();
    EXPECT_EQ(node->GetProject(), nullptr);
    // The task ends and reports its node: no page to reach, nothing freed.
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
}

} // namespace
} // namespace qel
