#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "App/Node/ComparisonData.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Project/NodeClipboard.h"
#include "App/Project/NodeEditing.h"
#include "App/Project/NodeMenuRules.h"
#include "GUI/Dialogs/ExportPrompts.h"
#include "GUI/Dialogs/ExportToCSVDialog.h"
#include "GUI/Report/ReportGeneratingDialog.h"
#include "GUI/TaskScheduler/TaskWindow.h"
#include "GUI/Views/ScanViewWindow.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "support/LogCapture.h"
#include "support/ScriptedDialogs.h"
#include "ProjectPanelFixture.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/SAScanData.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// The export dialog's boxes and file selector, answered by the test.
class ScriptedExportPrompts final : public ExportPrompts
{
public:
    void ShowMessage(wxWindow*, std::string_view text, MessageIcon) override { messages.emplace_back(text); }
    bool AskYesNo(wxWindow*, std::string_view) override { return true; }
    std::string AskCsvFileName(wxWindow*, std::string_view, std::string_view proposedName) override
    {
        proposedNames.emplace_back(proposedName);
        return fileName;
    }

    std::vector<std::string> messages;
    std::vector<std::string> proposedNames;
    std::string fileName;
};

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The node menu and the scan list menu as the user meets them: a right click
// on a real page pops the menu up (here: the test reads it), and a chosen
// item reaches the menu as the toolkit sends it.
class ProjectPanelMenuTest : public ProjectPanelTest
{
protected:
    void SetUp() override
    {
        ProjectPanelTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetClipboardNode(nullptr);
        AnswerMenus();
        ProjectPanel::SetExportRunner([this](ProjectPanel& page, const std::shared_ptr<Node>& node,
                                             const std::shared_ptr<IScanData>& data,
                                             const std::shared_ptr<DataViewOptions>& options) {
            ExportToCSVDialog dialog(&page, node, data, options, [](std::string_view) { return nullptr; },
                                     &exportPrompts);
            dialog.ExportToFile();
            ++exports;
            return wxID_OK;
        });
    }

    void TearDown() override
    {
        ProjectPanel::SetExportRunner({});
        SetClipboardNode(nullptr);
        ProjectPanelTest::TearDown();
    }

    // Right-clicks the node's item; picks the item `id` when given. Without
    // `pump`, nothing queued meanwhile (a task's news) is handled yet.
    void NodeMenu(const std::shared_ptr<Node>& node, std::optional<int> id = std::nullopt, bool pump = true)
    {
        pick = id;
        wxTreeEvent event(wxEVT_TREE_ITEM_RIGHT_CLICK, panel->GetTree(), ItemOf(node));
        panel->GetTree()->GetEventHandler()->ProcessEvent(event);
        if (pump)
            Pump();
    }

    // Opens the scan list's menu over the selected rows.
    void ScanMenu(std::optional<int> id = std::nullopt)
    {
        pick = id;
        wxDataViewCtrl* list = panel->GetScanList();
        wxContextMenuEvent event(wxEVT_CONTEXT_MENU, list->GetId(), wxDefaultPosition);
        event.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(event);
        Pump();
    }

    // Runs the node once on the simulated positioner, which names the
    // board's probe table "Travix" and no table for the arm's cells; null
    // when the scan did not come out naming `table`.
    std::shared_ptr<ScanDataEntry> RunScan(const std::shared_ptr<SpatialNode>& node, std::string_view table = "Travix")
    {
        panel->SelectItem(ItemOf(node));
        Pump();
        if (!panel->RunNode(node, false) ||
            !PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s))
        {
            ADD_FAILURE() << "the scan did not run to its end";
            return nullptr;
        }
        Pump();
        if (node->GetEntries().size() != 1u)
        {
            ADD_FAILURE() << node->GetEntries().size() << " scans";
            return nullptr;
        }
        auto entry = node->GetEntry(node->GetEntries().begin()->first);
        const auto* scan = dynamic_cast<const SAScanData*>(entry->data.get());
        if (scan == nullptr || scan->IsEmpty() || scan->GetCompensationId() != table)
        {
            ADD_FAILURE() << "the scan is empty or names another table: \""
                          << (scan ? scan->GetCompensationId() : std::string()) << "\"";
            return nullptr;
        }
        return entry;
    }

    // A spatial node on the simulated positioner as the arm: two cells of
    // the arm's grid with a height, shown in the tree.
    std::shared_ptr<SpatialNode> AddArmNode(const std::string& name)
    {
        auto node = AddSpatialNode(name);
        auto arm = std::make_unique<DobotMagicianE6Parameters>();
        arm->heights.At(DobotMagicianE6Parameters::BaseCentre, DobotMagicianE6Parameters::BaseCentre) = 0;
        arm->heights.At(DobotMagicianE6Parameters::BaseCentre + 1, DobotMagicianE6Parameters::BaseCentre) = 0;
        node->scannerParameters = std::move(arm);
        return node;
    }

    static std::size_t CountRecords(const ScanDataEntry& entry)
    {
        const auto* spatial = dynamic_cast<const SpatialScanData*>(entry.data.get());
        if (spatial == nullptr)
            return 0;
        std::shared_lock lock(spatial->dataLock);
        return static_cast<std::size_t>(
            std::count_if(spatial->records.begin(), spatial->records.end(), [](const auto& r) { return r != nullptr; }));
    }

    // The names on the task column's rows, sorted.
    std::vector<std::string> TaskRows() const
    {
        std::vector<std::string> names;
        for (wxWindow* child : scheduler->GetChildren())
            if (const auto* row = dynamic_cast<const TaskWindow*>(child); row && row->IsShown())
                names.emplace_back(row->nameLabel->GetLabel().utf8_str());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Waits until the node's continuous run, the running entry, is past
    // its first pass over its `cells` cells (a step per cell and one that
    // starts the next pass).
    bool RunsPassAfterPass(const std::string& name, std::uint64_t cells)
    {
        return PumpUntil(
            [&] {
                const auto entry = scheduler->GetScheduler().GetActiveEntry();
                return entry && entry->GetName() == name && entry->GetState() == TaskScheduler::Running &&
                       entry->GetStepCount() > cells + 1;
            },
            120s);
    }

    bool SchedulerIdle() const { return scheduler->GetScheduler().GetEntryCount() == 0 && TaskRows().empty(); }

    ScriptedExportPrompts exportPrompts;
    int exports = 0;
};

TEST_F(ProjectPanelMenuTest, RootMenuRunsNothingKeepsTheRootAndOffersPasteOnlyAfterCutOrCopy)
{
    const auto root = panel->GetProject().GetRoot();
    NodeMenu(root);
    EXPECT_EQ(shown, (std::vector<std::string>{"(Run)", "(Run Continuously)", "-", "Spectral Node", "Spatial Node",
                                               "Combined Node", "-", "Cut", "Copy", "(Paste)", "(Duplicate)", "-",
                                               "(Remove)", "Rename", "-", "Properties"}));
    EXPECT_EQ(Selected(), root) << "the right-clicked item is selected first";

    // Cut on the root puts it on the clipboard but leaves it in place.
    NodeMenu(root, 5);
    EXPECT_EQ(GetClipboardNode(), root);
    EXPECT_EQ(panel->GetTree()->GetCount(), 1u);
    EXPECT_FALSE(panel->GetProject().modified);
    NodeMenu(root);
    EXPECT_EQ(shown[9], "Paste");

    SetClipboardNode(nullptr);
    auto node = AddSpatialNode("Board");
    NodeMenu(node, 6);
    EXPECT_EQ(GetClipboardNode(), node) << "Copy keeps the node itself; Paste makes the copy";
    NodeMenu(root);
    EXPECT_EQ(shown[9], "Paste");
    EXPECT_FALSE(panel->GetProject().modified) << "Copy changes nothing";
}

