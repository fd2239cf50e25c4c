#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <wx/dataview.h>

#include "App/Node/ComparisonData.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/NodeMenuRules.h"
#include "GUI/Views/ScanViewWindow.h"
#include "ProjectPanelFixture.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/SAScanData.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "support/ContrastRatio.h"
#include "support/DarkTheme.h"
#include "support/LogCapture.h"
#include "support/ToolkitAssertions.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

std::string NameOf(const std::shared_ptr<Node>& node)
{
    return node ? node->GetName() : "(none)";
}

std::vector<long> RowsFromTo(long first, long last)
{
    std::vector<long> rows(static_cast<std::size_t>(std::abs(last - first) + 1));
    std::iota(rows.begin(), rows.end(), std::min(first, last));
    return rows;
}

// The scan list with the user's own hands: real presses and keys through the
// X server, on the page at 1280 x 720, any toolkit assertion or GTK warning a
// failure.
class ProjectPanelScanListTest : public ProjectPanelTest
{
protected:
    void SetUp() override
    {
        ProjectPanelTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AnswerMenus();
        frame->SetSize(1280, 720);
        Pump();
    }

    // Whether the scan view shows the row's scan: the node holds each entry,
    // the view the one it shows.
    bool ViewShows(const std::shared_ptr<SpatialNode>& node, long row) const
    {
        const auto entry = node->GetEntry(panel->GetRowId(row));
        return entry && entry.use_count() > 2;
    }

    // The row the view must show: the cursor's when it is highlighted, else
    // the last highlighted one; -1 for none.
    long RowToShow() const
    {
        const std::vector<long> rows = SelectedRows();
        if (rows.empty())
            return -1;
        const long cursor = CursorRow();
        return std::find(rows.begin(), rows.end(), cursor) != rows.end() ? cursor : rows.back();
    }

    // The view shows the highlighted scan, or nothing when none is.
    void ExpectViewFollowsSelection(const std::shared_ptr<SpatialNode>& node)
    {
        for (const long row : SelectedRows())
            ASSERT_LT(row, RowCount());
        const long row = RowToShow();
        if (row == -1)
        {
            EXPECT_FALSE(panel->GetShownScan());
            EXPECT_TRUE(panel->GetScanView()->GetViews().empty()) << "the view shows a scan nobody highlighted";
            return;
        }
        EXPECT_EQ(panel->GetShownScan(), panel->GetRowId(row)) << "row " << row;
        EXPECT_TRUE(ViewShows(node, row)) << "row " << row;
    }

    // Gives the node its scans and chooses it in the tree, coming from the
    // root; the page then selects the newest scan.
    void ChooseWithScans(const std::shared_ptr<SpatialNode>& node, int scans)
    {
        MakeScans(node, scans);
        ASSERT_NO_FATAL_FAILURE(RealTreeClick(panel->GetProject().GetRoot()));
        ASSERT_NO_FATAL_FAILURE(RealTreeClick(node));
    }

    // Right-clicks the row and picks "Delete scan data"; the ids deleted.
    std::set<std::uint64_t> DeleteThroughMenu(long row)
    {
        const std::size_t before = RowCount();
        pick = ScanListMenuDelete;
        const int popped = popups;
        RealRightClick(RowPoint(row));
        pick.reset();
        EXPECT_EQ(popups - popped, 1);
        std::set<std::uint64_t> deleted(idsAtPopup.begin(), idsAtPopup.end());
        if (!whileMenuIsUp)
        {
            EXPECT_EQ(static_cast<std::size_t>(RowCount()), before - deleted.size());
        }
        return deleted;
    }

    void TearDown() override
    {
        ProjectPanel::SetExportRunner({});
        ProjectPanelTest::TearDown();
    }

    std::vector<std::uint64_t> RowIds() const
    {
        std::vector<std::uint64_t> ids;
        for (long row = 0; row < RowCount(); ++row)
            ids.push_back(panel->GetRowId(row));
        return ids;
    }

    // Each scan's description, by id.
    static std::map<std::uint64_t, std::string> Descriptions(const TaskNode& node)
    {
        std::map<std::uint64_t, std::string> descriptions;
        std::shared_lock lock(node.GetEntriesLock());
        for (const auto& [id, entry] : node.GetEntries())
            descriptions[id] = entry->data ? entry->data->GetDescription() : std::string();
        return descriptions;
    }

    test::FailOnToolkitAssertions assertions;
};

