#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <wx/dataview.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/treectrl.h>

#include "App/Node/ComparisonNode.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Project/ScanListRows.h"
#include "ProjectPanelFixture.h"
#include "RVL/App/Data/IScanData.h"
#include "support/AnsweredMessageBoxes.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

TEST_F(ProjectPanelTest, EmptyProjectShowsOnlyTheRootWithTheProjectIconAndRefusesToRunIt)
{
    wxTreeCtrl* tree = panel->GetTree();
    EXPECT_EQ(tree->GetCount(), 1u);
    EXPECT_EQ(tree->GetItemImage(tree->GetRootItem()), 0);
    panel->SelectItem(tree->GetRootItem());
    Pump();
    EXPECT_EQ(panel->GetCurrentNode(), panel->GetProject().GetRoot());
    EXPECT_EQ(RowCount(), 0);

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
    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(RowText(0, 0), "#1");
    EXPECT_EQ(RowText(0, 1), "");
    panel->RefreshScanList();
    EXPECT_EQ(RowText(0, 1), "FRQ: 10-110MHz, RBW: 100kHz");

    const wxTreeItemId item(reinterpret_cast<void*>(node->GetTreeItem()));
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    ASSERT_TRUE(PumpUntil([&] { return boldWhenTold.size() >= 2; }));
    EXPECT_EQ(boldWhenTold, (std::vector<bool>{true, false}));
    EXPECT_FALSE(panel->GetTree()->IsBold(item));
    PumpUntil([&] { return RowColour(0) == wxColour(0, 0, 0); }, 2s);
    EXPECT_EQ(node->GetEntry(*id)->data->GetStatus(), ScanDataStatus::Complete);
    EXPECT_EQ(RowColour(0), wxColour(0, 0, 0));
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
    ASSERT_EQ(RowCount(), 3);
    EXPECT_EQ(panel->GetRowId(2), ids[2]);
    node->RemoveEntry(ids[1]);
    panel->RefreshScanList();
    ASSERT_EQ(RowCount(), 2);
    EXPECT_EQ(panel->GetRowId(0), ids[0]);
    EXPECT_EQ(panel->GetRowId(1), ids[2]);
    const auto colour = ScanStatusColour(static_cast<std::int32_t>(node->GetEntry(ids[0])->data->GetStatus()));
    EXPECT_EQ(RowColour(0), wxColour(colour[0], colour[1], colour[2]));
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


TEST_F(ProjectPanelTest, ARefusedSecondLiveTrackingScanLeavesNoEntryBehind)
{
    test::AnsweredMessageBoxes boxes;
    auto first = AddSpatialNode("Tracked", 6);
    auto second = AddSpatialNode("Also tracked");
    first->scannerKind = ScannerKind::LiveTracking;
    second->scannerKind = ScannerKind::LiveTracking;
    ASSERT_TRUE(panel->RunNode(first, false));
    // Held here, the first scan keeps the one live-tracking place even if it
    // ends early.
    const auto entries = scheduler->GetScheduler().GetEntries();
    ASSERT_EQ(entries.size(), 1u);
    auto held = entries[0].lock();
    ASSERT_TRUE(held);
    // The first run is shown running (its node bold and selected) from the
    // scheduler's thread once it starts; that must have happened before the
    // second node is chosen, or it would select the first node again.
    const wxTreeItemId firstItem(reinterpret_cast<void*>(first->GetTreeItem()));
    ASSERT_TRUE(PumpUntil([&] { return panel->GetTree()->IsBold(firstItem); }, 60s));
    Pump();

    panel->SelectItem(wxTreeItemId(reinterpret_cast<void*>(second->GetTreeItem())));
    Pump();
    EXPECT_FALSE(panel->RunNode(second, false));
    EXPECT_TRUE(second->GetEntries().empty());
    EXPECT_EQ(RowCount(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); }, 60s));
    EXPECT_TRUE(boxes.texts[0].starts_with("A live tracking scan is already in progress.")) << boxes.texts[0];

    held->Cancel();
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    held.reset();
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