TEST_F(ProjectPanelMenuTest, CutBranchLeavesTheTreeAndPastesElsewhereAsTheNodeAlone)
{
    auto branch = AddSpatialNode("Branch");
    auto leaf = std::make_shared<SpectralNode>(branch);
    leaf->SetName("Leaf");
    branch->AddChild(leaf);
    panel->AddNodeItem(ItemOf(branch), leaf);
    auto target = AddSpatialNode("Target");
    panel->GetTree()->ExpandAll();
    ASSERT_EQ(panel->GetTree()->GetCount(), 4u);

    NodeMenu(branch, 5);
    EXPECT_EQ(GetClipboardNode(), branch);
    EXPECT_TRUE(panel->GetProject().modified);
    EXPECT_EQ(panel->GetTree()->GetCount(), 2u) << "the whole branch leaves the tree";
    EXPECT_EQ(panel->GetProject().GetRoot()->GetChildren(), (std::vector<std::shared_ptr<Node>>{target}));
    EXPECT_EQ(branch->GetTreeItem(), 0u) << "no node may keep an item the tree has freed";
    EXPECT_EQ(leaf->GetTreeItem(), 0u);
    EXPECT_EQ(Selected(), panel->GetProject().GetRoot()) << "the parent takes the selection";
    EXPECT_EQ(panel->GetCurrentNode(), panel->GetProject().GetRoot());

    panel->GetProject().modified = false;
    NodeMenu(target, 7);
    ASSERT_EQ(target->GetChildCount(), 1u);
    const auto copy = target->GetChild(0);
    EXPECT_NE(copy, branch);
    EXPECT_EQ(copy->GetName(), "Branch");
    EXPECT_EQ(copy->GetChildCount(), 0u) << "a cut branch pastes as its node alone";
    EXPECT_EQ(copy->GetProject(), &panel->GetProject());
    EXPECT_EQ(Selected(), copy) << "Paste selects the new item";
    EXPECT_EQ(panel->GetTree()->GetItemParent(ItemOf(copy)), ItemOf(target));
    EXPECT_EQ(panel->GetTree()->GetItemImage(ItemOf(copy)), 2);
    EXPECT_TRUE(panel->GetProject().modified);

    // Pasting again gives another copy: the clipboard keeps its node.
    NodeMenu(target, 7);
    EXPECT_EQ(target->GetChildCount(), 2u);
    EXPECT_EQ(GetClipboardNode(), branch);
    Show("project_panel_tree_edits");
}

TEST_F(ProjectPanelMenuTest, DuplicateSelectsTheTwinAndRemoveTakesTheBranchWithoutAsking)
{
    auto first = AddSpatialNode("First");
    auto second = AddSpatialNode("Second");
    auto child = std::make_shared<SpatialNode>(first);
    first->AddChild(child);
    panel->AddNodeItem(ItemOf(first), child);

    NodeMenu(first, 8);
    const auto& children = panel->GetProject().GetRoot()->GetChildren();
    ASSERT_EQ(children.size(), 3u);
    const auto twin = children[2];
    EXPECT_EQ(twin->GetName(), "First");
    EXPECT_EQ(twin->GetChildCount(), 0u);
    EXPECT_EQ(Selected(), twin);
    EXPECT_EQ(panel->GetTree()->GetItemParent(ItemOf(twin)), panel->GetTree()->GetRootItem());
    EXPECT_TRUE(panel->GetProject().modified);

    panel->GetProject().modified = false;
    const auto itemsBefore = panel->GetTree()->GetCount();
    NodeMenu(first, 10);
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_TRUE(panel->GetProject().modified);
    EXPECT_EQ(panel->GetTree()->GetCount(), itemsBefore - 2);
    EXPECT_EQ(children, (std::vector<std::shared_ptr<Node>>{second, twin}));
    EXPECT_EQ(child->GetTreeItem(), 0u);
    EXPECT_EQ(Selected(), panel->GetProject().GetRoot());
}

TEST_F(ProjectPanelMenuTest, NewChildNodeCancelledLeavesNoItemAndOkSelectsItUnderItsParent)
{
    auto parent = AddSpatialNode("Parent");
    // The parent's positioner has gone since it was set up.
    parent->scannerKey = "{Gone}{7}";
    const auto items = panel->GetTree()->GetCount();

    propertiesAnswer = wxID_CANCEL;
    panel->GetProject().modified = false;
    NodeMenu(parent, 3);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(parent->GetChildCount(), 0u);
    EXPECT_EQ(panel->GetTree()->GetCount(), items);
    EXPECT_TRUE(panel->GetProject().modified) << "the properties dialog was shown";

    propertiesAnswer = wxID_OK;
    NodeMenu(parent, 3);
    ASSERT_EQ(parent->GetChildCount(), 1u);
    auto child = std::dynamic_pointer_cast<SpatialNode>(parent->GetChild(0));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(Selected(), child);
    EXPECT_EQ(panel->GetTree()->GetItemParent(ItemOf(child)), ItemOf(parent));
    EXPECT_EQ(panel->GetTree()->GetItemImage(ItemOf(child)), 2);
    EXPECT_EQ(child->scannerKey, bench.scannerKey) << "the first connected positioner";
    EXPECT_EQ(child->analyzerKey, bench.analyzerKey) << "the parent's analyzer is still there";
    ASSERT_NE(child->scannerParameters, nullptr) << "the parent's grid comes along";

    NodeMenu(panel->GetProject().GetRoot(), 2);
    EXPECT_EQ(panel->GetTree()->GetItemImage(Selected() ? ItemOf(Selected()) : wxTreeItemId()), 1);
    NodeMenu(panel->GetProject().GetRoot(), 4);
    EXPECT_EQ(panel->GetTree()->GetItemImage(ItemOf(Selected())), 3);
}

TEST_F(ProjectPanelMenuTest, RunRenameAndPropertiesGoThroughThePageOperations)
{
    auto node = AddSpatialNode("Board");
    NodeMenu(node, 11);
    NodeMenu(node, 12);
    EXPECT_EQ(opened, (std::vector<std::string>{"Board @Description", "Board"}));

    NodeMenu(node, 0);
    EXPECT_EQ(node->GetEntries().size(), 1u);
    EXPECT_EQ(RowCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));

    auto interleaved = std::make_unique<LinkoraV1Parameters>();
    interleaved->orthogonal = true;
    interleaved->SetCellSelected(3, 5, true);
    node->scannerParameters = std::move(interleaved);
    node->orthogonalPower = true;
    NodeMenu(node);
    EXPECT_EQ(shown[1], "(Run Continuously)");
}

