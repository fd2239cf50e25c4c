/*
 * Checks the decisions behind the scan list, continuous runs, scan descriptions and the recent
 * projects list, without opening a window. The list tests compare the ids shown with the ids
 * wanted and look at the resulting row removals and additions. The run tests build spatial nodes
 * with chosen scanner keys and settings, first asking about single nodes and then about a whole
 * project tree. The recent projects test goes through a real file in a temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/NodeRunRules.h"
#include "App/Project/Project.h"
#include "App/Project/RecentProjects.h"
#include "App/Project/ScanListRows.h"
#include "ProjectTestSupport.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/Device/AnalyzerParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"
#include "support/TempDir.h"

namespace qel {
namespace {

using Ids = std::vector<std::uint64_t>;

// Ids 1 and 5 are no longer wanted and sit in rows 0 and 2. Row 2 has to go first: removing row 0
// first would move id 7 into row 2, and the wrong row would be deleted. The new ids arrive as 9, 8
// and are appended as 8, 9.
TEST(ScanListChanges, RowsOfGoneIdsGoHighestFirstAndNewIdsAppendAscending)
{
    const auto changes = PlanScanListChanges(Ids{1, 2, 5, 7}, Ids{9, 2, 7, 8});
    EXPECT_EQ(changes.removeRows, (std::vector<std::size_t>{2, 0}));
    EXPECT_EQ(changes.appendIds, (Ids{8, 9}));
}

// The id is still wanted, so only the surplus row 0 goes, and nothing is appended because row 1
// already shows it.
TEST(ScanListChanges, DuplicateRowsOfOneIdLeaveOneRow)
{
    // The walk runs from the last row, which keeps the id.
    const auto changes = PlanScanListChanges(Ids{3, 3}, Ids{3});
    EXPECT_EQ(changes.removeRows, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(changes.appendIds.empty());
}

TEST(ScanListRows, StatusColoursAndAnEntryThatIsGone)
{
    EXPECT_EQ(ScanStatusColour(0), (RowColour{128, 128, 128}));
    EXPECT_EQ(ScanStatusColour(1), (RowColour{255, 128, 0}));
    EXPECT_EQ(ScanStatusColour(4), (RowColour{200, 0, 0}));
    EXPECT_EQ(ScanStatusColour(9), (RowColour{0, 0, 0}));
    // The node has no entries, so id 42 finds nothing. The row then reports that it has no texts
    // but still gets a colour, one that differs from the four status colours above.
    SpatialNode node;
    const auto row = MakeScanRowText(node, 42);
    EXPECT_FALSE(row.hasTexts);
    EXPECT_EQ(row.colour, (RowColour{0, 128, 0}));
    EXPECT_EQ(ScanRowLabel(1), "#1");
}

// A key matches only with at least one digit between the prefix and the closing brace. Each
// refused key breaks one part of that: no digit, a letter after the digit, no closing brace.
TEST(NodeRunRules, NullScannerKeysNeedDigitsOnly)
{
    const std::string prefix = "{R.U.V. Iduvozavirod}{nullsc";
    EXPECT_TRUE(IsNullScannerKey(prefix + "12}"));
    EXPECT_FALSE(IsNullScannerKey(prefix + "}"));
    EXPECT_FALSE(IsNullScannerKey(prefix + "1a}"));
    EXPECT_FALSE(IsNullScannerKey(prefix + "12"));
}

TEST(NodeRunRules, ContinuousRunsRefuseManualSecondPassesAndOrthogonalPeakHold)
{
    const std::string nullKey = "{R.U.V. Iduvozavirod}{nullsc12}";
    struct Case
    {
        const char* name;
        // Selects the scanner key: true keeps the null scanner key, false replaces it with the
        // QEL-5 key. The parameters have the same type either way, so the key alone makes the
        // first and third rows differ.
        bool linkoraV1;
        // Goes into the scanner parameters' orthogonal field, while the next flag goes into the
        // node's orthogonalPower. They are separate settings, and the fourth row needs both to be
        // refused.
        bool interleaved;
        bool orthogonal;
        RepeatingBehavior behaviour;
        bool expected;
    };
    // Neighbouring rows isolate one condition each. The first two differ only in interleaving, the
    // last two only in the repeating behaviour.
    const Case cases[] = {
        {"null scanner, Linkora V1, interleaved", true, true, false, RepeatingBehavior::PeakHold, false},
        {"null scanner, Linkora V1, single pass", true, false, false, RepeatingBehavior::PeakHold, true},
        {"revision 5 positioner, interleaved", false, true, false, RepeatingBehavior::PeakHold, true},
        {"interleaved orthogonal peak hold", false, true, true, RepeatingBehavior::PeakHold, false},
        {"interleaved orthogonal without peak hold", false, true, true, RepeatingBehavior::Overwrite, true},
    };
    for (const auto& c : cases)
    {
        auto node = std::make_shared<SpatialNode>();
        node->scannerKey = nullKey;
        std::unique_ptr<ScannerParameters> parameters;
        if (c.linkoraV1)
        {
            auto linkora = std::make_unique<LinkoraV1Parameters>();
            linkora->orthogonal = c.interleaved;
            parameters = std::move(linkora);
        }
        else
        {
            auto linkora = std::make_unique<LinkoraV1Parameters>();
            linkora->orthogonal = c.interleaved;
            parameters = std::move(linkora);
            node->scannerKey = "{R.U.V. Iduvozavirod}{QEL-5-0001}";
        }
        node->scannerParameters = std::move(parameters);
        node->orthogonalPower = c.orthogonal;
        node->repeatingBehavior = c.behaviour;
        // The case name is printed on failure, since all rows share this one line.
        EXPECT_EQ(CanRunContinuously(node), c.expected) << c.name;
    }
    // A node without scanner parameters has nothing that rules out a continuous run, whereas a
    // null node is refused.
    auto plain = std::make_shared<SpatialNode>();
    EXPECT_TRUE(CanRunContinuously(plain)) << "no scanner parameters";
    EXPECT_FALSE(CanRunContinuously(nullptr));
}

// The Continuous tool with the project chosen runs the project, whose first
// pass takes the top-level task nodes that may run continuously; nodes
// further down are never run by it.
TEST(NodeRunRules, TheProjectStartsAContinuousRunOnlyWithAContinuousTopLevelNode)
{
    // Adds a null scanner node to the given parent. With interleaved set it matches the first row
    // of the table in the previous test and may not run continuously; without it, it may.
    const auto spatial = [](const std::shared_ptr<Node>& parent, bool interleaved) {
        auto node = std::make_shared<SpatialNode>(parent);
        node->scannerKey = "{R.U.V. Iduvozavirod}{nullsc1}";
        auto cells = std::make_unique<LinkoraV1Parameters>();
        cells->orthogonal = interleaved;
        node->scannerParameters = std::move(cells);
        parent->AddChild(node);
        return node;
    };
    Project project;
    const std::shared_ptr<Node> root = project.GetRoot();
    EXPECT_FALSE(CanStartContinuousRun(root, root)) << "an empty project";
    const auto module = std::make_shared<RootNode>(root);
    root->AddChild(module);
    // Eligible by itself but below the module, so it must not count when the root is chosen.
    const auto deep = spatial(module, false);
    const auto interleaved = spatial(root, true);
    EXPECT_FALSE(CanStartContinuousRun(root, root)) << "only a node below the top level may";
    EXPECT_TRUE(CanStartContinuousRun(deep, root)) << "that node itself may";
    EXPECT_FALSE(CanStartContinuousRun(interleaved, root));
    // One eligible node at the top level is enough to turn the project's answer to true, although
    // the interleaved node is still beside it.
    const auto single = spatial(root, false);
    EXPECT_TRUE(CanStartContinuousRun(root, root));
    EXPECT_TRUE(CanStartContinuousRun(single, root));
    EXPECT_FALSE(CanStartContinuousRun(module, root)) << "a module node runs nothing";
    EXPECT_FALSE(CanStartContinuousRun(nullptr, root));
}

TEST(NodeRunRules, ScanDescriptionsFromDefaultAndScpiSettings)
{
    AnalyzerParameters defaults;
    EXPECT_EQ(MakeScanDescription(defaults), "FRQ: 10-110MHz, RBW: 100kHz");
    AutoSCPIAnalyzerParameters scpi;
    // The same setting is overwritten with three kinds of value in turn. Auto and Unset print as
    // words; the frequency prints in kHz with six decimals, so 30000 becomes 30.000000kHz.
    scpi.GetValues()["RBW"].value = KRTValue(KRTFeatureAuto{});
    EXPECT_EQ(BandwidthText(scpi), "Auto");
    scpi.GetValues()["RBW"].value = KRTValue(Frequency{30000.0});
    EXPECT_EQ(BandwidthText(scpi), "30.000000kHz");
    scpi.GetValues()["RBW"].value = KRTValue(KRTFeatureUnset{});
    EXPECT_EQ(BandwidthText(scpi), "Unset");
}

TEST(RecentProjects, ElevenOpensKeepTheTenNewestAndAReopenMovesToTheFront)
{
    test::TempDir folder;
    const std::string store = folder.Path() + "/recent";
    RecentProjects recent(store);
    // Eleven different paths, p0 to p10, go into a list that holds ten. The oldest, p0, drops out,
    // which leaves p10 in front and p1 at the back.
    for (int i = 0; i < 11; ++i)
        recent.Add(folder.Path() + "/p" + std::to_string(i) + ".rvl");
    ASSERT_EQ(recent.GetEntries().size(), 10u);
    EXPECT_EQ(recent.GetEntries().front(), folder.Path() + "/p10.rvl");
    EXPECT_EQ(recent.GetEntries().back(), folder.Path() + "/p1.rvl");
    // The extra "/./" names the same file as p5. The path must be reduced to its plain form before
    // comparing, or the list would gain a second entry for p5 instead of moving the first.
    recent.Add(folder.Path() + "/./p5.rvl");
    EXPECT_EQ(recent.GetEntries().size(), 10u);
    EXPECT_EQ(recent.GetEntries().front(), folder.Path() + "/p5.rvl");
    const std::string text = test::ReadAll(store);
    // The stored text ends with the last letter of ".rvl"; a line end after it would be the last
    // character instead.
    EXPECT_EQ(text.back(), 'l') << "no line end after the last path";

    // The temporary stream closes at the end of the statement, so the text is on disk before Load
    // reads it. The blank line between the two paths must not become an empty entry.
    std::ofstream(store, std::ios::binary) << "/a.rvl\n\n/b.rvl";
    RecentProjects read(store);
    read.Load();
    EXPECT_EQ(read.GetEntries(), (std::vector<std::string>{"/a.rvl", "/b.rvl"}));
}

} // namespace
} // namespace qel
