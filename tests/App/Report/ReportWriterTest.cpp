// The report's text and order without a window: which entries a selection
// gives and in what order, the title page's device lines, the progress
// text, the file name and the preview scan.
#include "App/Report/ReportEntry.h"
#include "App/Report/ReportPreview.h"
#include "App/Report/ReportWriter.h"

#include "App/Node/ComparisonNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/App/Word/WordAutomation.h"
#include "RVL/Image/Image.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

// Counts occurrences that do not overlap: after a hit the search goes on behind it, so "aa" is
// found once in "aaa". The searched text must not be empty, because the position would then never
// advance and the loop would not end.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Two spatial nodes (the second under the first), an S21 node, a comparison
// node and a report node, with ids 1..6 handed out in this order.
struct Tree
{
    // Each node is attached to its parent before it gets entries. The order of the entries is
    // deliberate: the first node receives its second scan last, after the other nodes have theirs,
    // so the order of creation and the order in the tree differ.
    Tree()
    {
        auto root = project.GetRoot();
        first = std::make_shared<SpatialNode>(root);
        first->SetName("First");
        root->AddChild(first);
        second = std::make_shared<SpatialNode>(first);
        second->SetName("Second");
        first->AddChild(second);
        s21 = std::make_shared<S21Node>(root);
        s21->SetName("Sweep");
        root->AddChild(s21);
        comparison = std::make_shared<ComparisonNode>(root);
        comparison->SetName("Compare");
        root->AddChild(comparison);
        report = std::make_shared<ReportGeneratorNode>(root);
        root->AddChild(report);

        firstScan = first->AddEntry(std::make_shared<SpatialScanData>(), std::make_shared<SpatialDataViewOptions>());
        secondScan = second->AddEntry(std::make_shared<SpatialScanData>(), std::make_shared<SpatialDataViewOptions>());
        sweepScan = s21->AddEntry(std::make_shared<VnaSweepScanData>(), nullptr);
        comparisonId = comparison->AddComparison();
        laterFirstScan = first->AddEntry(std::make_shared<SpatialScanData>(), std::make_shared<SpatialDataViewOptions>());
    }

    Project project;
    std::shared_ptr<SpatialNode> first, second;
    std::shared_ptr<S21Node> s21;
    std::shared_ptr<ComparisonNode> comparison;
    std::shared_ptr<ReportGeneratorNode> report;
    // Filled by the constructor from the ids that the calls return, so tests refer to entries by
    // these names and not by fixed numbers.
    std::uint64_t firstScan = 0, secondScan = 0, sweepScan = 0, comparisonId = 0, laterFirstScan = 0;
};

TEST(ReportEntries, SelectedEntriesComeInTreeOrderWithANodesScansTogether)
{
    Tree tree;
    std::vector<ReportEntry> entries;
    // The selection names a later entry before earlier ones and includes 999, which belongs to no
    // entry and is left out. Sorting by creation would put laterFirstScan at the end; in tree
    // order it comes second, next to the other scan of its node.
    CollectReportEntries(entries, tree.project.GetRoot(),
                         {tree.comparisonId, tree.laterFirstScan, tree.secondScan, tree.sweepScan, tree.firstScan, 999});
    std::vector<std::uint64_t> ids;
    std::vector<Node*> nodes;
    for (const ReportEntry& entry : entries)
    {
        ids.push_back(entry.id);
        nodes.push_back(entry.node.get());
    }
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{tree.firstScan, tree.laterFirstScan, tree.secondScan, tree.sweepScan,
                                               tree.comparisonId}));
    EXPECT_EQ(nodes, (std::vector<Node*>{tree.first.get(), tree.first.get(), tree.second.get(), tree.s21.get(),
                                         tree.comparison.get()}));
    // Stops the test here if the count is wrong, because the next two lines index entries 0 and 4.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_NE(entries[0].GetScan(), nullptr);
    EXPECT_NE(entries[4].GetComparison(), nullptr);
}

