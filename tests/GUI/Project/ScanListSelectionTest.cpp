#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <wx/listctrl.h>

#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/NodeMenuRules.h"
#include "GUI/Views/ScanViewWindow.h"
#include "ProjectPanelFixture.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "support/ToolkitAssertions.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

std::vector<long> RowsFromTo(long first, long last)
{
    std::vector<long> rows(static_cast<std::size_t>(std::abs(last - first) + 1));
    std::iota(rows.begin(), rows.end(), std::min(first, last));
    return rows;
}

// The scan list with the user's own hands: real presses and keys through the
// X server, on the page at 1280 x 720, any toolkit assertion a failure.
class ScanListSelectionTest : public ProjectPanelTest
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

    bool RowIsShown(long row) const
    {
        const wxListView* list = panel->GetScanList();
        return list->GetTopItem() <= row && row < list->GetTopItem() + list->GetCountPerPage();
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
        std::set<std::uint64_t> ids;
        for (const long selected : SelectedRows())
            ids.insert(panel->GetRowId(selected));
        wxRect rect;
        EXPECT_TRUE(panel->GetScanList()->GetItemRect(row, rect));
        pick = ScanListMenuDelete;
        const int before = popups;
        RealRightClick(wxPoint(rect.x + 10, rect.y + rect.height / 2));
        pick.reset();
        EXPECT_EQ(popups - before, 1);
        return ids;
    }

    test::FailOnToolkitAssertions assertions;
};

// The list deleted its selected rows while they were still selected, and the
// toolkit's list went on counting them: a plain click on the one scan left
// after "Delete scan data" (or Home with the list focused) walked past the
// end of its rows, an assertion and then a crash with every unsaved change.
TEST_F(ScanListSelectionTest, AListLeftWithOneScanTakesClicksAndKeysAndEmptiesWhenItsLastScanGoes)
{
    struct Case
    {
        const char* what;
        int scans;
        int deleted; // the newest ones, at once
    };
    const Case cases[] = {
        {"two scans, the newest deleted", 2, 1},
        {"three scans, the two newest deleted at once", 3, 2},
    };
    wxListView* list = panel->GetScanList();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto node = AddSpatialNode(c.what);
        ASSERT_NO_FATAL_FAILURE(ChooseWithScans(node, c.scans));
        const long newest = c.scans - 1;
        ASSERT_EQ(SelectedRows(), std::vector<long>{newest});
        if (c.deleted == 2)
        {
            ASSERT_NO_FATAL_FAILURE(RealRowClick(newest - 1, wxMOD_SHIFT));
        }
        ASSERT_EQ(SelectedRows(), RowsFromTo(c.scans - c.deleted, newest));
        DeleteThroughMenu(newest);
        ASSERT_EQ(list->GetItemCount(), 1);
        ASSERT_EQ(node->GetEntries().size(), 1u);

        struct Step
        {
            const char* what;
            int key; // 0: a press
            int button;
        };
        const Step steps[] = {
            {"a plain left click", 0, wxMOUSE_BTN_LEFT},
            {"a right click", 0, wxMOUSE_BTN_RIGHT},
            {"Home", WXK_HOME, 0},
            {"End", WXK_END, 0},
            {"Up", WXK_UP, 0},
            {"Down", WXK_DOWN, 0},
            {"Page Up", WXK_PAGEUP, 0},
            {"Page Down", WXK_PAGEDOWN, 0},
            {"a second plain left click", 0, wxMOUSE_BTN_LEFT},
        };
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.what);
            if (step.key != 0)
            {
                ASSERT_NO_FATAL_FAILURE(FocusScanList());
                ASSERT_NO_FATAL_FAILURE(RealKey(step.key));
            }
            else
            {
                wxRect rect;
                ASSERT_TRUE(list->GetItemRect(0, rect));
                ASSERT_NO_FATAL_FAILURE(RealClick(list, wxPoint(rect.x + 10, rect.y + rect.height / 2), step.button));
            }
            EXPECT_EQ(SelectedRows(), std::vector<long>{0});
            EXPECT_EQ(list->GetFocusedItem(), 0);
            EXPECT_TRUE(ViewShows(node, 0));
        }

        DeleteThroughMenu(0);
        EXPECT_EQ(list->GetItemCount(), 0);
        EXPECT_TRUE(node->GetEntries().empty());
        EXPECT_TRUE(panel->GetScanView()->GetViews().empty()) << "the view still shows a deleted scan";
        // The emptied list takes keys and presses as well. An arrow key
        // there moves the focus on, as it does from any control that has no
        // use for it.
        for (const int key : {WXK_HOME, WXK_END, WXK_PAGEDOWN, WXK_DOWN, WXK_UP})
        {
            ASSERT_NO_FATAL_FAILURE(FocusScanList());
            ASSERT_NO_FATAL_FAILURE(RealKey(key));
        }
        ASSERT_NO_FATAL_FAILURE(RealClick(list, wxPoint(20, list->GetClientSize().GetHeight() / 2), wxMOUSE_BTN_LEFT));
        EXPECT_TRUE(SelectedRows().empty());
    }
}

