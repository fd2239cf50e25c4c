// The scan selector and the comparison and report generator pages, alone
// and joined to the node properties dialog: which nodes and scans each tree
// lists, what a check selects, the two-scan rule, the comparison's id, and
// what OK writes back.
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/Properties/NodePropertiesDescriptionPanel.h"
#include "GUI/Report/NodePropertiesComparisonPanel.h"
#include "GUI/Report/NodePropertiesReportGeneratorPanel.h"
#include "GUI/Report/ReportNodePropertiesPages.h"
#include "GUI/Report/ScanSelectorPanel.h"

#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Project/ProjectPanel.h"
#include "ReportTestSupport.h"
#include "support/AtSourceRoot.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "RVL/Filesystem/Directory.h"
#include "support/AnsweredMessageBoxes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <wx/textctrl.h>
#include <wx/dataview.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/treelist.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

// Rows top to bottom as "<depth>:<text>" with " [x]" checked and " [?]"
// undetermined.
std::vector<std::string> Rows(wxTreeListCtrl& tree)
{
    // GetNextItem walks depth first and also enters collapsed rows, so the list doesn't depend on
    // what is expanded on screen.
    std::vector<std::string> rows;
    for (wxTreeListItem item = tree.GetFirstChild(tree.GetRootItem()); item.IsOk(); item = tree.GetNextItem(item))
    {
        int depth = 0;
        // The control's own root is invisible and isn't counted, so a top-level row has depth 0.
        // Board B climbs through Board A and Root before reaching it, which gives 2.
        for (wxTreeListItem up = tree.GetItemParent(item); up != tree.GetRootItem(); up = tree.GetItemParent(up))
            ++depth;
        std::string row = std::to_string(depth) + ":" + tree.GetItemText(item).utf8_string();
        const wxCheckBoxState state = tree.GetCheckedState(item);
        if (state == wxCHK_CHECKED)
            row += " [x]";
        else if (state == wxCHK_UNDETERMINED)
            row += " [?]";
        rows.push_back(row);
    }
    return rows;
}

// Returns the first row, depth first, whose text matches exactly. A miss records a non-fatal
// failure and returns an invalid item, so the calling test runs on.
wxTreeListItem Find(wxTreeListCtrl& tree, const std::string& text)
{
    for (wxTreeListItem item = tree.GetFirstChild(tree.GetRootItem()); item.IsOk(); item = tree.GetNextItem(item))
        if (tree.GetItemText(item).utf8_string() == text)
            return item;
    ADD_FAILURE() << "no row " << text;
    return {};
}

// The index in the project tree's icon list of the picture a row shows, or
// -1 for none.
int IconOf(wxTreeListCtrl& tree, const wxTreeListItem& item)
{
    wxVariant value;
    // wxTreeListCtrl has no getter for a row's image, so the value is read from the model of the
    // data view inside it. With check boxes, column 0 holds a wxDataViewCheckIconText, so this
    // works only for trees that have them.
    tree.GetDataView()->GetModel()->GetValue(value, wxDataViewItem(item.GetID()), 0);
    wxDataViewCheckIconText shown;
    shown << value;
    const auto& icons = ProjectPanel::LoadNodeIcons();
    // IsSameAs compares the identity of bundles, not their pixels. A row matches only if its
    // picture came from this same list; an equal picture loaded separately would give -1.
    for (std::size_t i = 0; i < icons.size(); ++i)
        if (shown.GetBitmapBundle().IsOk() && shown.GetBitmapBundle().IsSameAs(icons[i]))
            return static_cast<int>(i);
    return -1;
}

// Every node of the tree by name.
void NodesByName(const std::shared_ptr<Node>& node, std::map<std::string, const Node*>& out)
{
    // A later node of the same name replaces an earlier one, so the lookup is only sound while
    // names are unique. The pointers don't own the nodes and hold only as long as the project
    // does.
    out[node->GetName()] = node.get();
    for (const auto& child : node->GetChildren())
        NodesByName(child, out);
}