TEST(ReportWriter, DeviceLinesComeFromTheFirstEntryOnlyWhenItIsAScan)
{
    Tree tree;
    // This points at the scan held by the tree, not at a copy. Identities written through it show
    // up when the title is described, and so does the reset near the end of the test.
    auto data = std::dynamic_pointer_cast<SpatialScanData>(tree.first->GetScanData(tree.firstScan));
    ASSERT_TRUE(data);
    IScanData::CopyDeviceIdentity(data->instrumentIdentity, "RSA-1", "QEL Test", "SN-9");
    // A model that fills its field has no terminator.
    IScanData::CopyDeviceIdentity(data->scannerIdentity, std::string(32, 'M'), "Maker", "S1");

    struct Case
    {
        std::set<std::uint64_t> selection;
        // Whether the title page should show the scanner line and the analyzer line.
        bool scanner, analyzer;
    } cases[] = {
        {{tree.firstScan}, true, true},
        {{tree.comparisonId, tree.firstScan}, true, true}, // the scan comes first in the tree
        {{tree.comparisonId}, false, false},
        {{tree.secondScan}, false, false}, // no identities stored
    };
    for (const Case& c : cases)
    {
        std::vector<ReportEntry> entries;
        CollectReportEntries(entries, tree.project.GetRoot(), c.selection);
        // A fresh document for each case, so text and page breaks of an earlier title page cannot
        // affect the checks.
        auto word = WordAutomation::Create();
        word->AddDocument();
        ReportWriter(*word).WriteTitlePage(ReportWriter::DescribeTitle(entries, std::chrono::system_clock::now()));
        const std::string xml = word->GetDocument()->GetDocumentXml();
        // A device line reads model, maker, then serial number in brackets. All 32 letters have to
        // appear, followed directly by the separator, which shows that reading the model stops at
        // the end of its field.
        EXPECT_EQ(xml.find(std::string(32, 'M') + " - Maker (S1)") != std::string::npos, c.scanner) << xml;
        EXPECT_EQ(xml.find("RSA-1 - QEL Test (SN-9)") != std::string::npos, c.analyzer) << xml;
        EXPECT_EQ(xml.find("Scanner: ") != std::string::npos, c.scanner);
        EXPECT_EQ(xml.find("Analyzer: ") != std::string::npos, c.analyzer);
        // The title page ends with exactly one page break, with or without device lines.
        EXPECT_EQ(Count(xml, "w:type=\"page\""), 1u);
    }

    // Without the positioner's model only the instrument's line is written.
    data->scannerIdentity = {};
    std::vector<ReportEntry> entries;
    CollectReportEntries(entries, tree.project.GetRoot(), {tree.firstScan});
    auto word = WordAutomation::Create();
    word->AddDocument();
    ReportWriter(*word).WriteTitlePage(ReportWriter::DescribeTitle(entries, std::chrono::system_clock::now()));
    const std::string xml = word->GetDocument()->GetDocumentXml();
    EXPECT_EQ(xml.find("Scanner: "), std::string::npos);
    EXPECT_NE(xml.find("Analyzer: "), std::string::npos);
}

TEST(ReportWriter, EntriesOfOneNodeShareItsHeadingAndEachEndsWithNotesAndAPage)
{
    Tree tree;
    // The ampersand is there to check escaping: in the XML it must appear as "&amp;".
    tree.first->GetScanData(tree.firstScan)->SetDescription("Clock line & harmonics");
    std::vector<ReportEntry> entries;
    CollectReportEntries(entries, tree.project.GetRoot(),
                         {tree.firstScan, tree.laterFirstScan, tree.secondScan, tree.comparisonId});
    auto word = WordAutomation::Create();
    word->AddDocument();
    ReportWriter writer(*word);
    // The node of the entry written before, null for the first. A heading is written only when the
    // node changes, so the entries must arrive grouped by node. The raw pointer stays valid
    // because the entries share ownership of their nodes.
    const Node* previous = nullptr;
    for (const ReportEntry& entry : entries)
    {
        writer.WriteEntry(ReportWriter::DescribeEntry(entry, previous), {});
        previous = entry.node.get();
    }
    const std::string xml = word->GetDocument()->GetDocumentXml();
    // Four entries over three nodes give one heading per node, but four page breaks and four
    // notes, one for each entry.
    EXPECT_EQ(Count(xml, "Node: First"), 1u);
    EXPECT_EQ(Count(xml, "Node: Second"), 1u);
    EXPECT_EQ(Count(xml, "Node: Compare"), 1u);
    EXPECT_LT(xml.find("Node: First"), xml.find("Node: Second"));
    EXPECT_LT(xml.find("Node: Second"), xml.find("Node: Compare"));
    EXPECT_NE(xml.find("Clock line &amp; harmonics"), std::string::npos);
    EXPECT_NE(xml.find(fmt::format("Comparison ID: #{}", tree.comparisonId)), std::string::npos);
    EXPECT_EQ(Count(xml, "w:type=\"page\""), 4u);
    EXPECT_EQ(Count(xml, "Notes: "), 4u);
}