TEST_F(ProjectPanelMenuTest, CuttingANodeWhileItsTaskRunsLeavesTheTreeAloneWhenTheTaskEnds)
{
    auto node = AddSpatialNode("Running", 4);
    auto other = AddSpatialNode("Other");
    // The task's start and end reach the GUI thread as queued calls: cut
    // before any of them is handled, they find the node cut.
    NodeMenu(node, 0, false);
    ASSERT_EQ(node->GetEntries().size(), 1u);
    NodeMenu(node, 5);
    EXPECT_EQ(node->GetTreeItem(), 0u);
    EXPECT_EQ(node->GetProject(), nullptr);
    NodeMenu(other);
    const auto selected = panel->GetTree()->GetSelection();

    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    Pump();
    // The task's start and end reach no page: the node belongs to none.
    EXPECT_TRUE(boldWhenTold.empty());
    EXPECT_EQ(panel->GetTree()->GetSelection(), selected);
    EXPECT_EQ(panel->GetTree()->GetCount(), 2u);
    EXPECT_EQ(node->GetEntries().size(), 1u) << "the cut node keeps its scan for a later paste";
}

// Remove and Cut took the node out of the tree while its continuous run went
// on, pass after pass, moving the positioner for a node that no longer
// existed, until Stop. Now the runs of the branch stop, running or queued;
// the runs of other nodes go on.
TEST_F(ProjectPanelMenuTest, RemovingOrCuttingANodeStopsTheRunsOfItsBranchAndNoOther)
{
    for (const int command : {10, 5})
    {
        SCOPED_TRACE(command == 10 ? "Remove" : "Cut");
        auto parent = AddSpatialNode("Parent");
        const auto child = std::dynamic_pointer_cast<SpatialNode>(PasteNode(*parent, parent));
        ASSERT_TRUE(child);
        child->SetName("Child");
        panel->AddNodeItem(ItemOf(parent), child);
        auto other = AddSpatialNode("Other");
        test::LogCapture log;

        NodeMenu(parent, 1);
        ASSERT_TRUE(panel->RunNode(child, false));
        ASSERT_TRUE(panel->RunNode(other, false));
        ASSERT_TRUE(RunsPassAfterPass("Parent", 4)) << "the node does not run continuously";
        EXPECT_TRUE(PumpUntil([&] { return TaskRows() == std::vector<std::string>{"Child", "Other", "Parent"}; }, 30s))
            << "the task column does not show the three runs";

        NodeMenu(parent, command);
        EXPECT_TRUE(PumpUntil([&] { return TaskRows() == std::vector<std::string>{"Other"} || SchedulerIdle(); }, 60s))
            << "the rows of the branch stay in the task column";
        ASSERT_TRUE(PumpUntil([&] { return SchedulerIdle(); }, 120s)) << "the scheduler does not go idle";
        EXPECT_EQ(log.Count("[Parent] Scan stopped: its node was removed from the project."), 1u) << log.Text();
        EXPECT_EQ(log.Count("[Child] Scan stopped: its node was removed from the project."), 1u) << log.Text();
        EXPECT_FALSE(log.Contains("[Other] Scan stopped")) << log.Text();
        ASSERT_EQ(other->GetEntries().size(), 1u);
        EXPECT_EQ(other->GetEntries().begin()->second->data->GetStatus(), ScanDataStatus::Complete)
            << "the other node's run was stopped too";
        ASSERT_EQ(child->GetEntries().size(), 1u);
        EXPECT_NE(child->GetEntries().begin()->second->data->GetStatus(), ScanDataStatus::Complete)
            << "the queued run of the child went on";
        EXPECT_EQ(parent->GetProject(), nullptr);

        // The next round starts from a project with the other node alone.
        NodeMenu(other, 10);
        ASSERT_EQ(panel->GetProject().GetRoot()->GetChildren().size(), 0u);
    }
}

// Delete scan data on the scan a continuous run fills left the run going into
// the removed entry. Deleting another scan of the node leaves it running.
TEST_F(ProjectPanelMenuTest, DeletingTheScanBeingAcquiredStopsItsRunAndOnlyThatScan)
{
    auto node = AddSpatialNode("Board");
    ASSERT_TRUE(RunScan(node, "Travix"));
    const std::uint64_t older = node->GetEntries().begin()->first;
    test::LogCapture log;

    NodeMenu(node, 1);
    ASSERT_EQ(node->GetEntries().size(), 2u);
    const std::uint64_t running = node->GetEntries().rbegin()->first;
    ASSERT_TRUE(RunsPassAfterPass("Board", 4)) << "the node does not run continuously";

    SelectRows({0});
    ScanMenu(2);
    ASSERT_FALSE(node->GetEntries().contains(older));
    EXPECT_TRUE(RunsPassAfterPass("Board", 20)) << "deleting the older scan stopped the run";
    EXPECT_FALSE(log.Contains("stopped")) << log.Text();

    ASSERT_EQ(RowCount(), 1);
    SelectRows({0});
    ScanMenu(2);
    EXPECT_TRUE(node->GetEntries().empty());
    ASSERT_TRUE(PumpUntil([&] { return SchedulerIdle(); }, 120s)) << "the run goes on into the deleted scan";
    EXPECT_EQ(log.Count(fmt::format("[Board] Scan #{} stopped: its scan data were deleted.", running)), 1u)
        << log.Text();
}

// A right click as the X server delivers it pops up one menu, on a row or
// below the rows, on a page that has just selected its newest scan itself
// (no row is current then) as on a list the user has clicked before. The
// toolkit's list sent a second menu for a press on a list without a current
// row; it came up again after the first closed and took the next click.
TEST_F(ProjectPanelMenuTest, ARealRightClickOnTheScanListPopsUpOneMenu)
{
    auto node = AddSpatialNode("Board");
    MakeScans(node, 3);
    wxDataViewCtrl* list = panel->GetScanList();
    ASSERT_EQ(RowCount(), 3);
    const wxRect first = RowRect(0);
    const wxRect last = RowRect(2);
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_GT(list->GetClientSize().GetHeight(), last.GetBottom() + 20) << "no room below the rows";

    struct Case
    {
        const char* where;
        wxPoint at;
        std::vector<long> selected; // afterwards
    };
    const Case cases[] = {
        {"an unselected row", wxPoint(first.x + 10, first.y + first.height / 2), {0}},
        {"the selected newest row", wxPoint(last.x + 10, last.y + last.height / 2), {2}},
        {"below the rows", wxPoint(last.x + 10, last.GetBottom() + 15), {2}},
    };
    for (const Case& c : cases)
    {
        // Choosing the node again rebuilds the rows and selects the newest.
        panel->SelectItem(panel->GetTree()->GetRootItem());
        panel->SelectItem(ItemOf(node));
        Pump();
        ASSERT_EQ(SelectedRows(), std::vector<long>{2});
        for (int click = 1; click <= 2; ++click)
        {
            const int before = popups;
            // The second click lands a little aside, or the two would be a
            // double click, which brings no menu.
            ASSERT_NO_FATAL_FAILURE(RealRightClick(c.at + wxPoint(40 * (click - 1), 0)));
            EXPECT_EQ(popups - before, 1) << c.where << ", click " << click;
            EXPECT_EQ(shown, (std::vector<std::string>{"Export to CSV...", "Edit scan description", "Delete scan data",
                                                       "-", "Copy scan parameters to node"}))
                << c.where;
            EXPECT_EQ(SelectedRows(), c.selected) << c.where << ", click " << click;
        }
    }
}