// Fixture that registers the report pages with services that record into errors and opened instead
// of showing or opening anything, and that keeps the one dialog a test has open.
class ReportPagesTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // tested here before the frame is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        Frame(800, 600)->Show();
        // The services write into errors and opened, so TearDown unregisters them while both
        // vectors still exist.
        test::RegisterReportPagesKeeping(folder.Path() + "/Reports", errors, opened);
    }

    void TearDown() override
    {
        // Null when the test opened no dialog or has already destroyed it. The dialog goes before
        // the base tears down the frame that is its parent.
        if (dialog)
            dialog->Destroy();
        test::UnregisterReportPages();
        GlWindowTest::TearDown();
    }

    NodePropertiesDialog* Open(Node& node)
    {
        // Overwrites the pointer without destroying an earlier dialog, so a test that opens
        // several must destroy each one and clear the pointer first.
        dialog = new NodePropertiesDialog(frame, nullptr, wxTreeItemId(), &node, false);
        // Only a finished page sets 0.
        dialog->SetReturnCode(wxID_CANCEL);
        return dialog;
    }

    // Row text of the scan selector. The report page's tree words its rows differently, as "Scan
    // Data #" and the id.
    std::string Scan(std::uint64_t id) const { return fmt::format("Scan #{}", id); }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::ReportProject tree;
    NodePropertiesDialog* dialog = nullptr;
    std::vector<std::string> errors;
    std::vector<std::string> opened;
};

TEST_F(ReportPagesTest, ScanSelectorListsScanNodesWithTheirScansAndChecksWholeNodes)
{
    // The panel edits this set through the pointer, so each click below shows in it at once, with
    // no apply step.
    std::set<std::uint64_t> selection{tree.scanB};
    auto* panel = new ScanSelectorPanel(frame, &tree.project, &selection);
    wxTreeListCtrl& list = *panel->GetTree();
    // No S21 sweeps, no leaf comparison or report nodes; the chosen scan
    // and its ancestors show from the start.
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"0:Root [?]", "1:Board A [?]", "2:" + Scan(tree.scanA1),
                                                    "2:" + Scan(tree.scanA2), "2:Board B [x]",
                                                    "3:" + Scan(tree.scanB) + " [x]"}));

    panel->ClickItem(Find(list, "Board A"), true);
    // Scan B was already chosen and lies below Board A, so the click adds two ids and the set
    // holds three. These are all the scans listed, which is why Root turns fully checked.
    EXPECT_EQ(selection, (std::set<std::uint64_t>{tree.scanA1, tree.scanA2, tree.scanB}));
    EXPECT_EQ(list.GetCheckedState(Find(list, "Root")), wxCHK_CHECKED);

    panel->ClickItem(Find(list, Scan(tree.scanA2)), false);
    EXPECT_EQ(selection, (std::set<std::uint64_t>{tree.scanA1, tree.scanB}));
    // Two of the three scans remain, so the change has to climb through every ancestor, not just
    // the direct parent.
    EXPECT_EQ(list.GetCheckedState(Find(list, "Board A")), wxCHK_UNDETERMINED);
    EXPECT_EQ(list.GetCheckedState(Find(list, "Root")), wxCHK_UNDETERMINED);

    // Unchecking a node takes out its scans and those of the nodes below.
    panel->ClickItem(Find(list, "Board A"), false);
    EXPECT_TRUE(selection.empty());
    EXPECT_EQ(list.GetCheckedState(Find(list, "Root")), wxCHK_UNCHECKED);

    // A sibling's scans stay out of a node's check.
    panel->ClickItem(Find(list, "Board B"), true);
    EXPECT_EQ(selection, (std::set<std::uint64_t>{tree.scanB}));
}