// The generic list kept its current row, Shift anchor and clicked rows as row
// numbers that no deletion adjusted: once the list had become shorter, a
// click on the one scan left, Home, a Shift+click that moved a little before
// its release, a press below the rows dragged onto one and Alt+Shift with a
// movement key all walked past its last row (an assertion, then a crash with
// every unsaved change). The list is shortened both ways users do it.
TEST_F(ProjectPanelScanListTest, AShortenedListTakesEveryPressDragAndKey)
{
    enum class Shortened
    {
        NewestDeleted,   // through the menu
        ShorterNodeChosen, // a row near the end of a long list clicked first
    };
    enum class Input
    {
        ShiftClickMoved,
        DragFromBelowTheRows,
        AltShiftKeys,
        ClicksAndKeysOnTheOneScanLeft,
    };
    struct Case
    {
        const char* what;
        Shortened shortened;
        Input input;
    };
    const Case cases[] = {
        {"newest deleted, Shift+click moved 6 px", Shortened::NewestDeleted, Input::ShiftClickMoved},
        {"shorter node chosen, Shift+click moved 6 px", Shortened::ShorterNodeChosen, Input::ShiftClickMoved},
        {"newest deleted, press below the rows dragged onto one", Shortened::NewestDeleted,
         Input::DragFromBelowTheRows},
        {"shorter node chosen, press below the rows dragged onto one", Shortened::ShorterNodeChosen,
         Input::DragFromBelowTheRows},
        {"newest deleted, Alt+Shift movement keys", Shortened::NewestDeleted, Input::AltShiftKeys},
        {"shorter node chosen, Alt+Shift movement keys", Shortened::ShorterNodeChosen, Input::AltShiftKeys},
        {"one scan left, clicks and keys", Shortened::NewestDeleted, Input::ClicksAndKeysOnTheOneScanLeft},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool oneLeft = c.input == Input::ClicksAndKeysOnTheOneScanLeft;
        const auto node = AddSpatialNode(c.what);
        if (c.shortened == Shortened::NewestDeleted)
        {
            ASSERT_NO_FATAL_FAILURE(ChooseWithScans(node, oneLeft ? 2 : 5));
            DeleteThroughMenu(RowCount() - 1);
        }
        else
        {
            MakeScans(node, 4);
            const auto longer = AddSpatialNode(std::string(c.what) + ", longer");
            ASSERT_NO_FATAL_FAILURE(ChooseWithScans(longer, 30));
            ASSERT_NO_FATAL_FAILURE(ScrollToRow(27));
            ASSERT_NO_FATAL_FAILURE(RealRowClick(27));
            ASSERT_NO_FATAL_FAILURE(RealTreeClick(node));
        }
        ASSERT_EQ(RowCount(), oneLeft ? 1 : 4);
        ASSERT_EQ(SelectedRows(), std::vector<long>{RowCount() - 1});
        ExpectViewFollowsSelection(node);

        switch (c.input)
        {
        case Input::ShiftClickMoved:
            ASSERT_NO_FATAL_FAILURE(RealClick(panel->GetScanList(), RowPoint(0), wxMOUSE_BTN_LEFT, wxMOD_SHIFT,
                                              wxPoint(6, 3)));
            EXPECT_EQ(SelectedRows(), RowsFromTo(0, 3)) << "the range runs from the page's scan";
            break;
        case Input::DragFromBelowTheRows:
        {
            const wxRect last = RowRect(RowCount() - 1);
            const wxPoint below(last.x + 10, last.GetBottom() + 30);
            ASSERT_LT(below.y, panel->GetScanList()->GetClientSize().GetHeight()) << "no room below the rows";
            ASSERT_NO_FATAL_FAILURE(
                RealClick(panel->GetScanList(), below, wxMOUSE_BTN_LEFT, wxMOD_NONE, RowPoint(1) - below));
            break;
        }
        case Input::AltShiftKeys:
            ASSERT_NO_FATAL_FAILURE(FocusScanList());
            for (const int key : {WXK_UP, WXK_HOME, WXK_DOWN, WXK_END, WXK_PAGEUP, WXK_PAGEDOWN})
            {
                ASSERT_NO_FATAL_FAILURE(RealKey(key, wxMOD_ALT | wxMOD_SHIFT));
                ExpectViewFollowsSelection(node);
            }
            break;
        case Input::ClicksAndKeysOnTheOneScanLeft:
            for (const int button : {wxMOUSE_BTN_LEFT, wxMOUSE_BTN_RIGHT})
            {
                ASSERT_NO_FATAL_FAILURE(RealClick(panel->GetScanList(), RowPoint(0), button));
                EXPECT_EQ(SelectedRows(), std::vector<long>{0});
            }
            for (const int key : {WXK_HOME, WXK_END, WXK_UP, WXK_DOWN, WXK_PAGEUP, WXK_PAGEDOWN})
            {
                ASSERT_NO_FATAL_FAILURE(FocusScanList());
                ASSERT_NO_FATAL_FAILURE(RealKey(key));
                EXPECT_EQ(SelectedRows(), std::vector<long>{0});
                EXPECT_EQ(CursorRow(), 0);
            }
            // The last scan goes too: the list and the view empty, and the
            // empty list takes presses and keys.
            DeleteThroughMenu(0);
            EXPECT_EQ(RowCount(), 0);
            EXPECT_TRUE(node->GetEntries().empty());
            ASSERT_NO_FATAL_FAILURE(RealClick(panel->GetScanList(), wxPoint(20, 60), wxMOUSE_BTN_LEFT));
            for (const int key : {WXK_HOME, WXK_END, WXK_DOWN, WXK_UP})
            {
                ASSERT_NO_FATAL_FAILURE(FocusScanList());
                ASSERT_NO_FATAL_FAILURE(RealKey(key, wxMOD_SHIFT));
            }
            EXPECT_TRUE(SelectedRows().empty());
            break;
        }
        ExpectViewFollowsSelection(node);
    }
}

