// Follow-up scans made from a spectrum: the new node's place, name and
// analyzer range, and what the project's page is asked to do to run it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/FollowUpScan.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Project/Project.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "support/FakeProjectPanel.h"

namespace qel::test {
namespace {

// Gives each test a spectral node with a positioner, an analyzer range of 10 to 110 MHz and one
// child already in place. The fake panel writes down what it is asked to do, so tests can compare
// the calls and their order.
class FollowUpScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project.SetPanel(&panel);
        scanNode = std::make_shared<SpectralNode>(project.GetRoot());
        project.GetRoot()->AddChild(scanNode);
        scanNode->SetName("Sweep");
        // This number turns up again in the panel's calls, as "under 7" and "expand 7".
        scanNode->SetTreeItem(7);
        scanNode->scannerKey = "scanner-1";
        scanNode->scannerParameters = std::make_unique<LinkoraV1Parameters>();
        scanNode->analyzerKey = "analyzer-1";
        auto parameters = std::make_unique<NullAnalyzerParameters>();
        parameters->SetStart(10e6);
        parameters->SetStop(110e6);
        scanNode->analyzerParameters = std::move(parameters);
        // An earlier child: the follow-up goes after it.
        scanNode->AddChild(std::make_shared<SpatialNode>(scanNode));
    }

    Project project;
    FakeProjectPanel panel;
    std::shared_ptr<SpectralNode> scanNode;
};

TEST_F(FollowUpScanTest, SpatialScanAtAFrequencyIsTheLastChildTunedToIt)
{
    const auto node = AddSpatialFollowUp(scanNode, 433.92e6);
    // One child came from SetUp, so the follow-up must be the second, at index 1.
    ASSERT_EQ(scanNode->GetChildCount(), 2u);
    EXPECT_EQ(scanNode->GetChild(1), node);
    auto* spatial = dynamic_cast<SpatialNode*>(node.get());
    ASSERT_NE(spatial, nullptr);
    EXPECT_EQ(node->GetName(), "433.92MHz");
    EXPECT_EQ(node->GetParent(), scanNode);
    EXPECT_EQ(node->GetProject(), &project);
    EXPECT_EQ(spatial->scannerKey, "scanner-1");
    EXPECT_EQ(spatial->analyzerKey, "analyzer-1");
    ASSERT_NE(spatial->analyzerParameters, nullptr);
    // The settings must be a copy of the scan node's: were they shared, tuning the follow-up would
    // also move the range of the scan it came from.
    EXPECT_NE(spatial->analyzerParameters.get(), scanNode->analyzerParameters.get());
    // A single frequency becomes a range of no width, with start and stop both at 433.92 MHz. The
    // values compare exactly because the frequency is passed on unrounded.
    EXPECT_EQ(spatial->analyzerParameters->GetStart(), 433'920'000.0);
    EXPECT_EQ(spatial->analyzerParameters->GetStop(), 433'920'000.0);
    // The scan node keeps its own range.
    EXPECT_EQ(scanNode->analyzerParameters->GetStart(), 10e6);
    EXPECT_TRUE(project.modified);
    // Nothing reaches the page until the follow-up is run.
    EXPECT_TRUE(panel.calls.empty());
}

TEST_F(FollowUpScanTest, CombinedScanOverARangeIsNamedByItsEnds)
{
    // Names are in MHz even above 1 GHz, without trailing zeros and with the unit once at the end:
    // 2.4e9 to 2.4835e9 becomes "2400-2483.5MHz".
    const std::pair<std::pair<double, double>, const char*> cases[] = {
        {{100e6, 200e6}, "100-200MHz"}, {{433.05e6, 434.79e6}, "433.05-434.79MHz"}, {{2.4e9, 2.4835e9}, "2400-2483.5MHz"}};
    for (const auto& [range, name] : cases)
    {
        // Each round adds one more child to the same scan node; the checks use the returned node,
        // so the earlier ones do not disturb them.
        const auto node = AddCombinedFollowUp(scanNode, range.first, range.second);
        auto* combined = dynamic_cast<CombinedNode*>(node.get());
        ASSERT_NE(combined, nullptr) << name;
        EXPECT_EQ(node->GetName(), name);
        ASSERT_NE(combined->analyzerParameters, nullptr);
        EXPECT_EQ(combined->analyzerParameters->GetStart(), range.first) << name;
        EXPECT_EQ(combined->analyzerParameters->GetStop(), range.second) << name;
    }
}