// The tree's node menu had no way in from the keyboard: the Menu key and
// Shift+F10 opened nothing, so Run, Remove and Properties needed the mouse.
// Both open the menu of the item the keyboard is on, at that item, once per
// press, and Run from it runs that node.
TEST_F(ProjectPanelMenuTest, TheMenuKeyAndShiftF10OpenTheNodeMenuOfTheKeyboardsItem)
{
    const auto first = AddSpatialNode("First");
    const auto second = AddSpatialNode("Second");
    struct Case
    {
        const char* keys;
        int key;
        int modifiers;
        // Down moves the keyboard from the clicked first node to the second.
        bool down;
        std::shared_ptr<SpatialNode> node;
    };
    const Case cases[] = {
        {"Menu", WXK_MENU, wxMOD_NONE, false, first},
        {"Shift+F10", WXK_F10, wxMOD_SHIFT, false, first},
        {"Down, then Menu", WXK_MENU, wxMOD_NONE, true, second},
        {"Down, then Shift+F10", WXK_F10, wxMOD_SHIFT, true, second},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keys);
        ASSERT_NO_FATAL_FAILURE(RealTreeClick(first));
        if (c.down)
        {
            ASSERT_NO_FATAL_FAILURE(RealKey(WXK_DOWN));
            ASSERT_EQ(Selected(), second) << "Down did not move to the second node";
        }
        const auto entries = c.node->GetEntries().size();
        const int before = popups;
        pick = NodeMenuRun;
        ASSERT_NO_FATAL_FAILURE(RealKey(c.key, c.modifiers));
        pick.reset();
        ASSERT_EQ(popups - before, 1);
        EXPECT_EQ(popupOwner, panel->GetTree());
        wxRect label;
        ASSERT_TRUE(panel->GetTree()->GetBoundingRect(ItemOf(c.node), label, true));
        EXPECT_TRUE(label.Contains(popupAt)) << "the menu came up at " << popupAt.x << ", " << popupAt.y;
        EXPECT_EQ(shown.at(0), "Run");
        EXPECT_EQ(Selected(), c.node);
        EXPECT_EQ(c.node->GetEntries().size(), entries + 1) << "Run did not run the node";
        ASSERT_TRUE(PumpUntil([&] { return SchedulerIdle(); }, 120s));
    }
    EXPECT_EQ(first->GetEntries().size(), 2u);
    EXPECT_EQ(second->GetEntries().size(), 2u);
}

// The Menu key and Shift+F10 on a scan opened the scan menu wherever the
// pointer rested, far from the row the keyboard was on. They open it at the
// list's current row, brought into view when the list was scrolled away from
// it, as GTK's own context-menu event without a position does; a right click
// still opens it at the pointer.
TEST_F(ProjectPanelMenuTest, TheKeyboardsScanMenuOpensAtTheCurrentRow)
{
    struct Case
    {
        const char* keys;
        int key; // none: the toolkit's context-menu event without a position
        int modifiers;
        bool scrolledAway;
    };
    const Case cases[] = {
        {"Menu", WXK_MENU, wxMOD_NONE, false},
        {"Shift+F10", WXK_F10, wxMOD_SHIFT, false},
        {"a context-menu event without a position", WXK_NONE, wxMOD_NONE, false},
        {"Menu, the list scrolled away from the row", WXK_MENU, wxMOD_NONE, true},
    };
    auto node = AddSpatialNode("Board");
    MakeScans(node, 40);
    ASSERT_LT(ShownRows().size(), 40u) << "the list must scroll";
    wxDataViewCtrl* list = panel->GetScanList();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keys);
        ASSERT_NO_FATAL_FAILURE(ScrollToRow(0));
        ASSERT_NO_FATAL_FAILURE(RealRowClick(1));
        ASSERT_NO_FATAL_FAILURE(RealKey(WXK_DOWN));
        ASSERT_EQ(CursorRow(), 2);
        ASSERT_EQ(SelectedRows(), std::vector<long>{2});
        if (c.scrolledAway)
        {
            ASSERT_NO_FATAL_FAILURE(ScrollToRow(39));
            ASSERT_FALSE(RowIsShown(2));
        }
        // The pointer rests on the tree, away from every row.
        const wxPoint away = panel->GetTree()->GetScreenRect().GetTopLeft() + wxPoint(20, 20);
        wxUIActionSimulator input;
        ASSERT_TRUE(input.MouseMove(away));
        ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == away; }, 30s));
        ASSERT_NO_FATAL_FAILURE(FocusScanList());

        const int before = popups;
        if (c.key != WXK_NONE)
            ASSERT_NO_FATAL_FAILURE(RealKey(c.key, c.modifiers));
        else
        {
            wxContextMenuEvent event(wxEVT_CONTEXT_MENU, list->GetId(), wxDefaultPosition);
            event.SetEventObject(list);
            list->GetEventHandler()->ProcessEvent(event);
            Pump();
        }
        ASSERT_EQ(popups - before, 1);
        EXPECT_EQ(popupOwner, list);
        EXPECT_EQ(selectedAtPopup, std::vector<long>{2});
        SettleScanList();
        EXPECT_TRUE(RowIsShown(2)) << "the menu's row stayed out of view";
        const wxRect row = RowRect(2);
        EXPECT_TRUE(row.Contains(popupAt)) << "the menu came up at " << popupAt.x << ", " << popupAt.y
                                           << ", the row lies at " << row.x << ", " << row.y << " ("
                                           << row.width << " x " << row.height << ")";
    }

    // A right click opens it where it was clicked.
    const int before = popups;
    ASSERT_NO_FATAL_FAILURE(ScrollToRow(5));
    ASSERT_NO_FATAL_FAILURE(RealRightClick(RowPoint(5)));
    ASSERT_EQ(popups - before, 1);
    EXPECT_EQ(selectedAtPopup, std::vector<long>{5});
    EXPECT_EQ(popupAt, wxDefaultPosition) << "a right click's menu left the pointer";
}