// The view showed a scan that was no longer highlighted: a plain click inside
// a multi-row selection highlighted one row and left the view (and the log)
// on another, and a Shift range made shorter left the view on a row that had
// left it. Export, description and "Delete scan data" then acted on rows
// other than the one on screen. Each case ends with "Delete scan data" over
// what is highlighted; at both sizes users reach. The log names the shown
// scan once, at the step that brings it into view: a right click on a row
// not highlighted named it twice, and a Ctrl+click or a cursor move that left
// the view as it was named its scan again.
TEST_F(ProjectPanelScanListTest, TheViewShowsAHighlightedScanAndTheMenuDeletesExactlyTheHighlighted)
{
    struct Step
    {
        long row;    // -1: a key
        int key;     // for a key
        int modifiers;
        int button = wxMOUSE_BTN_LEFT;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::vector<long> highlighted;
        long shown;
    };
    const Case cases[] = {
        {"a plain click inside a selected range", {{2, 0, 0}, {5, 0, wxMOD_SHIFT}, {3, 0, 0}}, {3}, 3},
        {"a range shortened by Shift+Up", {{2, 0, 0}, {5, 0, wxMOD_SHIFT}, {-1, WXK_UP, wxMOD_SHIFT}}, {2, 3, 4}, 4},
        {"a range made upwards shortened by Shift+Down",
         {{5, 0, 0}, {2, 0, wxMOD_SHIFT}, {-1, WXK_DOWN, wxMOD_SHIFT}},
         {3, 4, 5},
         3},
        {"a range shortened by a Shift+click inside it", {{2, 0, 0}, {6, 0, wxMOD_SHIFT}, {4, 0, wxMOD_SHIFT}}, {2, 3, 4}, 4},
        {"a Ctrl+click taking a row out, the cursor on it", {{2, 0, 0}, {4, 0, wxMOD_CONTROL}, {2, 0, wxMOD_CONTROL}}, {4}, 4},
        {"a right click on a row not highlighted", {{2, 0, 0}, {5, 0, 0, wxMOUSE_BTN_RIGHT}}, {5}, 5},
        {"Ctrl moving the cursor off the shown scan, back",
         {{2, 0, 0},
          {3, 0, wxMOD_SHIFT},
          {-1, WXK_DOWN, wxMOD_CONTROL},
          {-1, WXK_UP, wxMOD_CONTROL},
          {-1, WXK_UP, wxMOD_CONTROL}},
         {2, 3},
         2},
    };
    const std::string logLine = "[UI] Scan List: Selected scan ID #";
    for (const wxSize size : {wxSize(1280, 720), wxSize(1024, 600)})
    {
        frame->SetSize(size);
        Pump();
        const std::string sizeName = std::to_string(size.x) + "x" + std::to_string(size.y);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(sizeName + ", " + c.what);
            const auto node = AddSpatialNode(c.what);
            ASSERT_NO_FATAL_FAILURE(ChooseWithScans(node, 8));
            test::LogCapture log;
            for (const Step& step : c.steps)
            {
                SCOPED_TRACE(&step - c.steps.data());
                const auto shownBefore = panel->GetShownScan();
                const std::size_t loggedBefore = log.Text().size();
                if (step.row >= 0 && step.button == wxMOUSE_BTN_LEFT)
                {
                    ASSERT_NO_FATAL_FAILURE(RealRowClick(step.row, step.modifiers));
                }
                else if (step.row >= 0)
                {
                    ASSERT_NO_FATAL_FAILURE(RealClick(panel->GetScanList(), RowPoint(step.row), step.button));
                }
                else
                {
                    ASSERT_NO_FATAL_FAILURE(RealKey(step.key, step.modifiers));
                }
                ExpectViewFollowsSelection(node);
                const auto shownAfter = panel->GetShownScan();
                const std::string logged = log.Text().substr(loggedBefore);
                std::vector<std::string> named;
                for (auto at = logged.find(logLine); at != std::string::npos; at = logged.find(logLine, at + 1))
                    named.push_back(logged.substr(at + logLine.size(), logged.find('\n', at) - at - logLine.size()));
                if (shownAfter != shownBefore && shownAfter)
                {
                    EXPECT_EQ(named, std::vector<std::string>{std::to_string(*shownAfter)}) << logged;
                }
                else
                {
                    EXPECT_TRUE(named.empty()) << "the view stayed as it was: " << logged;
                }
            }
            ASSERT_EQ(SelectedRows(), c.highlighted);
            const std::uint64_t shown = panel->GetRowId(c.shown);
            EXPECT_EQ(panel->GetShownScan(), shown);
            EXPECT_TRUE(ViewShows(node, c.shown));
            EXPECT_TRUE(log.Contains("[UI] Scan List: Selected scan ID #" + std::to_string(shown)));
            Show("scan_list_" + sizeName + "_" + std::to_string(&c - cases));

            std::set<std::uint64_t> highlighted;
            for (const long row : c.highlighted)
                highlighted.insert(panel->GetRowId(row));
            EXPECT_EQ(DeleteThroughMenu(c.shown), highlighted);
            for (const std::uint64_t id : highlighted)
                EXPECT_FALSE(node->GetEntries().contains(id)) << "scan #" << id;
            EXPECT_EQ(node->GetEntries().size(), 8 - highlighted.size());
            ExpectViewFollowsSelection(node);
        }
    }
}

// The keyboard alone: after choosing a node in the tree, Tab reached the list
// but no arrow key moved its selection, Shift+Tab did not lead back, and
// after a right click and Escape the next Up changed the tree's node.
TEST_F(ProjectPanelScanListTest, TheKeyboardAloneWorksTheListFromTheTree)
{
    const auto node = AddSpatialNode("Keys");
    ASSERT_NO_FATAL_FAILURE(ChooseWithScans(node, 6));
    ASSERT_FALSE(ScanListHasFocus());

    ASSERT_NO_FATAL_FAILURE(RealKey(WXK_TAB));
    ASSERT_TRUE(ScanListHasFocus()) << "Tab from the tree reaches the scan list";
    struct Step
    {
        int key;
        int modifiers;
        std::vector<long> highlighted;
    };
    const Step steps[] = {
        {WXK_UP, wxMOD_NONE, {4}},        {WXK_UP, wxMOD_SHIFT, {3, 4}}, {WXK_HOME, wxMOD_NONE, {0}},
        {WXK_END, wxMOD_SHIFT, {0, 1, 2, 3, 4, 5}}, {WXK_UP, wxMOD_NONE, {4}}, {WXK_PAGEUP, wxMOD_NONE, {0}},
        // The keypad's keys, NumLock off, move the selection and its
        // anchor alike.
        {WXK_NUMPAD_DOWN, wxMOD_NONE, {1}}, {WXK_NUMPAD_DOWN, wxMOD_NONE, {2}},
        {WXK_NUMPAD_END, wxMOD_SHIFT, {2, 3, 4, 5}},
        // Letters search nothing: the selection stays.
        {'b', wxMOD_NONE, {2, 3, 4, 5}}, {'f', wxMOD_CONTROL, {2, 3, 4, 5}}, {WXK_ESCAPE, wxMOD_NONE, {2, 3, 4, 5}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.key);
        ASSERT_NO_FATAL_FAILURE(RealKey(step.key, step.modifiers));
        EXPECT_EQ(SelectedRows(), step.highlighted);
        ExpectViewFollowsSelection(node);
    }
    ASSERT_NO_FATAL_FAILURE(RealRowClick(1, wxMOD_SHIFT));
    EXPECT_EQ(SelectedRows(), RowsFromTo(1, 2)) << "the keypad moved the anchor with the selection";

    // Ctrl moves the cursor alone; the view follows it onto a highlighted
    // scan and stays with the last highlighted one off them.
    ASSERT_NO_FATAL_FAILURE(RealKey(WXK_DOWN, wxMOD_CONTROL));
    EXPECT_EQ(SelectedRows(), RowsFromTo(1, 2));
    EXPECT_EQ(CursorRow(), 2);
    ExpectViewFollowsSelection(node);
    ASSERT_NO_FATAL_FAILURE(RealKey(WXK_END, wxMOD_CONTROL));
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(panel->GetShownScan(), panel->GetRowId(2));
    ExpectViewFollowsSelection(node);

    ASSERT_NO_FATAL_FAILURE(RealKey(WXK_TAB, wxMOD_SHIFT));
    EXPECT_TRUE(panel->GetTree()->HasFocus()) << "Shift+Tab leads back to the tree";

    // A right click and Escape leave the keys with the list.
    ASSERT_NO_FATAL_FAILURE(RealRightClick(RowPoint(3)));
    EXPECT_TRUE(ScanListHasFocus());
    ASSERT_NO_FATAL_FAILURE(RealKey(WXK_UP));
    EXPECT_EQ(Selected(), node) << "Up changed the tree's node";
    EXPECT_EQ(SelectedRows(), std::vector<long>{2});
    ExpectViewFollowsSelection(node);

    // The Menu key brings the scan menu once, over the highlighted scan.
    const int before = popups;
    ASSERT_NO_FATAL_FAILURE(RealKey(WXK_MENU));
    EXPECT_EQ(popups - before, 1);
    EXPECT_EQ(selectedAtPopup, std::vector<long>{2});
}