TEST_F(FollowUpScanTest, ScanNodeWithoutAnalyzerParametersGivesANodeWithoutThem)
{
    // Missing analyzer settings are allowed and stay missing, and the name still comes from the
    // frequency, here 1e9 as "1000MHz". A missing scan node is an error.
    scanNode->analyzerParameters.reset();
    const auto node = AddSpatialFollowUp(scanNode, 1e9);
    EXPECT_EQ(dynamic_cast<SpatialNode&>(*node).analyzerParameters, nullptr);
    EXPECT_EQ(node->GetName(), "1000MHz");
    EXPECT_THROW(AddSpatialFollowUp(nullptr, 1e9), Error);
}

TEST_F(FollowUpScanTest, RunShowsSelectsRunsOnceExpandsAndShowsTheNewScan)
{
    const auto node = AddSpatialFollowUp(scanNode, 433.92e6);
    ASSERT_TRUE(RunFollowUp(scanNode, node));
    // The order matters: the row must exist before it can be selected, and the first row of
    // results is shown after the run has been started. The 100 is the item given to the new row,
    // which the node has to remember, as the next check shows.
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"add 433.92MHz under 7", "select 100", "run 433.92MHz once",
                                                     "expand 7", "first row"}));
    EXPECT_EQ(node->GetTreeItem(), 100u);
    ASSERT_EQ(panel.ran.size(), 1u);
    EXPECT_EQ(panel.ran[0], node);
}

TEST_F(FollowUpScanTest, RefusedRunLeavesTheShownScan)
{
    // An empty answer from the panel stands for a run that was not started.
    panel.onRun = [](const std::shared_ptr<Node>&, bool) { return std::nullopt; };
    const auto node = AddCombinedFollowUp(scanNode, 100e6, 200e6);
    // The result is true even so: it tells that a page was there to ask, not that the scan runs.
    // Just the last step, "first row", is missing, which leaves the scan on show as it was.
    ASSERT_TRUE(RunFollowUp(scanNode, node));
    EXPECT_EQ(panel.calls,
              (std::vector<std::string>{"add 100-200MHz under 7", "select 100", "run 100-200MHz once", "expand 7"}));
}

TEST_F(FollowUpScanTest, ProjectWithoutPageRunsNothing)
{
    const auto node = AddSpatialFollowUp(scanNode, 433.92e6);
    // The panel is taken away after the follow-up was made, so adding a node works without a page
    // and running it does not.
    project.SetPanel(nullptr);
    EXPECT_FALSE(RunFollowUp(scanNode, node));
    // A node outside any project.
    auto loose = std::make_shared<SpatialNode>();
    // This node has no project at all, so there is no panel to look up; the answer is the same
    // false.
    EXPECT_FALSE(RunFollowUp(scanNode, loose));
    EXPECT_TRUE(panel.calls.empty());
}

// Covers both ways of moving, construction and assignment. The source must let go of the panel, or
// two projects would drive one page. The moved-from projects are read on purpose: their null panel
// is part of what is promised.
TEST(ProjectPanel, MovedProjectTakesThePanelAlong)
{
    FakeProjectPanel panel;
    Project first;
    first.SetPanel(&panel);
    Project second(std::move(first));
    EXPECT_EQ(second.GetPanel(), &panel);
    EXPECT_EQ(first.GetPanel(), nullptr);
    Project third;
    third = std::move(second);
    EXPECT_EQ(third.GetPanel(), &panel);
    EXPECT_EQ(second.GetPanel(), nullptr);
}

} // namespace
} // namespace qel::test