// Both trees show each node with the project tree's picture for its kind;
// scan rows have none.
TEST_F(ReportPagesTest, NodeRowsShowTheProjectTreesIcons)
{
    std::map<std::string, const Node*> nodes;
    NodesByName(tree.project.GetRoot(), nodes);
    std::set<std::uint64_t> selection;
    auto* selector = new ScanSelectorPanel(frame, &tree.project, &selection);
    Open(*tree.report);
    auto* report =
        dynamic_cast<NodePropertiesReportGeneratorPanel*>(dialog->GetPage(NodePropertiesPageKind::ReportGenerator));
    ASSERT_NE(report, nullptr);
    std::set<int> kinds;
    for (wxTreeListCtrl* list : {selector->GetTree(), report->GetTree()})
    {
        for (wxTreeListItem item = list->GetFirstChild(list->GetRootItem()); item.IsOk(); item = list->GetNextItem(item))
        {
            const std::string text = list->GetItemText(item).utf8_string();
            SCOPED_TRACE(text);
            // Node rows carry the node's bare name, while scan and comparison rows carry a label
            // with an id. A text missing from the map is therefore taken for a row without a
            // picture.
            const auto node = nodes.find(text);
            if (node == nodes.end())
            {
                EXPECT_EQ(IconOf(*list, item), -1);
                continue;
            }
            EXPECT_EQ(IconOf(*list, item), ProjectPanel::GetNodeIconIndex(node->second));
            kinds.insert(ProjectPanel::GetNodeIconIndex(node->second));
        }
    }
    // Guards against a hollow pass: with empty trees, or one picture used for everything, the loop
    // above would find nothing wrong.
    EXPECT_GE(kinds.size(), 3u) << "the project has nodes of several kinds";
    selector->SetSize(frame->GetClientSize());
    selector->GetTree()->Expand(selector->GetTree()->GetFirstChild(selector->GetTree()->GetRootItem()));
    // The copy below reads what is on the screen, so the resize and the expansion must have been
    // painted first.
    Pump();
    if (const char* folder = std::getenv("RVL_SAVE_PICTURES"); folder && *folder)
    {
        const wxSize size = selector->GetClientSize();
        wxBitmap bitmap(size);
        wxMemoryDC memory(bitmap);
        wxClientDC screen(selector);
        memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
        // A bitmap must be released from its memory DC before it is converted or saved.
        memory.SelectObject(wxNullBitmap);
        // SaveFile can write a PNG only when its handler is registered.
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxInitAllImageHandlers();
        bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(std::string(folder) + "/scan_selector_icons.png"),
                                         wxBITMAP_TYPE_PNG);
    }
}

TEST_F(ReportPagesTest, ComparisonNeedsExactlyTwoScans)
{
    Open(*tree.compare);
    // The cast gives null for a missing page as well as for one of another type, and the assertion
    // ends the test before it is used.
    auto* page = dynamic_cast<NodePropertiesComparisonPanel*>(dialog->GetPage(NodePropertiesPageKind::Comparison));
    ASSERT_NE(page, nullptr);
    wxTreeListCtrl& list = *page->GetScanSelector()->GetTree();
    const std::size_t before = tree.compare->comparisons.size();

    page->GetScanSelector()->ClickItem(Find(list, Scan(tree.scanA1)), true);
    page->GenerateComparison();
    // A node's check selects all three of its scans.
    page->GetScanSelector()->ClickItem(Find(list, "Board A"), true);
    page->GenerateComparison();
    EXPECT_EQ(errors, (std::vector<std::string>{"Please select 2 scans to compare (Currently selected 1)",
                                                "Please select 2 scans to compare (Currently selected 3)"}));
    EXPECT_EQ(tree.compare->comparisons.size(), before);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
}

TEST_F(ReportPagesTest, TwoScansGiveAComparisonUnderTheNextIdAndTheDialogAppliesAndCloses)
{
    Open(*tree.compare);
    dialog->Show();
    auto* page = dynamic_cast<NodePropertiesComparisonPanel*>(dialog->GetPage(NodePropertiesPageKind::Comparison));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(dialog->GetDescriptionPage(), nullptr);
    // ChangeValue sends no text event, so the description can reach the node only when the page is
    // applied.
    dialog->GetDescriptionPage()->GetDescriptionField()->ChangeValue("Before and after the fix");
    int changes = 0;
    // Declared after the counter, so it disconnects before the counter goes out of scope.
    boost::signals2::scoped_connection counted = tree.compare->changeSignal.connect([&] { ++changes; });
    wxTreeListCtrl& list = *page->GetScanSelector()->GetTree();
    // Clicked in the order B, A2 on purpose: the comparison lists its scans by ascending id,
    // whatever the order of the clicks.
    page->GetScanSelector()->ClickItem(Find(list, Scan(tree.scanB)), true);
    page->GetScanSelector()->ClickItem(Find(list, Scan(tree.scanA2)), true);

    // Peeking doesn't use the id up, so it must be read before the comparison is generated and
    // takes it.
    const std::uint64_t next = tree.project.PeekNextScanId();
    page->GenerateComparison();
    EXPECT_TRUE(errors.empty());
    // Asserted before the lookup below, because operator[] on a map would insert an empty entry
    // for a missing id.
    ASSERT_TRUE(tree.compare->comparisons.contains(next));
    EXPECT_EQ(tree.compare->comparisons[next]->GetScanIds(), (std::vector<std::uint64_t>{tree.scanA2, tree.scanB}));
    // One signal covers the whole call, although both the comparisons and the description of the
    // node change.
    EXPECT_EQ(changes, 1);
    // A later scan gets a higher id.
    EXPECT_GT(tree.boardA->AddEntry(test::ReportProject::Board(0), test::BoardOptions()), next);
    // The other pages applied, and the dialog ended with 0.
    EXPECT_EQ(tree.compare->GetDescription(), "Before and after the fix");
    EXPECT_EQ(dialog->GetReturnCode(), 0);
}