// The menu acts on the scans highlighted when it popped up, although the
// list changes under it: here a run starts meanwhile (as a continuous
// project's next pass does) and selects its own new scan.
TEST_F(ProjectPanelScanListTest, TheMenuDeletesWhatWasHighlightedWhenItPoppedUpThoughARunSelectedAnotherScan)
{
    const auto node = AddSpatialNode("Menu");
    ASSERT_NO_FATAL_FAILURE(ChooseWithScans(node, 5));
    ASSERT_NO_FATAL_FAILURE(RealRowClick(1));
    ASSERT_NO_FATAL_FAILURE(RealRowClick(3, wxMOD_SHIFT));
    std::set<std::uint64_t> highlighted;
    for (const long row : SelectedRows())
        highlighted.insert(panel->GetRowId(row));
    ASSERT_EQ(highlighted.size(), 3u);

    std::optional<std::uint64_t> run;
    whileMenuIsUp = [&] {
        run = panel->RunNode(node, false);
        Pump();
    };
    EXPECT_EQ(DeleteThroughMenu(3), highlighted);
    ASSERT_TRUE(run);
    EXPECT_TRUE(node->GetEntries().contains(*run)) << "the run's scan was deleted in place of the highlighted ones";
    for (const std::uint64_t id : highlighted)
        EXPECT_FALSE(node->GetEntries().contains(id)) << "scan #" << id;
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    Pump();
    ExpectViewFollowsSelection(node);
}

