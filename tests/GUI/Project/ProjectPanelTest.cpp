#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include "App/Node/ComparisonNode.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Project/NodeMenuRules.h"
#include "App/Project/ScanListRows.h"
#include "ProjectPanelFixture.h"
#include "RVL/App/Data/IScanData.h"
#include "support/AnsweredMessageBoxes.h"
#include "support/XScreenGrab.h"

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

// The toolkit's tree makes a new root its selection, highlighted, without a
// selection event, and a click on the highlighted item sends none: a new or
// opened project's page showed its root chosen and had chosen nothing. On
// every path the page's chosen node is the highlighted item's, and its scan
// list that node's; with nothing highlighted nothing is chosen.
TEST_F(ProjectPanelTest, TheHighlightedItemIsTheChosenNodeWhateverHighlightedIt)
{
    wxTreeCtrl* tree = panel->GetTree();
    const auto firstRoot = panel->GetProject().GetRoot();
    // A project with a spatial node on the simulated devices and two scans.
    Project other;
    const auto otherRoot = other.GetRoot();
    auto scanned = bench.AddNode<SpatialNode>(other, "Board scan");
    SetScanCells(*scanned, 1);
    for (int scan = 0; scan < 2; ++scan)
    {
        std::uint64_t id = 0;
        ASSERT_NE(scanned->MakeTask(&id), nullptr);
    }
    AnswerMenus();

    const struct
    {
        const char* step;
        std::function<void()> act;
        std::shared_ptr<Node> highlighted;
        long rows;
    } steps[] = {
        {"a new page", [] {}, firstRoot, 0},
        {"a real click on the highlighted root", [&] { RealTreeClick(firstRoot); }, firstRoot, 0},
        {"another project handed over", [&] { panel->SetProject(std::move(other)); }, otherRoot, 0},
        {"a real click on a node", [&] { RealTreeClick(scanned); }, scanned, 2},
        {"the chosen node removed with its menu",
         [&] {
             pick = NodeMenuRemove;
             wxTreeEvent menu(wxEVT_TREE_ITEM_RIGHT_CLICK, tree, ItemOf(scanned));
             tree->GetEventHandler()->ProcessEvent(menu);
         },
         otherRoot, 0},
        {"the highlight taken off", [&] { tree->Unselect(); }, nullptr, 0},
        {"the tree's idle time, which highlights the root again", [&] { Pump(); }, otherRoot, 0},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.step);
        ASSERT_NO_FATAL_FAILURE(s.act());
        EXPECT_EQ(Selected(), s.highlighted) << "the tree highlights another item";
        EXPECT_EQ(panel->GetCurrentNode(), s.highlighted) << "the page chose another node";
        // The list follows at once when the page is told, at its next tick
        // at the latest.
        EXPECT_TRUE(PumpUntil([&] { return RowCount() == s.rows; }, 30s)) << RowCount() << " rows";
    }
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