// On a list longer than its window, the right click scrolled back to the
// selected row before the list looked for the row under the pointer, so the
// menu acted on a row the user never clicked: with the page's selection of
// the newest of 40 scans and the list scrolled to the top, a click on the
// first scan deleted the 31st; with nothing selected and the list in the
// middle, a click on the 16th deleted the first.
TEST_F(ProjectPanelMenuTest, ARealRightClickOnAScrolledScanListActsOnTheScanUnderThePointer)
{
    struct Case
    {
        const char* where;
        bool pageSelectionKept;
        long shownFrom; // the row the list is scrolled to
        long clicked;
    };
    const Case cases[] = {
        {"the newest scan selected, the list at the top", true, 0, 0},
        {"the newest scan selected, the list at the top, a lower row", true, 0, 4},
        {"nothing selected, the list in the middle", false, 15, 15},
    };
    for (const Case& c : cases)
    {
        auto node = AddSpatialNode(c.where);
        const auto ids = MakeScans(node, 40);
        ASSERT_EQ(RowCount(), 40);
        ASSERT_LT(ShownRows().size(), 40u) << "the list must scroll";
        ASSERT_EQ(SelectedRows(), std::vector<long>{39});
        ASSERT_EQ(CursorRow(), 39) << "the page's own selection is the list's cursor";
        if (!c.pageSelectionKept)
            SelectRows({});
        ASSERT_NO_FATAL_FAILURE(ScrollToRow(c.shownFrom));
        const std::vector<long> shownRows = ShownRows();
        ASSERT_TRUE(RowIsShown(c.clicked)) << c.where;

        const int before = popups;
        pick = 2;
        ASSERT_NO_FATAL_FAILURE(RealRightClick(RowPoint(c.clicked)));
        EXPECT_EQ(popups - before, 1) << c.where;
        EXPECT_EQ(selectedAtPopup, std::vector<long>{c.clicked}) << c.where;
        EXPECT_EQ(ShownRows(), shownRows) << c.where << ": the click scrolled the list";
        EXPECT_EQ(node->GetEntries().size(), 39u) << c.where;
        EXPECT_FALSE(node->GetEntries().contains(ids[c.clicked])) << c.where << ": another scan was deleted";
        pick.reset();
    }
}

// The page selects scans itself: the newest one of a chosen node, a new
// run's, the one after a deleted scan. The list never took such a row for its
// current one, and a plain left click on another scan deselected only the
// current row: the page's row stayed selected beside the clicked one, a right
// click kept both, and "Delete scan data" removed both, the deleted scan's
// map staying in the view. The clicks here are the user's, through the X
// server, on the window at its default size: the node chosen in the tree (or
// a run made), an older scan clicked, the menu over it; then the same again
// from the row the page selects after the deletion. Ctrl clicks still add to
// the page's selection, and Shift clicks range from it.
TEST_F(ProjectPanelMenuTest, APlainClickSelectsOneScanWhateverThePageSelectedAndTheMenuDeletesOnlyIt)
{
    frame->SetSize(1280, 720);
    Pump();
    auto other = AddSpatialNode("Other");
    MakeScans(other, 3);

    enum class Before
    {
        RootChosen,
        OtherNodeChosen,
        RowClickedThenRun,
    };
    enum class Shown
    {
        Newest, // as the page leaves the list: scrolled to its selection
        Top,
    };
    struct Case
    {
        const char* where;
        int scans;
        Before before;
        Shown shown;
        long clicked; // counted from the first row shown
        int modifiers;
    };
    const Case cases[] = {
        {"4 scans, from the root", 4, Before::RootChosen, Shown::Newest, 1, wxMOD_NONE},
        {"4 scans, from another node", 4, Before::OtherNodeChosen, Shown::Newest, 1, wxMOD_NONE},
        {"4 scans, a row clicked, then a run", 4, Before::RowClickedThenRun, Shown::Newest, 1, wxMOD_NONE},
        {"40 scans at the newest, from the root", 40, Before::RootChosen, Shown::Newest, 1, wxMOD_NONE},
        {"40 scans at the newest, from another node", 40, Before::OtherNodeChosen, Shown::Newest, 3, wxMOD_NONE},
        {"40 scans at the top, from another node", 40, Before::OtherNodeChosen, Shown::Top, 2, wxMOD_NONE},
        {"4 scans, Ctrl", 4, Before::RootChosen, Shown::Newest, 0, wxMOD_CONTROL},
        {"40 scans at the newest, Shift", 40, Before::OtherNodeChosen, Shown::Newest, 2, wxMOD_SHIFT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        const auto node = AddSpatialNode(c.where);
        MakeScans(node, c.scans);
        const std::shared_ptr<Node> from =
            c.before == Before::RootChosen ? std::shared_ptr<Node>(panel->GetProject().GetRoot()) : other;
        ASSERT_NO_FATAL_FAILURE(RealTreeClick(from));
        ASSERT_NO_FATAL_FAILURE(RealTreeClick(node));
        if (c.before == Before::RowClickedThenRun)
        {
            ASSERT_NO_FATAL_FAILURE(RealRowClick(0));
            ASSERT_TRUE(panel->RunNode(node, false));
            ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
            Pump();
        }
        ASSERT_EQ(RowCount(), static_cast<long>(node->GetEntries().size()));
        ASSERT_EQ(SelectedRows(), std::vector<long>{RowCount() - 1}) << "the page selects the newest scan";
        if (c.scans == 40)
        {
            ASSERT_LT(ShownRows().size(), static_cast<std::size_t>(c.scans)) << "the list must scroll";
        }
        if (c.shown == Shown::Top)
        {
            ASSERT_NO_FATAL_FAILURE(ScrollToRow(0));
        }
        Pump();

        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round == 0 ? "from the page's first selection" : "from the page's selection after a deletion");
            ASSERT_EQ(SelectedRows().size(), 1u);
            const long pageRow = SelectedRows().front();
            const std::vector<long> shownRows = ShownRows();
            ASSERT_FALSE(shownRows.empty());
            const long first = shownRows.front();
            const long clicked = round == 0 ? first + c.clicked : (pageRow > first ? pageRow - 1 : pageRow + 1);
            const int modifiers = round == 0 ? c.modifiers : wxMOD_NONE;
            ASSERT_NE(clicked, pageRow);
            ASSERT_TRUE(RowIsShown(clicked)) << "not shown";

            std::map<std::uint64_t, std::weak_ptr<ScanDataEntry>> entries;
            for (const auto& [id, entry] : node->GetEntries())
                entries[id] = entry;
            const auto shownByView = [&](std::uint64_t id) {
                // The node holds each entry; the scan view holds the one it
                // shows.
                return entries[id].use_count() > (node->GetEntries().contains(id) ? 1 : 0);
            };
            ASSERT_TRUE(shownByView(panel->GetRowId(pageRow))) << "the page shows the scan it selects";

            ASSERT_NO_FATAL_FAILURE(RealRowClick(clicked, modifiers));
            const std::vector<long> highlighted = SelectedRows();
            if (modifiers == wxMOD_NONE)
            {
                EXPECT_EQ(highlighted, std::vector<long>{clicked});
            }
            else if (modifiers == wxMOD_CONTROL)
            {
                EXPECT_EQ(highlighted, (std::vector<long>{std::min(clicked, pageRow), std::max(clicked, pageRow)}));
            }
            else
            {
                // Every row from the page's row to the clicked one.
                const auto [low, high] = std::minmax(clicked, pageRow);
                std::vector<long> range;
                for (long row = low; row <= high; ++row)
                    range.push_back(row);
                EXPECT_EQ(highlighted, range);
            }
            EXPECT_EQ(ShownRows(), shownRows) << "the click scrolled the list";
            if (modifiers != wxMOD_SHIFT)
            {
                EXPECT_TRUE(shownByView(panel->GetRowId(clicked))) << "the view shows the clicked scan";
            }
            Show("scan_list_click_" + std::to_string(&c - cases) + "_" + std::to_string(round));

            std::set<std::uint64_t> deleted;
            for (const long row : highlighted)
                deleted.insert(panel->GetRowId(row));
            const int before = popups;
            pick = 2;
            ASSERT_NO_FATAL_FAILURE(RealRightClick(RowPoint(clicked)));
            pick.reset();
            EXPECT_EQ(popups - before, 1);
            EXPECT_EQ(selectedAtPopup, highlighted) << "the menu acts on what is highlighted";
            EXPECT_EQ(node->GetEntries().size(), entries.size() - deleted.size());
            for (const auto& [id, entry] : entries)
                EXPECT_EQ(node->GetEntries().contains(id), !deleted.contains(id)) << "scan #" << id;

            // The scan after the first deleted one takes its place, in the
            // list and in the view; the deleted ones are held by nobody.
            ASSERT_EQ(SelectedRows().size(), 1u);
            const long now = SelectedRows().front();
            EXPECT_EQ(now, std::min(highlighted.front(), static_cast<long>(node->GetEntries().size()) - 1));
            EXPECT_TRUE(shownByView(panel->GetRowId(now)));
            EXPECT_TRUE(PumpUntil(
                [&] {
                    return std::all_of(deleted.begin(), deleted.end(),
                                       [&](std::uint64_t id) { return entries[id].expired(); });
                },
                30s))
                << "the view still shows a deleted scan";
        }
    }
    EXPECT_TRUE(opened.empty()) << "a click was taken for a double click: " << opened.front();
}