// The percentage is cut, not rounded: 2 of 7 is 28.57 and shows 28, 6 of 7 is 85.7 and shows 85.
// So 100% appears only when all entries are done.
TEST(ReportWriter, ProgressOfSevenEntriesRoundsDown)
{
    std::vector<std::string> shown;
    for (std::size_t done = 1; done <= 7; ++done)
        shown.push_back(ReportWriter::ProgressText(done, 7));
    EXPECT_EQ(shown, (std::vector<std::string>{"14% ( 1 / 7 )", "28% ( 2 / 7 )", "42% ( 3 / 7 )", "57% ( 4 / 7 )",
                                               "71% ( 5 / 7 )", "85% ( 6 / 7 )", "100% ( 7 / 7 )"}));
    EXPECT_EQ(ReportWriter::ProgressText(4, 4), "100% ( 4 / 4 )");
}

TEST(ReportWriter, ASecondReportOfTheSameSecondDoesNotReplaceTheFirst)
{
    test::TempDir folder;
    // One fixed time serves both calls, so they ask for the same name even if the clock moves on
    // between them.
    const auto now = std::chrono::system_clock::now();
    const auto first = ReportWriter::MakeReportPath(folder.Path(), now);
    EXPECT_EQ(first.parent_path(), std::filesystem::path(folder.Path()));
    const std::string name = first.filename().string();
    // The sample name supplies only the expected length. The real digits depend on the current
    // time and are not compared.
    ASSERT_EQ(name.size(), std::string("Report-20240319-140509.docx").size()) << name;
    EXPECT_EQ(name.substr(0, 7), "Report-");
    EXPECT_EQ(name.substr(name.size() - 5), ".docx");
    // The first path has to exist on disk before the second call, since that is what makes the
    // next name differ. The temporary stream closes here, leaving a small file behind.
    std::ofstream(first) << "x";
    const auto second = ReportWriter::MakeReportPath(folder.Path(), now);
    // Taking off the last five characters removes ".docx", so "-2" lands between the time and the
    // extension.
    EXPECT_EQ(second.filename().string(), name.substr(0, name.size() - 5) + "-2.docx");
}

TEST(ReportPreview, CentreCellPeaksAtEachOfTheThreeFrequencies)
{
    const auto entry = GetReportPreviewEntry();
    // Both calls must return the same object, not two equal ones, so a change made through one
    // pointer is visible to everyone who holds the preview entry.
    EXPECT_EQ(entry, GetReportPreviewEntry());
    auto data = std::dynamic_pointer_cast<CombinedScanData>(entry->data);
    ASSERT_TRUE(data);
    const auto cells = data->GetMeasurements(0, -1);
    ASSERT_EQ(cells.size(), 121u);
    // The 121 cells form 11 rows of 11. Index 5 * 11 + 5 = 60 is the middle, with 60 cells on
    // either side.
    const FullScanMeasurement& centre = cells[5 * 11 + 5];
    // Positions are cell centres, half a cell in from the edge: cell 5 lies at 5.5 * 0.0075 =
    // 0.04125.
    EXPECT_NEAR(centre.position[0], 5.5f * 0.0075f, 1e-6);
    EXPECT_NEAR(centre.position[1], 5.5f * 0.0075f, 1e-6);
    ASSERT_EQ(centre.amplitudes.size(), 11u);
    // Indexes 2, 5 and 8 are 30 MHz apart, so one step is 10 MHz and index 0 stands for 100 MHz.
    EXPECT_FLOAT_EQ(centre.amplitudes[2], -30.0f); // 120 MHz
    EXPECT_FLOAT_EQ(centre.amplitudes[5], -20.0f); // 150 MHz
    EXPECT_FLOAT_EQ(centre.amplitudes[8], -40.0f); // 180 MHz
    // Index 5 holds -20, the highest of the three maxima.
    EXPECT_EQ(centre.peakIndex, 5u);
    // A corner lies outside the bump: the floor everywhere.
    for (const float level : cells.front().amplitudes)
        EXPECT_FLOAT_EQ(level, -50.0f);
}

} // namespace
} // namespace qel