// A run that could not start told the user with a modal box, under which the
// project's passes went on, each bringing its own box. The continuous run
// ends before the box, the rest of that pass is not queued, and the runs
// already queued finish. The first pass is queued whole by the time the
// project is set running, so a case spoils either that pass or, right after
// it and before any run can end, the next one.
TEST_F(ProjectPanelTest, APassWithARunThatCannotStartEndsTheContinuousRunWithOneMessage)
{
    struct Case
    {
        const char* what;
        std::function<void(SpatialNode& first, SpatialNode& second)> spoil;
        bool firstPass; // spoils the first pass, else the second
        const char* message;
        std::vector<std::size_t> runs; // of the three nodes, once all is over
        bool endless = false;          // its runs go on until they are stopped
    };
    const Case cases[] = {
        {"positioner gone", [](SpatialNode&, SpatialNode& second) { second.scannerKey = "{gone}{nullsc9}"; }, true,
         "Failed to start scan: ", {1, 0, 0}},
        // The scheduler takes one live-tracking scan at a time and refuses
        // the second itself, with its own box. The first follows the probe
        // until the user stops it.
        {"second live-tracking scan",
         [](SpatialNode& first, SpatialNode& second) {
             first.scannerKind = ScannerKind::LiveTracking;
             second.scannerKind = ScannerKind::LiveTracking;
         },
         true, "A live tracking scan is already in progress.", {1, 0, 0}, true},
        // Refused from the second pass's first run on.
        {"devices refreshed", [this](SpatialNode&, SpatialNode&) { refreshPending = true; }, false,
         "Devices are currently being refreshed, a scan cannot be run now.", {1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::AnsweredMessageBoxes boxes;
        auto first = AddSpatialNode("First");
        auto second = AddSpatialNode("Second");
        auto third = AddSpatialNode("Third");
        ui.messages.clear();
        if (c.firstPass)
            c.spoil(*first, *second);
        panel->RunProjectContinuously();
        bool ended = !panel->IsContinuousProject();
        if (c.firstPass)
        {
            EXPECT_TRUE(ended) << "the pass that could not start left the project running";
        }
        else
        {
            ASSERT_FALSE(ended);
            ASSERT_EQ(third->GetEntries().size(), 1u) << "the first pass was not queued whole";
            c.spoil(*first, *second);
            ended = PumpUntil([&] { return !panel->IsContinuousProject(); }, 120s);
            EXPECT_TRUE(ended) << "the pass that could not start left the project running";
        }
        // Ended here if the product did not: the boxes of the passes that
        // follow are answered only while `boxes` lives.
        panel->ClearContinuousProject();
        if (c.endless)
            for (const auto& weak : scheduler->GetScheduler().GetEntries())
                if (const auto entry = weak.lock())
                    entry->Cancel();
        ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
        // The scheduler's boxes come on its beat.
        const auto told = [&] {
            std::vector<std::string> all = ui.messages;
            all.insert(all.end(), boxes.texts.begin(), boxes.texts.end());
            return all;
        };
        PumpUntil([&] { return !told().empty(); }, 60s);
        const std::size_t runs = first->GetEntries().size();
        Pump();
        EXPECT_EQ(first->GetEntries().size(), runs) << "a pass started after the continuous run ended";
        const auto messages = told();
        ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
        EXPECT_TRUE(messages[0].starts_with(c.message)) << messages[0];
        // Nothing after the run that could not start was queued in its pass.
        EXPECT_EQ((std::vector<std::size_t>{first->GetEntries().size(), second->GetEntries().size(),
                                            third->GetEntries().size()}),
                  c.runs);
        refreshPending = false;
        for (const auto& node : {first, second, third})
        {
            panel->GetProject().GetRoot()->RemoveChild(node);
            panel->GetTree()->Delete(wxTreeItemId(reinterpret_cast<void*>(node->GetTreeItem())));
        }
    }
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
    // second node is chosen, or it would select the first node again. The
    // telling is waited for, not the bold: the run may be over by the time
    // the test looks.
    ASSERT_TRUE(PumpUntil([&] { return !boldWhenTold.empty(); }, 60s));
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

// Drags of the sash between the left pane and the scan view with real
// presses through the X server, on the page at 1280 x 720.
class ProjectPanelSashTest : public ProjectPanelTest
{
protected:
    void SetUp() override
    {
        ProjectPanelTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        frame->SetSize(1280, 720);
        Pump();
        wxWindow* left = panel->GetTree()->GetParent()->GetParent();
        outer = dynamic_cast<wxSplitterWindow*>(left->GetParent());
        ASSERT_NE(outer, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return outer->GetSashPosition() == 300; }, 10s));
        outer->Bind(wxEVT_SPLITTER_SASH_POS_CHANGING, [this](wxSplitterEvent& event) {
            event.Skip();
            changing += event.GetEventObject() == outer ? 1 : 0;
        });
        outer->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent& event) {
            event.Skip();
            ++captureLost;
        });
    }

    bool MoveTo(const wxPoint& at)
    {
        return input.MouseMove(at) && PumpUntil([&] { return wxGetMousePosition() == at; }, 30s);
    }

    // Drags the sash towards `x` in the splitter with real presses;
    // `midway` runs with the button still down, half-way, once the drag has
    // moved the sash.
    void Drag(int x, const std::function<void()>& midway)
    {
        const int middle = outer->GetClientSize().GetHeight() / 2;
        const wxPoint from =
            outer->ClientToScreen(wxPoint(outer->GetSashPosition() + outer->GetSashSize() / 2, middle));
        const wxPoint to = outer->ClientToScreen(wxPoint(x + outer->GetSashSize() / 2, middle));
        const int changingBefore = changing;
        const bool pressed = MoveTo(from) && input.MouseDown();
        bool dragged = pressed;
        for (int step = 1; step <= 8 && dragged; ++step)
        {
            dragged = MoveTo(wxPoint(from.x + (to.x - from.x) * step / 8, from.y));
            if (step == 4 && dragged && midway)
            {
                PumpUntil([&] { return changing > changingBefore; }, 10s);
                midway();
            }
        }
        // The button goes up whatever failed: held, it would drag in the
        // tests that follow.
        if (pressed)
            dragged = input.MouseUp() && dragged;
        ASSERT_TRUE(dragged) << "the X server refused the drag or the pointer did not arrive";
        HearReleases();
        Pump();
        EXPECT_GT(changing, changingBefore) << "the drag sent no changing event";
    }

    // A modal box, as a run's message opens, shown and closed again; the
    // toolkit takes the pointer from the splitter for it.
    void BoxComesAndGoes()
    {
        ASSERT_TRUE(outer->HasCapture()) << "the drag did not hold the pointer";
        wxDialog box(frame, wxID_ANY, "Scan", wxDefaultPosition, wxSize(200, 100));
        // Closed once the box is on screen, or after a while if it never
        // shows, so that the test cannot hang here.
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        std::function<void()> closeWhenShown = [&] {
            if (box.IsShownOnScreen() || std::chrono::steady_clock::now() > giveUp)
                box.EndModal(wxID_OK);
            else
                box.CallAfter(closeWhenShown);
        };
        box.CallAfter(closeWhenShown);
        box.ShowModal();
    }

    wxUIActionSimulator input;
    wxSplitterWindow* outer = nullptr;
    int changing = 0;
    int captureLost = 0;
};