// "Delete scan data" deleted nothing, "Edit scan description" opened no box
// and "Export to CSV..." no dialog when a queued run of another node started
// while the menu was up: the run chooses its node in the tree, the list
// shows that node's scans, and the items took the node the tree showed when
// they were picked. Each item now acts on the node the menu popped up for
// and on the scans highlighted then; the other node keeps its scans and its
// list its selection. "Copy scan parameters to node" asks whether to
// overwrite "the currently selected node's settings": it chooses its node in
// the tree again before it asks, so the question speaks of the node the
// settings go to, with the scans whose settings go in highlighted and the
// last of them, whose settings win, shown.
TEST_F(ProjectPanelScanListTest, TheMenuActsOnItsOwnNodeThoughAQueuedRunChoseAnotherMeanwhile)
{
    struct Exported
    {
        const Node* node;
        const IScanData* data;
    };
    std::vector<Exported> exported;
    ProjectPanel::SetExportRunner([&](ProjectPanel&, const std::shared_ptr<Node>& node,
                                      const std::shared_ptr<IScanData>& data, const std::shared_ptr<DataViewOptions>&) {
        exported.push_back({node.get(), data.get()});
        return wxID_OK;
    });
    struct Case
    {
        const char* what;
        int item;
    };
    const Case cases[] = {
        {"Delete", ScanListMenuDelete},
        {"Export", ScanListMenuExport},
        {"Describe", ScanListMenuDescribe},
        {"Copy", ScanListMenuCopyToNode},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A run that outlasts the clicks below: a continuous one, stopped
        // once the menu is up.
        const auto node = AddSpatialNode(std::string(c.what) + " running");
        const auto other = AddSpatialNode(std::string(c.what) + " queued");
        const auto otherIds = MakeScans(other, 2);
        ASSERT_NO_FATAL_FAILURE(ChooseWithScans(node, 5));
        ASSERT_TRUE(panel->RunNode(node, true));
        // The run shows as running (its node chosen again) from the
        // scheduler's thread: that comes before the other node is chosen.
        ASSERT_TRUE(PumpUntil([&] { return panel->GetTree()->IsBold(ItemOf(node)); }, 60s));
        Pump();
        ASSERT_NO_FATAL_FAILURE(RealTreeClick(other));
        const auto queued = panel->RunNode(other, false);
        ASSERT_TRUE(queued);
        ASSERT_NO_FATAL_FAILURE(RealTreeClick(node));
        ASSERT_EQ(RowCount(), 6);
        ASSERT_NO_FATAL_FAILURE(RealRowClick(1));
        ASSERT_NO_FATAL_FAILURE(RealRowClick(3, wxMOD_SHIFT));
        std::vector<std::uint64_t> highlighted;
        for (const long row : SelectedRows())
            highlighted.push_back(panel->GetRowId(row));
        ASSERT_EQ(highlighted.size(), 3u);
        for (const std::uint64_t id : highlighted)
        {
            auto* scan = dynamic_cast<SAScanData*>(node->GetScanData(id).get());
            ASSERT_NE(scan, nullptr);
            auto settings = std::make_unique<NullAnalyzerParameters>();
            settings->SetStart(77e6);
            scan->SetAnalyzerParameters(settings.get());
            scan->SetScannerParameters(node->scannerParameters.get());
        }
        const std::map<std::uint64_t, std::string> nodeBefore = Descriptions(*node);
        const std::map<std::uint64_t, std::string> otherBefore = Descriptions(*other);
        const double otherStart = other->analyzerParameters->GetStart();

        // The running node's run is stopped while the menu is up, and the
        // queued run of the other node starts and chooses it.
        whileMenuIsUp = [&] {
            const auto active = scheduler->GetScheduler().GetActiveEntry();
            ASSERT_TRUE(active && active->GetName() == node->GetName());
            active->Cancel();
            ASSERT_TRUE(PumpUntil([&] { return Selected() == other && panel->GetCurrentNode() == other; }, 60s))
                << "the queued run did not choose its node";
            Pump();
        };
        exported.clear();
        ui.textPrompts.clear();
        ui.texts = {std::string("first"), std::string("second"), std::string("third")};
        ui.yes = true;
        // The node selected in the tree and the page's current node, and
        // the scans highlighted and shown.
        std::vector<std::string> chosenWhileAsked;
        std::vector<std::uint64_t> highlightedWhileAsked;
        std::optional<std::uint64_t> shownWhileAsked;
        ui.whileAsking = [&] {
            chosenWhileAsked = {NameOf(Selected()), NameOf(panel->GetCurrentNode())};
            for (const long row : SelectedRows())
                highlightedWhileAsked.push_back(panel->GetRowId(row));
            shownWhileAsked = panel->GetShownScan();
            // What the page shows while the question is up.
            Show("scan_menu_copy_question");
        };
        pick = c.item;
        ASSERT_NO_FATAL_FAILURE(RealRightClick(RowPoint(3)));
        whileMenuIsUp = nullptr;
        ui.whileAsking = nullptr;
        pick.reset();
        ASSERT_EQ(idsAtPopup, highlighted);
        const bool copies = c.item == ScanListMenuCopyToNode;
        if (copies)
        {
            EXPECT_EQ(chosenWhileAsked, (std::vector<std::string>{node->GetName(), node->GetName()}))
                << "the question was asked with another node chosen";
            // Choosing the node highlighted its newest scan: the question
            // showed one scan and the copy took another's settings.
            EXPECT_EQ(highlightedWhileAsked, highlighted) << "the question was asked over other scans";
            EXPECT_EQ(shownWhileAsked, highlighted.back()) << "the question showed another scan than the one copied";
        }
        // The copy chose its node again; the others left the tree alone.
        const auto chosen = copies ? node : other;
        ASSERT_EQ(panel->GetCurrentNode(), chosen) << NameOf(panel->GetCurrentNode());
        const std::vector<std::uint64_t> otherRows = {otherIds[0], otherIds[1], *queued};
        std::vector<std::uint64_t> chosenRows = otherRows;
        if (copies)
        {
            chosenRows.clear();
            for (const auto& [id, description] : nodeBefore)
                chosenRows.push_back(id);
        }
        EXPECT_EQ(RowIds(), chosenRows);
        if (copies)
        {
            EXPECT_EQ(SelectedRows(), (std::vector<long>{1, 2, 3})) << "the copied scans lost their highlight";
            EXPECT_EQ(panel->GetShownScan(), highlighted.back());
        }
        else
        {
            EXPECT_EQ(SelectedRows(), std::vector<long>{static_cast<long>(chosenRows.size()) - 1})
                << "the chosen node's list lost its selection";
            EXPECT_EQ(panel->GetShownScan(), chosenRows.back());
        }

        std::map<std::uint64_t, std::string> nodeWanted = nodeBefore;
        switch (c.item)
        {
        case ScanListMenuDelete:
            for (const std::uint64_t id : highlighted)
                nodeWanted.erase(id);
            break;
        case ScanListMenuExport:
            ASSERT_EQ(exported.size(), highlighted.size());
            for (std::size_t i = 0; i < highlighted.size(); ++i)
            {
                EXPECT_EQ(exported[i].node, node.get()) << i;
                EXPECT_EQ(exported[i].data, node->GetScanData(highlighted[i]).get()) << i;
            }
            break;
        case ScanListMenuDescribe:
        {
            const char* texts[] = {"first", "second", "third"};
            for (std::size_t i = 0; i < highlighted.size(); ++i)
            {
                EXPECT_EQ(ui.textPrompts.at(i), "Edit scan description:|Ravelin|" + nodeBefore.at(highlighted[i]));
                nodeWanted[highlighted[i]] = texts[i];
            }
            break;
        }
        case ScanListMenuCopyToNode:
            EXPECT_EQ(node->analyzerParameters->GetStart(), 77e6) << "the settings went elsewhere";
            EXPECT_EQ(other->analyzerParameters->GetStart(), otherStart) << "the other node took the settings";
            EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
            break;
        default: break;
        }
        EXPECT_EQ(Descriptions(*node), nodeWanted);
        EXPECT_EQ(Descriptions(*other), otherBefore) << "the other node's scans changed";
        if (c.item != ScanListMenuExport)
        {
            EXPECT_TRUE(exported.empty());
        }

        ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
        Pump();
        EXPECT_EQ(RowIds(), chosenRows);
        ExpectViewFollowsSelection(chosen);
        // Back on the node, its list is what the item left.
        ASSERT_NO_FATAL_FAILURE(RealTreeClick(node));
        std::vector<std::uint64_t> nodeRows;
        for (const auto& [id, description] : nodeWanted)
            nodeRows.push_back(id);
        EXPECT_EQ(RowIds(), nodeRows);
        ExpectViewFollowsSelection(node);
        // The next case starts from an empty project.
        for (const auto& gone : {node, other})
        {
            panel->GetProject().GetRoot()->RemoveChild(gone);
            panel->GetTree()->Delete(ItemOf(gone));
        }
        ASSERT_NO_FATAL_FAILURE(RealTreeClick(panel->GetProject().GetRoot()));
    }
}