TEST_F(ProjectPanelMenuTest, ScanDescriptionsAndDeletionsAreSavedEditsButCancelChangesNothing)
{
    auto node = AddSpatialNode("Board");
    const auto ids = MakeScans(node, 3);
    ASSERT_EQ(RowCount(), 3);
    SelectRows({0, 2});
    panel->GetProject().modified = false;

    ScanMenu();
    EXPECT_EQ(shown, (std::vector<std::string>{"Export to CSV...", "Edit scan description", "Delete scan data", "-",
                                               "Copy scan parameters to node"}));

    ui.texts = {std::nullopt};
    ScanMenu(1);
    EXPECT_EQ(ui.textPrompts, (std::vector<std::string>{"Edit scan description:|Ravelin|scan 1",
                                                         "Edit scan description:|Ravelin|scan 3"}));
    EXPECT_EQ(node->GetScanData(ids[0])->GetDescription(), "scan 1");
    EXPECT_FALSE(panel->GetProject().modified) << "both cancelled";

    ui.texts = {std::string("Top layer\nnear U3"), std::nullopt};
    ui.textPrompts.clear();
    ScanMenu(1);
    EXPECT_EQ(node->GetScanData(ids[0])->GetDescription(), "Top layer\nnear U3");
    EXPECT_EQ(node->GetScanData(ids[2])->GetDescription(), "scan 3");
    EXPECT_TRUE(panel->GetProject().modified) << "a closing page must ask before the new text is lost";
    panel->RefreshScanList();
    EXPECT_EQ(RowText(0, 1), "Top layer\nnear U3");
    Show("project_panel_scan_edits");

    panel->GetProject().modified = false;
    ScanMenu(2);
    EXPECT_TRUE(ui.questions.empty()) << "deletion asks nothing";
    EXPECT_EQ(node->GetEntries().size(), 1u);
    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(panel->GetRowId(0), ids[1]);
    EXPECT_TRUE(panel->GetProject().modified);

}

TEST_F(ProjectPanelMenuTest, CopyScanSettingsBackAsksFirstAndRefusesScansWithoutStoredSettings)
{
    auto node = AddSpatialNode("Board");
    const auto ids = MakeScans(node, 2);
    auto* stored = dynamic_cast<SAScanData*>(node->GetScanData(ids[1]).get());
    ASSERT_NE(stored, nullptr);
    auto settings = std::make_unique<NullAnalyzerParameters>();
    settings->SetStart(77e6);
    stored->SetAnalyzerParameters(settings.get());
    stored->SetScannerParameters(node->scannerParameters.get());
    panel->GetProject().modified = false;

    SelectRows({1});
    ui.yes = false;
    ScanMenu(3);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0], "Warning: This will overwrite the currently selected node's settings with the settings "
                               "used in this scan. Are you sure you want to continue?");
    EXPECT_EQ(ui.captions[0], "Ravelin");
    EXPECT_NE(node->analyzerParameters->GetStart(), 77e6) << "No changes nothing";
    EXPECT_FALSE(panel->GetProject().modified);

    ui.yes = true;
    ScanMenu(3);
    EXPECT_EQ(node->analyzerParameters->GetStart(), 77e6);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(panel->GetProject().modified);

    // The first scan was stored without the devices' settings: it stops the
    // copy with the older-version message before the second is reached.
    node->analyzerParameters->SetStart(1e6);
    SelectRows({0, 1});
    ScanMenu(3);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "This scan was made using an older version of the software. No scan parameters are "
                              "available to be copied.");
    EXPECT_EQ(node->analyzerParameters->GetStart(), 1e6);
}

TEST_F(ProjectPanelMenuTest, ExportOpensOneDialogPerSelectedScanAndWritesItsCsv)
{
    auto node = AddSpatialNode("Board");
    panel->SelectItem(ItemOf(node));
    Pump();
    ASSERT_TRUE(panel->RunNode(node, false));
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    const auto ids = MakeScans(node, 1);
    ASSERT_EQ(RowCount(), 2);
    panel->GetProject().modified = false;

    SelectRows({1});
    ScanMenu();
    EXPECT_EQ(shown[0], "Export to CSV...") << "spatial data is exportable, empty or not";

    exportPrompts.fileName = folder.Path() + "/board.csv";
    SelectRows({0, 1});
    ScanMenu(0);
    EXPECT_EQ(exports, 2);
    EXPECT_EQ(exportPrompts.proposedNames, (std::vector<std::string>{"Board"})) << "the empty scan asks for no file";
    EXPECT_EQ(exportPrompts.messages,
              (std::vector<std::string>{"Data exported successfully.", "Cannot export empty scan data."}));
    const auto lines = ReadLines(exportPrompts.fileName);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "row,column,height_mm,frequency,amplitude");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 4) << lines[i];
    EXPECT_FALSE(panel->GetProject().modified) << "an export changes nothing in the project";
}