// A drag of the left pane's sash that lost the pointer (a box opened
// meanwhile, as a run's message does) ends without the splitter's changed
// event, and the width the window next forced on the pane, narrowing, was
// kept as if dragged: the pane stayed narrow once the window was wide again.
// A drag that loses the pointer keeps nothing; a completed one is kept.
TEST_F(ProjectPanelSashTest, ASashDragThatLosesThePointerKeepsNoWidth)
{
    // The window narrowed below the pane and widened again; the pane's
    // width then.
    const auto narrowedAndWidened = [&] {
        const int before = outer->GetSashPosition();
        frame->SetSize(300, 400);
        EXPECT_TRUE(PumpUntil([&] { return outer->GetSashPosition() < before && outer->GetSashPosition() < 250; }, 10s))
            << "the narrow window kept the pane at " << outer->GetSashPosition();
        frame->SetSize(1280, 720);
        PumpUntil([&] { return frame->GetSize().x == 1280 && outer->GetSize().x > 900; }, 10s);
        // Settled: the same position over several passes.
        int last = -1;
        int same = 0;
        PumpUntil(
            [&] {
                same = outer->GetSashPosition() == last ? same + 1 : 0;
                last = outer->GetSashPosition();
                return same >= 5;
            },
            10s);
        return outer->GetSashPosition();
    };

    ASSERT_NO_FATAL_FAILURE(Drag(380, {}));
    const int dragged = outer->GetSashPosition();
    EXPECT_NEAR(dragged, 380, 8);
    EXPECT_EQ(narrowedAndWidened(), dragged) << "a completed drag is kept";

    // Half-way through the next drag a modal box opens.
    ASSERT_NO_FATAL_FAILURE(Drag(480, [&] { BoxComesAndGoes(); }));
    EXPECT_EQ(captureLost, 1) << "the box did not take the pointer from the drag";
    EXPECT_FALSE(outer->HasCapture());
    EXPECT_EQ(narrowedAndWidened(), dragged) << "the drag that lost the pointer kept a width";
}

