/*
 * Scans four cells of a simulated Travix R board through the scheduler and checks the result from
 * both ends: the switches that the board logged and the measurements that the scan stored. The
 * board must be up before the driver asks it for its info, the driver must be registered before a
 * node can refer to it by key, and the simulated bench supplies the analyzer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Scanner/Linkora/TravixR.h"
#include "SchedulerRun.h"
#include "SimulatedBench.h"
#include "support/QelContextScope.h"
#include "support/TempDir.h"
#include "support/TravixBoardSimulator.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

TEST(TravixScan, SchedulerScanSwitchesOnceForEachSelectedCell)
{
    // The data folder is redirected before the context is built, and outlives it because locals
    // are destroyed in reverse order.
    TempDir folder;
    ScopedEnv data("XDG_DATA_HOME", folder.Path());
    QelContextScope context;
    TravixBoardSimulator board{TravixBoardSimulator::Link::Pty};
    board.SetHardwareId(6000);
    SimulatedBench bench;

    auto scanner = std::make_shared<LinkoraV2>(std::make_unique<TravixR>(board.PortPath()));
    ASSERT_TRUE(scanner->Connect());
    // The registry key is made from manufacturer and serial, so the driver asks the board for its
    // info first. It disconnects again so that the scan opens the port itself.
    scanner->QueryInfo();
    scanner->Disconnect();
    ASSERT_TRUE(DeviceRegistry::Register(scanner));
    const std::string key = DeviceRegistry::MakeKey(scanner->manufacturer, scanner->serial);

    Project project;
    auto node = AddScanNode<SpatialNode>(project, "Travix R scan");
    node->scannerKey = key;
    node->analyzerKey = bench.analyzerKey;
    auto selection = std::make_unique<LinkoraV2Parameters>();
    const std::vector<std::pair<int, int>> cells{{0, 0}, {3, 2}, {41, 0}, {7, 28}};
    for (const auto& [column, row] : cells)
        selection->SetCellSelected(column, row, true);
    node->scannerParameters = std::move(selection);
    node->analyzerParameters = NullAnalyzerSettings();

    // The log runs from the board's start, so switches made before the scan are skipped by this
    // offset.
    const std::size_t before = board.Switches().size();
    std::shared_ptr<ScanDataEntry> entry;
    ASSERT_NO_FATAL_FAILURE(RunOneScan(node, entry, 60s));
    DeviceRegistry::Remove(key);

    const auto all = board.Switches();
    std::set<std::pair<int, int>> switched;
    for (auto it = all.begin() + static_cast<std::ptrdiff_t>(before); it != all.end(); ++it)
    {
        // A set alone would hide a repeated cell; the failed emplace reveals it.
        EXPECT_EQ(it->count, 1);
        EXPECT_TRUE(switched.emplace(it->column, it->row).second) << "switched twice: " << it->column;
    }
    EXPECT_EQ(switched, (std::set<std::pair<int, int>>(cells.begin(), cells.end())));

    auto scan = std::dynamic_pointer_cast<SpatialScanData>(entry->data);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->GetStatus(), ScanDataStatus::Complete);
    std::set<std::pair<float, float>> measured;
    for (const auto& measurement : scan->GetMeasurements(0, -1))
        measured.emplace(measurement.position[0], measurement.position[1]);
    // Positions are cell centres at a pitch of 0.0075: cell (3, 2) gives 3.5 * 0.0075 = 0.02625
    // and 2.5 * 0.0075 = 0.01875. The sets compare floats exactly, so the arithmetic here must
    // stay in float.
    std::set<std::pair<float, float>> wanted;
    for (const auto& [column, row] : cells)
        wanted.emplace((column + 0.5f) * 0.0075f, (row + 0.5f) * 0.0075f);
    EXPECT_EQ(measured, wanted);
}

} // namespace
} // namespace qel::test