TEST_F(ReportPagesTest, ReportTreeListsEveryScanAndComparisonButNoReportNode)
{
    const std::uint64_t gone = 4711;
    // Out of order, with one id twice and one that no scan or comparison has. The page holds its
    // selection as a set, so these four entries become three.
    tree.report->scanIds = {tree.comparisonId, gone, tree.sweepScan, tree.comparisonId};
    Open(*tree.report);
    auto* page =
        dynamic_cast<NodePropertiesReportGeneratorPanel*>(dialog->GetPage(NodePropertiesPageKind::ReportGenerator));
    ASSERT_NE(page, nullptr);
    wxTreeListCtrl& list = *page->GetTree();
    const auto data = [](std::uint64_t id) { return fmt::format("Scan Data #{}", id); };
    // Unlike the scan selector, this tree has the sweep and the comparison, and even a node with
    // nothing below it. Root is undetermined because the boards' scans aren't chosen.
    EXPECT_EQ(Rows(list),
              (std::vector<std::string>{"0:Root [?]", "1:Board A", "2:" + data(tree.scanA1), "2:" + data(tree.scanA2),
                                        "2:Board B", "3:" + data(tree.scanB), "1:Sweep [x]",
                                        "2:" + data(tree.sweepScan) + " [x]", "1:Compare [x]",
                                        fmt::format("2:Comparison Data #{} [x]", tree.comparisonId), "1:Empty"}));
    EXPECT_EQ(page->GetSelection(), (std::set<std::uint64_t>{tree.sweepScan, tree.comparisonId, gone}));

    page->ClickItem(Find(list, "Board A"), true);
    page->ClickItem(Find(list, "Sweep"), false);
    // Board A's check adds three scans and the sweep's is taken out, while the comparison stays.
    // With only the sweep left unchecked, Root can't be fully checked.
    EXPECT_EQ(list.GetCheckedState(Find(list, "Root")), wxCHK_UNDETERMINED);

    // OK writes the choice ascending; the vanished id stays.
    dialog->Apply();
    EXPECT_EQ(tree.report->scanIds,
              (std::vector<std::uint64_t>{tree.scanA1, tree.scanA2, tree.scanB, tree.comparisonId, gone}));
}

TEST_F(ReportPagesTest, GenerateReportWritesTheCheckedItemsAtOnce)
{
    tree.report->scanIds = {tree.scanB};
    Open(*tree.report);
    auto* page =
        dynamic_cast<NodePropertiesReportGeneratorPanel*>(dialog->GetPage(NodePropertiesPageKind::ReportGenerator));
    ASSERT_NE(page, nullptr);
    // The saved choice holds only scan B, so the comparison can get into the document only through
    // this unsaved click.
    page->ClickItem(Find(*page->GetTree(), fmt::format("Comparison Data #{}", tree.comparisonId)), true);
    // Modal: the report's own timer ends it.
    page->GenerateReport();
    // The message is evaluated only when the expectation fails, and then errors has a first entry.
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(opened.size(), 1u);
    // A .docx file is a zip archive whose body text is in this entry.
    const std::string xml = test::Unzip(opened.front())["word/document.xml"];
    EXPECT_NE(xml.find(fmt::format("Scan ID: #{}", tree.scanB)), std::string::npos);
    EXPECT_NE(xml.find(fmt::format("Comparison ID: #{}", tree.comparisonId)), std::string::npos);
    // The page never writes the node itself.
    EXPECT_EQ(tree.report->scanIds, (std::vector<std::uint64_t>{tree.scanB}));
}