// "Export to CSV..." on three highlighted scans showed its dialogs in the
// order of the scans' ids, not in the order the list shows them once it is
// sorted by a column; "Copy scan parameters to node" took the settings of
// the highest id, not of the last scan shown. The list here is sorted by a
// column and the scans are highlighted and the menu opened with real input.
TEST_F(ProjectPanelScanListTest, TheMenuTakesTheHighlightedScansInTheOrderTheListShowsThem)
{
    std::vector<std::uint64_t> exported;
    ProjectPanel::SetExportRunner([&](ProjectPanel&, const std::shared_ptr<Node>& node,
                                      const std::shared_ptr<IScanData>& data, const std::shared_ptr<DataViewOptions>&) {
        const auto* task = dynamic_cast<const TaskNode*>(node.get());
        std::shared_lock lock(task->GetEntriesLock());
        for (const auto& [id, entry] : task->GetEntries())
            if (entry->data == data)
                exported.push_back(id);
        return wxID_OK;
    });
    const auto node = AddSpatialNode("Sorted");
    const auto ids = MakeScans(node, 5);
    const char* descriptions[] = {"d", "b", "e", "a", "c"};
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        auto* scan = dynamic_cast<SAScanData*>(node->GetScanData(ids[i]).get());
        ASSERT_NE(scan, nullptr);
        scan->SetDescription(descriptions[i]);
        // Each scan made at its own start frequency.
        auto settings = std::make_unique<NullAnalyzerParameters>();
        settings->SetStart(1e6 * static_cast<double>(ids[i]));
        scan->SetAnalyzerParameters(settings.get());
        scan->SetScannerParameters(node->scannerParameters.get());
    }
    panel->RefreshScanList();
    Pump();

    struct Case
    {
        const char* sort;
        unsigned column;
        bool ascending;
    };
    const Case cases[] = {
        {"description, a to z", ScanListModel::DescriptionColumn, true},
        {"description, z to a", ScanListModel::DescriptionColumn, false},
        {"id, newest first", ScanListModel::IdColumn, false},
    };
    wxDataViewCtrl* list = panel->GetScanList();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sort);
        list->GetColumn(c.column)->SetSortOrder(c.ascending);
        list->GetModel()->Resort();
        ASSERT_NO_FATAL_FAILURE(SettleScanList());
        // The ids as the list shows them, top to bottom.
        std::vector<std::uint64_t> shown(ids.size());
        for (std::size_t row = 0; row < ids.size(); ++row)
            shown[row] = panel->GetRowId(static_cast<long>(row));
        std::ranges::sort(shown, [&](std::uint64_t a, std::uint64_t b) {
            const auto text = [&](std::uint64_t id) {
                return RowText(static_cast<long>(*panel->GetScanRows().FindRow(id)), static_cast<int>(c.column));
            };
            return c.ascending ? text(a) < text(b) : text(b) < text(a);
        });
        Show(fmt::format("scan_list_sorted_{}", c.column * 2 + (c.ascending ? 1 : 0)));

        // The second to the fourth scan shown, by a click and a Shift+click
        // on the rows where the list shows them.
        ASSERT_NO_FATAL_FAILURE(RealRowClick(1));
        ASSERT_NO_FATAL_FAILURE(RealRowClick(3, wxMOD_SHIFT));
        const std::vector<std::uint64_t> wanted(shown.begin() + 1, shown.begin() + 4);
        exported.clear();
        pick = ScanListMenuExport;
        ASSERT_NO_FATAL_FAILURE(RealRightClick(RowPoint(2)));
        EXPECT_EQ(exported, wanted);

        ui.yes = true;
        pick = ScanListMenuCopyToNode;
        ASSERT_NO_FATAL_FAILURE(RealRightClick(RowPoint(2)));
        pick.reset();
        EXPECT_EQ(node->analyzerParameters->GetStart(), 1e6 * static_cast<double>(wanted.back()))
            << "the last scan shown does not win";
        EXPECT_TRUE(ui.messages.empty());
    }
}

// Scans may reach a node with lower ids than those shown (an entry put back
// in place): the refresh puts their rows in id order and keeps the
// highlighted scans, the cursor and the view as they were.
TEST_F(ProjectPanelScanListTest, OlderScansTakeTheirPlaceKeepingTheSelectionCursorAndView)
{
    const auto node = AddSpatialNode("Order");
    const auto ids = MakeScans(node, 8);
    std::vector<std::shared_ptr<ScanDataEntry>> older;
    for (int i = 0; i < 3; ++i)
    {
        older.push_back(node->GetEntry(ids[static_cast<std::size_t>(i)]));
        node->RemoveEntry(ids[static_cast<std::size_t>(i)]);
    }
    ASSERT_NO_FATAL_FAILURE(RealTreeClick(panel->GetProject().GetRoot()));
    ASSERT_NO_FATAL_FAILURE(RealTreeClick(node));
    ASSERT_EQ(RowCount(), 5);
    ASSERT_NO_FATAL_FAILURE(RealRowClick(3));
    ASSERT_NO_FATAL_FAILURE(RealRowClick(1, wxMOD_SHIFT));
    const std::vector<std::uint64_t> highlighted = {ids[4], ids[5], ids[6]};
    const std::uint64_t cursor = panel->GetRowId(CursorRow());
    ASSERT_EQ(cursor, ids[4]);
    const std::weak_ptr<ScanDataEntry> shown = node->GetEntry(cursor);

    {
        std::unique_lock lock(node->GetEntriesLock());
        for (int i = 0; i < 3; ++i)
            node->GetEntries().emplace(ids[static_cast<std::size_t>(i)], older[static_cast<std::size_t>(i)]);
    }
    ASSERT_TRUE(PumpUntil([&] { return RowCount() == 8; }, 30s)) << "the refresh did not take the older scans";
    for (long row = 0; row < RowCount(); ++row)
        EXPECT_EQ(panel->GetRowId(row), ids[static_cast<std::size_t>(row)]) << "row " << row;
    std::vector<std::uint64_t> nowHighlighted;
    for (const long row : SelectedRows())
        nowHighlighted.push_back(panel->GetRowId(row));
    EXPECT_EQ(nowHighlighted, highlighted);
    EXPECT_EQ(panel->GetRowId(CursorRow()), cursor);
    EXPECT_EQ(panel->GetShownScan(), cursor);
    EXPECT_GT(shown.use_count(), 1) << "the view lost its scan";
    ExpectViewFollowsSelection(node);

    // Shift ranges still start from the same scan.
    ASSERT_NO_FATAL_FAILURE(RealRowClick(7, wxMOD_SHIFT));
    EXPECT_EQ(SelectedRows(), RowsFromTo(6, 7)) << "the anchor moved with its scan";
}

// A run's new scan is the highlighted one, under the cursor and in view,
// though the user had scrolled to the top and clicked another: the keys and
// Shift ranges go on from it, and a double click on it shows the settings it
// was made with, read-only.
TEST_F(ProjectPanelScanListTest, ARunsNewScanIsHighlightedUnderTheCursorAndInView)
{
    const auto node = AddSpatialNode("Run");
    ASSERT_NO_FATAL_FAILURE(ChooseWithScans(node, 25));
    ASSERT_NO_FATAL_FAILURE(ScrollToRow(0));
    ASSERT_NO_FATAL_FAILURE(RealRowClick(1));
    const auto id = panel->RunNode(node, false);
    ASSERT_TRUE(id);
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    SettleScanList();
    ASSERT_EQ(RowCount(), 26);
    EXPECT_EQ(SelectedRows(), std::vector<long>{25});
    EXPECT_EQ(CursorRow(), 25);
    EXPECT_EQ(panel->GetShownScan(), *id);
    EXPECT_TRUE(RowIsShown(25)) << "the run's scan is out of view";
    ExpectViewFollowsSelection(node);

    ASSERT_NO_FATAL_FAILURE(RealDoubleClick(panel->GetScanList(), RowPoint(25)));
    EXPECT_EQ(opened, std::vector<std::string>{"Run (read-only)"});
    EXPECT_EQ(SelectedRows(), std::vector<long>{25});

    ASSERT_NO_FATAL_FAILURE(FocusScanList());
    ASSERT_NO_FATAL_FAILURE(RealKey(WXK_UP));
    EXPECT_EQ(SelectedRows(), std::vector<long>{24});
    ASSERT_NO_FATAL_FAILURE(RealRowClick(22, wxMOD_SHIFT));
    EXPECT_EQ(SelectedRows(), RowsFromTo(22, 24));
    ExpectViewFollowsSelection(node);
}

