/*
 * Checks which properties pages each node kind gets and which name stands in for an emptied one.
 * The page test builds one node per table row, turns the chosen page kinds into titles and
 * compares them with the expected list. The name test changes the scanner kind on a node to see
 * the "Handheld" prefix appear. Both rules take just a node, so the tests create no window
 * themselves.
 */
#include "GUI/Properties/NodePropertiesPages.h"

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Node/UnknownNode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qel {
namespace {

using ::testing::ElementsAreArray;

// Keeps the order in which the kinds were chosen, so comparing titles also checks the page order.
std::vector<std::string> Titles(const Node& node)
{
    std::vector<std::string> titles;
    for (const auto kind : ChooseNodePropertiesPages(node))
        titles.emplace_back(NodePropertiesPageTitle(kind));
    return titles;
}

struct PageSetCase
{
    const char* kind;
    // A factory instead of a node: the table's initializer list copies its rows, and a unique_ptr
    // cannot be copied.
    std::function<std::unique_ptr<Node>()> make;
    std::vector<std::string> pages;
};

TEST(NodePropertiesPages, EveryNodeKindGetsItsPagesInOrder)
{
    const std::vector<std::string> scan = {"Probes", "Analyzer", "View Options", "Description"};
    const std::vector<PageSetCase> cases = {
        {"root", [] { return std::make_unique<RootNode>(); }, {"Scanners", "View Options", "Description"}},
        {"spatial", [] { return std::make_unique<SpatialNode>(); }, scan},
        {"spectral", [] { return std::make_unique<SpectralNode>(); }, scan},
        {"combined", [] { return std::make_unique<CombinedNode>(); }, scan},
        {"s21", [] { return std::make_unique<S21Node>(); }, {"Scanner", "Vector Network Analyzer", "Description"}},
        {"comparison", [] { return std::make_unique<ComparisonNode>(); },
         {"Comparison", "View Options", "Description"}},
        {"report", [] { return std::make_unique<ReportGeneratorNode>(); },
         {"Report Generator", "View Options", "Description"}},
        {"unknown", [] { return std::make_unique<UnknownNode>(); }, {"View Options", "Description"}},
    };
    // The made node lives until the end of the full expression, long enough for Titles to read it.
    for (const auto& c : cases)
        EXPECT_THAT(Titles(*c.make()), ElementsAreArray(c.pages)) << c.kind;
}

TEST(NodePropertiesPages, EmptiedNameFallsBackToTheKindAndTheProbeMode)
{
    SpatialNode spatial;
    EXPECT_EQ(DefaultNodeName(spatial), "Spatial Node");
    // The same node is asked again, so the name must follow the current scanner kind.
    spatial.scannerKind = ScannerKind::LiveTracking;
    EXPECT_EQ(DefaultNodeName(spatial), "Handheld Spatial Node");
    S21Node s21;
    s21.scannerKind = ScannerKind::LiveTracking;
    EXPECT_EQ(DefaultNodeName(s21), "Handheld S21 Node");
    EXPECT_EQ(DefaultNodeName(RootNode()), "Module");
    EXPECT_EQ(DefaultNodeName(ReportGeneratorNode()), "Report Generator");
    EXPECT_EQ(DefaultNodeName(UnknownNode()), "Node");
}

} // namespace
} // namespace qel