// With the application's own opener: the page shows where the report was
// saved once it is written, whether or not the desktop opens it; a desktop
// that cannot open it (no program for .docx files) makes a box that names
// the file, and the failure is logged.
TEST_F(ReportPagesTest, AGeneratedReportsPathIsShownWhetherOrNotTheDesktopOpensIt)
{
    ReportNodePropertiesServices services;
    services.showError = [this](const std::string& message) { errors.push_back(message); };
    services.report.reportsFolder = folder.Path() + "/Reports";
    // Takes the place of the services from SetUp. No opener is set here, so the default one runs.
    RegisterReportNodePropertiesPages(services);
    test::TempDir bin;
    // The test's own folder comes first, so the name xdg-open finds the script written below
    // before any installed one.
    test::ScopedEnv path("PATH", bin.Path() + ":/usr/bin:/bin");
    struct Case
    {
        const char* opener;
        bool opens;
    };
    for (const Case c : {Case{"exit 3", false}, Case{"exit 0", true}})
    {
        const std::string ran = bin / "ran";
        // The marker of the previous round would otherwise pass for this round's opener having
        // run. Removing a file that doesn't exist is no error.
        std::filesystem::remove(ran);
        // The script creates the marker before it exits with the case's status, so the marker
        // proves a start in both cases but says nothing about the outcome.
        fs::WriteFile(bin / "xdg-open", "#!/bin/sh\n: > \"" + ran + "\"\n" + c.opener + "\n");
        // Without the execute bit the script couldn't be started by name.
        ASSERT_EQ(::chmod((bin / "xdg-open").c_str(), 0755), 0);
        tree.report->scanIds = {tree.scanB};
        Open(*tree.report);
        dialog->Show();
        auto* page = dynamic_cast<NodePropertiesReportGeneratorPanel*>(
            dialog->GetPage(NodePropertiesPageKind::ReportGenerator));
        ASSERT_NE(page, nullptr);
        // Made anew each round, like the log below, so that the failing case's box and log line
        // can't be seen in the succeeding case.
        test::AnsweredMessageBoxes boxes;
        test::LogCapture log;
        page->GenerateReport();
        EXPECT_TRUE(errors.empty()) << errors.front();
        const std::string saved = page->GetSavedReportPath();
        EXPECT_EQ(std::filesystem::path(saved).parent_path(), std::filesystem::path(services.report.reportsFolder));
        EXPECT_TRUE(std::filesystem::is_regular_file(saved)) << saved;
        // The opener runs apart from GenerateReport, which may return before the script has
        // started, so its marker is waited for.
        ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(ran); }, std::chrono::seconds(60)))
            << "the desktop's opener was not asked";
        if (c.opens)
        {
            // Nothing is shown only once the opener's outcome is in: it has
            // ended and its thread has reported, and a box it asked for has
            // had its turn on the GUI thread.
            ASSERT_TRUE(PumpUntil([] { return fs::PendingShellOpens() == 0; }, std::chrono::seconds(60)));
            Pump();
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
            EXPECT_FALSE(log.Contains("could not be opened")) << log.Text();
        }
        else
        {
            // The box comes up only after the opener has ended and the GUI thread has had its
            // turn, so events are pumped until it appears. The 3 in its text is the script's exit
            // status.
            ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); }, std::chrono::seconds(60)));
            EXPECT_EQ(boxes.texts, std::vector<std::string>{"The report could not be opened: the desktop has no "
                                                            "program to open it (xdg-open ended with status 3).\n\n" +
                                                            saved +
                                                            "\n\nIt is saved there as a .docx file, which any word "
                                                            "processor opens."});
            EXPECT_TRUE(log.Contains("\"" + saved + "\" could not be opened: ")) << log.Text();
            Pump();
            test::SaveShot(dialog, "report_page_saved_path");
        }
        dialog->Destroy();
        // Cleared so that TearDown doesn't destroy the dialog a second time when no further round
        // replaces it.
        dialog = nullptr;
        // Destroy only schedules a top-level window for deletion; handling events here lets it go
        // before the next round opens another on the same node.
        Pump();
    }
}

} // namespace
} // namespace qel