// The simulated positioner names the board's probe table "Travix", which is
// not installed here, as on a fresh installation. With compensation off, as
// it starts, neither the scan's view, nor a CSV export, nor a report asks
// for it, so nothing is reported; turned on, the missing table is reported
// once, however many views and exports then ask for it.
TEST_F(ProjectPanelMenuTest, AMissingCompensationTableIsReportedOnlyOnceCompensationIsOn)
{
    SetCompensationFinder([](std::string_view) -> const ProbeCompensation* { return nullptr; });
    test::LogCapture log;
    bool compensate = false;
    ProjectPanel::SetExportRunner([&](ProjectPanel& page, const std::shared_ptr<Node>& node,
                                      const std::shared_ptr<IScanData>& data,
                                      const std::shared_ptr<DataViewOptions>& options) {
        ExportToCSVDialog dialog(&page, node, data, options, &FindCompensation, &exportPrompts);
        dialog.GetCompensationBox()->SetValue(compensate);
        dialog.ExportToFile();
        ++exports;
        return wxID_OK;
    });
    const std::string missing = "Error: Compensation file \"Travix\" not found.";

    auto node = AddSpatialNode("Board");
    const auto entry = RunScan(node);
    ASSERT_TRUE(entry);
    const std::uint64_t id = node->GetEntries().begin()->first;

    exportPrompts.fileName = folder.Path() + "/raw.csv";
    SelectRows({0});
    ScanMenu(0);
    ASSERT_EQ(exports, 1);
    EXPECT_EQ(exportPrompts.messages.back(), "Data exported successfully.");

    const std::set<std::uint64_t> chosen{id};
    ReportDialogServices services;
    services.reportsFolder = folder.Path() + "/Reports";
    services.openFile = [](const std::string&) {};
    services.showError = [](const std::string& message) { ADD_FAILURE() << message; };
    auto* report = new ReportGeneratingDialog(frame, &panel->GetProject(), &chosen, services);
    report->Show();
    const bool finished = PumpUntil([&] { return report->IsFinished(); }, 240s);
    report->Destroy();
    Pump();
    ASSERT_TRUE(finished);
    EXPECT_EQ(log.Count("not found"), 0u) << log.Text();

    auto* general = dynamic_cast<IGeneralDataViewOptions*>(entry->viewOptions.get());
    ASSERT_NE(general, nullptr);
    general->ChooseCompensationMode(CompensationMode::Enabled);
    general->changeSignal();
    ASSERT_TRUE(PumpUntil([&] { return log.Contains(missing); }, 60s)) << "the page's view did not ask for the table";
    compensate = true;
    exportPrompts.fileName = folder.Path() + "/compensated.csv";
    ScanMenu(0);
    ASSERT_EQ(exports, 2);
    EXPECT_EQ(log.Count(missing), 1u) << log.Text();
    SetCompensationFinder({});
}

// The user at the toolkit's dialogs: the export dialog opens for real, and
// once it shows, `drive` acts in it as the user would; message boxes and
// file dialogs take the script's answers.
class ExportDialogUser final : public test::ScriptedDialogs
{
public:
    std::function<void(ExportToCSVDialog&)> drive;

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* exporter = dynamic_cast<ExportToCSVDialog*>(dialog);
        if (exporter == nullptr)
            return ScriptedDialogs::Enter(dialog);
        exporter->CallAfter([this, exporter] {
            if (drive)
                drive(*exporter);
            // Whatever happened, the modal loop must end for the test to go on.
            if (exporter->IsModal())
                exporter->EndModal(wxID_CANCEL);
        });
        return wxID_NONE;
    }
};