// The splitter draws its tracker line inverted on the screen during a drag
// and takes it off by drawing it inverted again. When the pane beneath had
// been painted meanwhile (the scan list, as a running scan's row changes),
// the drag that lost the pointer to a box drew the line instead of taking it
// off, and it stayed on the pane after the box closed, until the next
// resize. What the X server shows is read before the drag, during it and
// after the box, over either pane.
TEST_F(ProjectPanelSashTest, ASashDragThatLosesThePointerLeavesNoTrackerLine)
{
    // The splitter in the screen's pixels, Scale times the toolkit's each way.
    const int s = Scale(*outer);
    const wxRect area(outer->GetScreenPosition() * s, outer->GetSize() * s);
    const auto grab = [&] { return test::GrabScreenArea(area.x, area.y, area.width, area.height); };
    // The splitter's columns within 40 pixels of `x` (its client
    // coordinates) that differ from `reference` over most of its height: a
    // tracker line.
    const auto linesNear = [&](const Image& reference, int x) {
        const Image shot = grab();
        std::vector<int> columns;
        for (int column = std::max(0, (x - 40) * s); column < std::min(area.width, (x + 41) * s); ++column)
        {
            int changed = 0;
            for (int y = 0; y < area.height; ++y)
            {
                const std::size_t at = (static_cast<std::size_t>(y) * area.width + column) * 3;
                changed += std::equal(shot.GetData() + at, shot.GetData() + at + 3, reference.GetData() + at) ? 0 : 1;
            }
            if (changed > area.height * 4 / 5)
                columns.push_back(column);
        }
        return columns;
    };
    int painted = 0;
    std::function<void(wxWindow*)> hearPaints = [&](wxWindow* window) {
        window->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
            event.Skip();
            ++painted;
        });
        for (wxWindow* child : window->GetChildren())
            hearPaints(child);
    };
    hearPaints(outer);

    struct Case
    {
        const char* over;
        int to;
        wxWindow* pane;
    };
    const Case cases[] = {
        {"the scan view, showing no scan", 480, outer->GetWindow2()},
        {"the tree and the scan list", 150, outer->GetWindow1()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.over);
        // The page as it stays: the same picture several grabs in a row.
        Image reference = grab();
        int same = 0;
        PumpUntil(
            [&] {
                Image now = grab();
                same = std::equal(now.GetData(), now.GetData() + now.GetByteSize(), reference.GetData()) ? same + 1 : 0;
                reference = std::move(now);
                return same >= 5;
            },
            30s);

        int at = 0;
        const int lost = captureLost;
        ASSERT_NO_FATAL_FAILURE(Drag(c.to, [&] {
            at = outer->ScreenToClient(wxGetMousePosition()).x;
            ASSERT_TRUE(PumpUntil([&] { return !linesNear(reference, at).empty(); }, 30s))
                << "the drag drew no tracker line near x = " << at;
            // The pane beneath is painted afresh and covers the line.
            const int paintedBefore = painted;
            c.pane->Refresh();
            ASSERT_TRUE(PumpUntil([&] { return painted > paintedBefore && linesNear(reference, at).empty(); }, 30s))
                << "the pane did not paint over the tracker line";
            BoxComesAndGoes();
        }));
        ASSERT_EQ(captureLost, lost + 1) << "the box did not take the pointer from the drag";
        EXPECT_EQ(outer->GetSashPosition(), 300) << "the drag that lost the pointer moved the sash";
        std::vector<int> left;
        EXPECT_TRUE(PumpUntil([&] { return (left = linesNear(reference, at)).empty(); }, 10s))
            << "a line is left on the pane at x = " << left.front();
        SaveScreenshot(frame, fmt::format("sash_drag_lost_to_a_box_{}", c.to));
    }
}

} // namespace
} // namespace qel