// The page selects scans itself: the newest of a chosen node, a new run's,
// the one after a deletion. That row was neither the list's current row nor
// the anchor of its Shift ranges, so Up and Down moved from the row clicked
// before (leaving the page's row highlighted beside the new one, and "Delete
// scan data" then removed both), and Shift+click ranged from a stale anchor.
// A run's scan, selected at the end of a scrolled list, was left out of view.
TEST_F(ScanListSelectionTest, ArrowKeysAndShiftClicksStartFromTheHighlightedScan)
{
    enum class Before
    {
        Run,        // a row clicked earlier, then a run made
        TreeChosen, // the node chosen in the tree, the list then focused
        Deletion,   // a row clicked and deleted through the menu
        Click,      // the user's own plain click
    };
    struct Case
    {
        const char* what;
        Before before;
        int scans;
        bool listAtTop; // the list scrolled to its first row before
        long shiftFrom; // where the Shift+click lands, from the highlighted row
    };
    const Case cases[] = {
        {"after a run", Before::Run, 6, false, -3},
        {"after a run, 25 scans and the list at the top", Before::Run, 25, true, -3},
        {"after the node is chosen in the tree", Before::TreeChosen, 6, false, -3},
        {"after the node is chosen in the tree, 25 scans", Before::TreeChosen, 25, false, -3},
        {"after a deletion", Before::Deletion, 6, false, 2},
        {"after a deletion, 25 scans and the list at the top", Before::Deletion, 25, true, 3},
        {"after a plain click, 25 scans", Before::Click, 25, true, 3},
    };
    wxListView* list = panel->GetScanList();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto node = AddSpatialNode(c.what);
        ASSERT_NO_FATAL_FAILURE(ChooseWithScans(node, c.scans));
        if (c.listAtTop)
        {
            ASSERT_LT(list->GetCountPerPage(), c.scans) << "the list must scroll";
            list->EnsureVisible(0);
            Pump();
        }
        switch (c.before)
        {
        case Before::Run:
            ASSERT_NO_FATAL_FAILURE(RealRowClick(1));
            ASSERT_TRUE(panel->RunNode(node, false));
            ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
            Pump();
            ASSERT_EQ(SelectedRows(), std::vector<long>{c.scans}) << "the page selects the run's scan";
            EXPECT_TRUE(RowIsShown(c.scans)) << "the run's scan is out of view";
            break;
        case Before::TreeChosen: ASSERT_NO_FATAL_FAILURE(FocusScanList()); break;
        case Before::Deletion:
            ASSERT_NO_FATAL_FAILURE(RealRowClick(2));
            DeleteThroughMenu(2);
            ASSERT_EQ(SelectedRows(), std::vector<long>{2}) << "the page selects the scan after the deleted one";
            break;
        case Before::Click: ASSERT_NO_FATAL_FAILURE(RealRowClick(13)); break;
        }
        ASSERT_NO_FATAL_FAILURE(FocusScanList());
        ASSERT_EQ(SelectedRows().size(), 1u);
        const long page = SelectedRows().front();
        EXPECT_EQ(list->GetFocusedItem(), page) << "the highlighted row is the current one";
        EXPECT_TRUE(RowIsShown(page));
        Show(std::string("scan_list_keys_") + std::to_string(&c - cases) + "_page");

        // One row up and back down, from the highlighted row.
        ASSERT_NO_FATAL_FAILURE(RealKey(WXK_UP));
        EXPECT_EQ(SelectedRows(), std::vector<long>{page - 1});
        EXPECT_TRUE(ViewShows(node, page - 1));
        ASSERT_NO_FATAL_FAILURE(RealKey(WXK_DOWN));
        EXPECT_EQ(SelectedRows(), std::vector<long>{page});
        EXPECT_TRUE(ViewShows(node, page));
        EXPECT_TRUE(RowIsShown(page));

        // Shift+click ranges from the highlighted row; Shift+Up goes on from
        // the same anchor.
        const long clicked = page + c.shiftFrom;
        ASSERT_TRUE(clicked >= 0 && clicked < list->GetItemCount());
        list->EnsureVisible(clicked);
        Pump();
        ASSERT_NO_FATAL_FAILURE(RealRowClick(clicked, wxMOD_SHIFT));
        EXPECT_EQ(SelectedRows(), RowsFromTo(page, clicked));
        EXPECT_EQ(list->GetFocusedItem(), clicked);
        EXPECT_TRUE(ViewShows(node, clicked)) << "the view shows the row the range ends on";
        ASSERT_NO_FATAL_FAILURE(RealKey(WXK_UP, wxMOD_SHIFT));
        const std::vector<long> highlighted = RowsFromTo(page, clicked - 1);
        EXPECT_EQ(SelectedRows(), highlighted);
        Show(std::string("scan_list_keys_") + std::to_string(&c - cases) + "_range");

        // The menu removes exactly what is highlighted.
        std::set<std::uint64_t> expected;
        for (const long row : highlighted)
            expected.insert(panel->GetRowId(row));
        const std::size_t scansBefore = node->GetEntries().size();
        const auto deleted = DeleteThroughMenu(clicked - 1);
        EXPECT_EQ(selectedAtPopup, highlighted) << "the menu acts on what is highlighted";
        EXPECT_EQ(deleted, expected);
        EXPECT_EQ(node->GetEntries().size(), scansBefore - expected.size());
        for (const std::uint64_t id : expected)
            EXPECT_FALSE(node->GetEntries().contains(id)) << "scan #" << id;
    }
}

} // namespace
} // namespace qel