// Run all put every node's new scan into the list on screen, whichever
// node it showed: another node's scan was highlighted there in place of the
// user's and the view emptied, until the next refresh took the row out and
// left nothing highlighted. A run adds its row to its own node's list only;
// the list of another node keeps its rows, its highlighted scan and its view
// until a run chooses its own node.
TEST_F(ProjectPanelScanListTest, ARunOfAnotherNodeLeavesTheListOnScreenAlone)
{
    const auto shown = AddSpatialNode("Shown");
    const auto other = AddSpatialNode("Other");
    const auto otherIds = MakeScans(other, 2);
    ASSERT_NO_FATAL_FAILURE(ChooseWithScans(shown, 5));
    ASSERT_NO_FATAL_FAILURE(RealRowClick(2));
    const std::vector<std::uint64_t> rowsBefore = RowIds();
    const std::uint64_t clicked = panel->GetRowId(2);
    ASSERT_EQ(panel->GetShownScan(), clicked);
    test::LogCapture log;

    const auto ran = panel->RunNode(other, false);
    ASSERT_TRUE(ran);
    EXPECT_EQ(RowIds(), rowsBefore) << "another node's scan came into the list";
    EXPECT_EQ(SelectedRows(), std::vector<long>{2});
    EXPECT_EQ(CursorRow(), 2);
    EXPECT_EQ(panel->GetShownScan(), clicked);
    ExpectViewFollowsSelection(shown);
    EXPECT_FALSE(log.Contains("Selected scan ID")) << log.Text();

    // Run all from the node on screen: its own run's scan is highlighted and
    // shown, and the other node's is not put beside it.
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    ASSERT_NO_FATAL_FAILURE(RealTreeClick(shown));
    ASSERT_NO_FATAL_FAILURE(RealRowClick(1));
    const std::size_t otherBefore = other->GetEntries().size();
    panel->RunAllNodes();
    ASSERT_EQ(RowCount(), 6);
    const std::uint64_t newest = panel->GetRowId(5);
    EXPECT_TRUE(shown->GetEntry(newest)) << "the row is not the shown node's run";
    EXPECT_EQ(SelectedRows(), std::vector<long>{5});
    EXPECT_EQ(panel->GetShownScan(), newest);
    ExpectViewFollowsSelection(shown);

    // Each run chooses its node as it starts; the other node's list then
    // holds its new scan, highlighted and shown.
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    ASSERT_EQ(other->GetEntries().size(), otherBefore + 1);
    ASSERT_TRUE(PumpUntil([&] { return panel->GetCurrentNode() == other; }, 60s));
    SettleScanList();
    ASSERT_EQ(RowCount(), 4);
    EXPECT_EQ(panel->GetRowId(0), otherIds[0]);
    EXPECT_EQ(panel->GetRowId(2), *ran);
    EXPECT_EQ(SelectedRows(), std::vector<long>{3});
    EXPECT_EQ(panel->GetShownScan(), panel->GetRowId(3));
    ExpectViewFollowsSelection(other);
}

// GTK's list took Enter, keypad Enter and Space for "select the cursor's
// row alone, then open it": a range highlighted for the menu was cut to one
// row by a key meant to open a scan, and Space opened its settings as well.
// Enter opens the settings of the scan under the cursor once, as a double
// click does, and keeps the highlighted rows; Space does nothing; Ctrl+Space
// still toggles the cursor's row, as GTK does.
TEST_F(ProjectPanelScanListTest, EnterOpensTheCursorsScanAndSpaceNothingKeepingTheHighlightedRows)
{
    const auto node = AddSpatialNode("Keys");
    ASSERT_NO_FATAL_FAILURE(ChooseWithScans(node, 4));
    // The run's scan is the one stored with its settings.
    const auto ran = panel->RunNode(node, false);
    ASSERT_TRUE(ran);
    ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    SettleScanList();
    ASSERT_EQ(RowCount(), 5);
    ASSERT_EQ(panel->GetRowId(4), *ran);
    ASSERT_NO_FATAL_FAILURE(RealRowClick(1));
    ASSERT_NO_FATAL_FAILURE(RealRowClick(4, wxMOD_SHIFT));
    ASSERT_EQ(CursorRow(), 4);
    ASSERT_NO_FATAL_FAILURE(FocusScanList());

    struct Step
    {
        const char* what;
        int key;
        int modifiers;
        std::vector<std::string> opened;
        std::vector<long> highlighted;
    };
    const std::vector<std::string> settings{"Keys (read-only)"};
    const Step steps[] = {
        {"Enter", WXK_RETURN, wxMOD_NONE, settings, RowsFromTo(1, 4)},
        {"keypad Enter", WXK_NUMPAD_ENTER, wxMOD_NONE, settings, RowsFromTo(1, 4)},
        {"Space", WXK_SPACE, wxMOD_NONE, {}, RowsFromTo(1, 4)},
        {"Ctrl+Space", WXK_SPACE, wxMOD_CONTROL, {}, RowsFromTo(1, 3)},
        // The cursor's scan no longer highlighted: Space does not take it
        // in, Enter still opens it.
        {"Space off the highlighted rows", WXK_SPACE, wxMOD_NONE, {}, RowsFromTo(1, 3)},
        {"Enter off the highlighted rows", WXK_RETURN, wxMOD_NONE, settings, RowsFromTo(1, 3)},
        {"Ctrl+Space again", WXK_SPACE, wxMOD_CONTROL, {}, RowsFromTo(1, 4)},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        opened.clear();
        ASSERT_NO_FATAL_FAILURE(RealKey(step.key, step.modifiers));
        EXPECT_EQ(opened, step.opened);
        EXPECT_EQ(SelectedRows(), step.highlighted);
        EXPECT_EQ(CursorRow(), 4);
        EXPECT_TRUE(ScanListHasFocus());
        ExpectViewFollowsSelection(node);
    }
}