void Press(wxButton* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

void Pick(wxComboBox* combo, CompensationMode mode)
{
    const int entry = static_cast<int>(mode);
    combo->SetSelection(entry);
    wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
    event.SetInt(entry);
    event.SetEventObject(combo);
    combo->GetEventHandler()->ProcessEvent(event);
}

// As installed, the compensation folder is empty: the board's scan names a
// table that is missing, and a scan from the arm, whose positioner reports
// no probe, names none. Either way, switched on in the view, compensation
// draws the raw amplitudes and the options panel says why, once, with no box
// at every redraw; an export that is to compensate refuses with the same
// reason before it asks for a file, instead of writing raw values as
// "Compensation: ON" and calling that a success. Unticked, the raw values
// are exported as before.
TEST_F(ProjectPanelMenuTest, CompensationThatCannotBeAppliedSaysSoInTheViewAndStopsTheExport)
{
    SetCompensationFinder([](std::string_view) -> const ProbeCompensation* { return nullptr; });
    ProjectPanel::SetExportRunner({});
    ExportDialogUser user;
    frame->SetClientSize(1000, 720);
    const std::string untick = "untick \"Enable compensation\" to export the values without compensation.";
    struct Case
    {
        const char* what;
        std::function<std::shared_ptr<SpatialNode>()> add;
        const char* table;
        std::string reason;
        std::string advice;
    };
    const Case cases[] = {
        {"board scan, its table not installed", [&] { return AddSpatialNode("Board"); }, "Travix",
         "Probe compensation table \"Travix\" is not installed in \"" +
             std::filesystem::absolute("compensation").lexically_normal().string() + "\".",
         "Install the table and restart the program, or " + untick},
        {"arm scan, no table named", [&] { return AddArmNode("Arm"); }, "",
         "This scan names no probe compensation table.", "U" + untick.substr(1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto node = c.add();
        const auto entry = RunScan(node, c.table);
        ASSERT_TRUE(entry);
        SelectRows({0});
        ScanViewWindow* window = panel->GetScanView();
        ASSERT_NE(window, nullptr);
        const ScanViewWindow::OptionControls& controls = window->GetOptionControls();
        ASSERT_NE(controls.compensation, nullptr) << "the page does not show the scan";
        ASSERT_NE(controls.compensationNote, nullptr);
        EXPECT_FALSE(controls.compensationNote->IsShown()) << "compensation is off: nothing to say";

        const auto noteText = [&] {
            std::string text(controls.compensationNote->GetLabel().utf8_str());
            std::replace(text.begin(), text.end(), '\n', ' ');
            // Lines break after a path's slashes too.
            for (std::size_t at; (at = text.find("/ ")) != std::string::npos;)
                text.erase(at + 1, 1);
            return text;
        };
        const int panelWidth = window->GetOptionsPanel()->GetSize().GetWidth();
        for (const CompensationMode mode : {CompensationMode::Enabled, CompensationMode::Threshold})
        {
            Pick(controls.compensation, mode);
            Show(fmt::format("compensation_{}_{}", *c.table ? "missing" : "unnamed",
                             mode == CompensationMode::Enabled ? "view" : "threshold"));
            EXPECT_TRUE(controls.compensationNote->IsShown());
            EXPECT_EQ(noteText(), c.reason + " The scan is shown without compensation.");
            EXPECT_LE(controls.compensationNote->GetBestSize().GetWidth(), window->GetOptionsPanel()->FromDIP(200))
                << "the note widens the column";
            EXPECT_EQ(window->GetOptionsPanel()->GetSize().GetWidth(), panelWidth);
        }
        Pick(controls.compensation, CompensationMode::Disabled);
        EXPECT_FALSE(controls.compensationNote->IsShown());
        Pick(controls.compensation, CompensationMode::Enabled);
        EXPECT_TRUE(user.shown.empty()) << "the view says it in its panel, not in boxes: "
                                        << user.shown.front().message;

        const std::string csv = folder.Path() + "/" + node->GetName() + ".csv";
        bool stayedOpen = false;
        user.drive = [&](ExportToCSVDialog& dialog) {
            dialog.GetCompensationBox()->SetValue(true);
            dialog.GetMetadataBox()->SetValue(true);
            Press(dialog.GetExportButton());
            stayedOpen = dialog.IsModal() && dialog.GetExportButton()->IsEnabled();
            Press(dialog.GetCloseButton());
        };
        // The refusal is the only dialog: a file selector would fail the
        // script.
        user.answers.push_back(test::ScriptedDialogs::Press(wxID_OK));
        ScanMenu(0);
        ASSERT_EQ(user.shown.size(), 1u);
        EXPECT_FALSE(user.shown[0].fileDialog);
        EXPECT_EQ(user.shown[0].message, c.reason + "\n\nNothing was exported. " + c.advice);
        EXPECT_TRUE(stayedOpen) << "the user may untick the box and export again";
        EXPECT_FALSE(std::filesystem::exists(csv));

        // Raw values are still to be had, under their true heading.
        user.drive = [&](ExportToCSVDialog& dialog) {
            dialog.GetMetadataBox()->SetValue(true);
            Press(dialog.GetExportButton());
        };
        user.answers.push_back(test::ScriptedDialogs::Choose(csv));
        user.answers.push_back(test::ScriptedDialogs::Press(wxID_OK));
        ScanMenu(0);
        ASSERT_EQ(user.shown.size(), 3u);
        EXPECT_TRUE(user.shown[1].fileDialog);
        EXPECT_EQ(user.shown[2].message, "Data exported successfully.");
        const auto lines = ReadLines(csv);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Compensation: OFF"), lines.end());
        const auto header = std::find(lines.begin(), lines.end(), "row,column,height_mm,frequency,amplitude");
        ASSERT_NE(header, lines.end());
        EXPECT_EQ(lines.end() - header - 1, static_cast<std::ptrdiff_t>(CountRecords(*entry)))
            << "one line per measured cell";
        user.shown.clear();
    }
    SetCompensationFinder({});
}

// "Export to CSV..." on three highlighted scans of one node opened three
// file dialogs, each proposing the node's name and none saying which scan it
// saved; the third, saved onto the file written for the second, replaced it
// without a word and said "Data exported successfully.". And as the dialog
// proposes "Board.csv" with only the stem selected, "first.csv" typed there
// wrote "first.csv.csv". Each dialog names its scan now, no file is replaced
// unasked, and a typed extension is kept once.
TEST_F(ProjectPanelMenuTest, ExportsOfSeveralScansNameTheirScanAndReplaceNoFileUnasked)
{
    ProjectPanel::SetExportRunner({});
    auto node = AddSpatialNode("Board");
    const auto ids = MakeScans(node, 3);
    // Each scan one cell of its own level, so each file tells which it holds.
    const auto level = [](std::size_t i) { return -10.0f * static_cast<float>(i + 1); };
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        auto* scan = dynamic_cast<SpatialScanData*>(node->GetScanData(ids[i]).get());
        ASSERT_NE(scan, nullptr);
        auto cell = std::make_shared<SpatialScanMeasurement>();
        cell->frequency = 100e6;
        cell->amplitude = level(i);
        std::unique_lock lock(scan->GetLock());
        scan->records.push_back(cell);
    }
    const auto holds = [](const std::string& path, float dbm) {
        const auto lines = ReadLines(path);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(fmt::format(",{}", dbm)) != line.npos; });
    };

    ExportDialogUser user;
    std::vector<std::string> titles;
    user.drive = [&](ExportToCSVDialog& dialog) {
        titles.emplace_back(dialog.GetTitle().utf8_str());
        Press(dialog.GetExportButton());
    };
    const std::string first = folder.Path() + "/first.csv", second = folder.Path() + "/second.csv";
    using Dialogs = test::ScriptedDialogs;
    user.answers = {Dialogs::Type(folder.Path(), "first.csv"), Dialogs::Press(wxID_OK), Dialogs::Choose(second),
                    Dialogs::Press(wxID_OK), Dialogs::Save(second, false)};
    SelectRows({0, 1, 2});
    ScanMenu(0);
    ASSERT_EQ(titles.size(), 3u);
    ASSERT_EQ(user.shown.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const std::string scan = fmt::format("Board #{}", ids[i]);
        EXPECT_EQ(titles[i], scan + " - Export to CSV");
        const auto& files = user.shown[2 * i];
        ASSERT_TRUE(files.fileDialog);
        EXPECT_EQ(files.title, "Save exported data file: " + scan);
        EXPECT_EQ(files.name, "Board.csv") << "a scan's file is named after its node, as before";
    }
    EXPECT_EQ(user.shown[0].nameField, "[Board].csv");
    EXPECT_EQ(user.shown[1].message, "Data exported successfully.");
    EXPECT_EQ(user.shown[3].message, "Data exported successfully.");
    EXPECT_TRUE(user.shown[0].replaceQuestion.empty());
    EXPECT_NE(user.shown[4].replaceQuestion.find("second.csv"), std::string::npos)
        << "the file dialog did not ask before it replaced the second scan's file";
    EXPECT_TRUE(holds(first, level(0))) << "typed \"first.csv\" went elsewhere";
    EXPECT_TRUE(holds(second, level(1))) << "the second scan's file was replaced though the user said Cancel";

    // "second.csv" typed over the stem names a file that exists, though the
    // name the dialog holds ("second.csv.csv"), which it asks about, does
    // not: it is asked about. No goes back to the dialog; Replace there
    // replaces.
    user.shown.clear();
    user.answers = {Dialogs::Type(folder.Path(), "second.csv"), Dialogs::Press(wxID_NO), Dialogs::Save(second, true),
                    Dialogs::Press(wxID_OK)};
    SelectRows({2});
    ScanMenu(0);
    ASSERT_EQ(user.shown.size(), 4u);
    EXPECT_EQ(user.shown[1].message, "A file named \"second.csv\" already exists. Do you want to replace it?");
    EXPECT_NE(user.shown[2].replaceQuestion.find("second.csv"), std::string::npos);
    EXPECT_EQ(user.shown[3].message, "Data exported successfully.");
    EXPECT_TRUE(holds(second, level(2)));
    EXPECT_FALSE(std::filesystem::exists(second + ".csv"));
}

TEST_F(ProjectPanelMenuTest, ComparisonNodeMenuOffersOnlyDeletionOfComparisons)
{
    auto comparisons = std::make_shared<ComparisonNode>(panel->GetProject().GetRoot());
    panel->GetProject().GetRoot()->AddChild(comparisons);
    comparisons->comparisons[4] = std::make_shared<ComparisonData>();
    comparisons->comparisons[9] = std::make_shared<ComparisonData>();
    panel->AddNodeItem(panel->GetTree()->GetRootItem(), comparisons);
    panel->SelectItem(ItemOf(comparisons));
    Pump();
    ASSERT_EQ(RowCount(), 2);
    SelectRows({1});

    ScanMenu(2);
    EXPECT_EQ(shown, (std::vector<std::string>{"Delete comparison"}));
    EXPECT_EQ(comparisons->comparisons.size(), 1u);
    EXPECT_TRUE(comparisons->comparisons.contains(4));
    EXPECT_EQ(RowCount(), 1);

    panel->SelectItem(panel->GetTree()->GetRootItem());
    Pump();
    ScanMenu();
    EXPECT_TRUE(shown.empty()) << "the root has no scans to act on";
}

} // namespace
} // namespace qel