// A right click on the node already chosen in the tree chose it again: the
// list jumped to the newest scan and the user's selection was lost.
TEST_F(ProjectPanelScanListTest, ARightClickOnTheChosenNodeKeepsTheScanSelection)
{
    const auto node = AddSpatialNode("Chosen");
    ASSERT_NO_FATAL_FAILURE(ChooseWithScans(node, 6));
    ASSERT_NO_FATAL_FAILURE(RealRowClick(1));
    ASSERT_NO_FATAL_FAILURE(RealRowClick(2, wxMOD_SHIFT));
    const std::uint64_t shown = panel->GetRowId(2);

    wxTreeCtrl* tree = panel->GetTree();
    wxRect item;
    ASSERT_TRUE(tree->GetBoundingRect(ItemOf(node), item, true));
    const int before = popups;
    ASSERT_NO_FATAL_FAILURE(RealClick(tree, item.GetPosition() + item.GetSize() / 2, wxMOUSE_BTN_RIGHT));
    EXPECT_EQ(popups - before, 1) << "the node menu did not pop up";
    EXPECT_EQ(Selected(), node);
    EXPECT_EQ(SelectedRows(), RowsFromTo(1, 2));
    EXPECT_EQ(panel->GetShownScan(), shown);
    ExpectViewFollowsSelection(node);
}

// On a dark theme the list drew comparisons at 1.3:1 against its background
// and failed scans at 2.3:1. Rows of every scan status and comparison rows,
// none highlighted, as the screen shows them: each row's texts read at 4.5:1
// at least against the background the list paints behind them.
TEST_F(ProjectPanelScanListTest, EveryRowReadsOnADarkThemesList)
{
    const auto scans = AddSpatialNode("Statuses");
    const int statuses[] = {0, 1, 2, 3, 4, 5};
    MakeScans(scans, static_cast<int>(std::size(statuses)));
    {
        std::size_t i = 0;
        std::shared_lock lock(scans->GetEntriesLock());
        for (const auto& [id, entry] : scans->GetEntries())
            entry->data->SetStatus(static_cast<ScanDataStatus>(statuses[i++]));
    }
    auto comparisons = std::make_shared<ComparisonNode>(panel->GetProject().GetRoot());
    comparisons->SetName("Comparisons");
    panel->GetProject().GetRoot()->AddChild(comparisons);
    comparisons->comparisons[7] = std::make_shared<ComparisonData>();
    comparisons->comparisons[8] = std::make_shared<ComparisonData>();
    panel->AddNodeItem(panel->GetTree()->GetRootItem(), comparisons);

    test::DarkTheme theme;
    ASSERT_TRUE(theme.Applied()) << "GTK's settings are out of reach";
    Pump();
    const wxColour listBackground = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
    ASSERT_GT(test::ContrastRatio(listBackground, *wxWHITE), test::ContrastRatio(listBackground, *wxBLACK))
        << "the list is not dark";

    const std::pair<std::shared_ptr<Node>, const char*> nodes[] = {{scans, "statuses"}, {comparisons, "comparisons"}};
    for (const auto& [node, name] : nodes)
    {
        SCOPED_TRACE(name);
        panel->SelectItem(ItemOf(node));
        Pump();
        SelectRows({});
        ASSERT_GT(RowCount(), 0);
        if (node == scans)
        {
            ASSERT_TRUE(PumpUntil(
                [&] {
                    for (long row = 0; row < RowCount(); ++row)
                    {
                        const qel::RowColour status = ScanStatusColour(statuses[row]);
                        if (RowColour(row) != wxColour(status[0], status[1], status[2]))
                            return false;
                    }
                    return true;
                },
                30s))
                << "the rows did not take their statuses' colours";
        }
        for (long row = 0; row < RowCount(); ++row)
            ASSERT_TRUE(RowIsShown(row)) << "row " << row;
        Show(std::string("scan list dark theme ") + name);
        wxDataViewCtrl* list = panel->GetScanList();
        const Image picture = ScreenPicture(*list);
        const int scale = Scale(*list);
        const wxPoint origin = list->ClientToScreen(wxPoint(0, 0));
        const wxRect area = test::DataViewRows(*list).Area();
        for (long row = 0; row < RowCount(); ++row)
        {
            SCOPED_TRACE("row " + std::to_string(row));
            const wxRect cell = test::DataViewRows(*list).Row(static_cast<unsigned>(row));
            // The colour most of the row is painted in, and the one furthest
            // from it, which only the texts are drawn in.
            std::map<unsigned long, int> counts;
            for (int y = (cell.y - origin.y) * scale; y < (cell.GetBottom() + 1 - origin.y) * scale; ++y)
                for (int x = (area.x - origin.x) * scale; x < (area.GetRight() + 1 - origin.x) * scale; ++x)
                {
                    if (x < 0 || y < 0 || x >= picture.GetWidth() || y >= picture.GetHeight())
                        continue;
                    const std::uint8_t* p = picture.GetData() + (static_cast<std::size_t>(y) * picture.GetWidth() + x) * 3;
                    ++counts[(static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2]];
                }
            ASSERT_FALSE(counts.empty());
            const auto most = std::max_element(counts.begin(), counts.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            const wxColour background((most->first >> 16) & 0xff, (most->first >> 8) & 0xff, most->first & 0xff);
            EXPECT_EQ(background.GetAsString(wxC2S_CSS_SYNTAX), listBackground.GetAsString(wxC2S_CSS_SYNTAX))
                << "the list paints another background than the rows are drawn for";
            double text = 1.0;
            for (const auto& [rgb, count] : counts)
            {
                const wxColour drawn((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
                text = std::max(text, test::ContrastRatio(drawn, background));
            }
            EXPECT_GE(text, 4.5) << "the row's status colour is " << RowColour(row).GetAsString(wxC2S_CSS_SYNTAX);
        }
    }
}

} // namespace
} // namespace qel
