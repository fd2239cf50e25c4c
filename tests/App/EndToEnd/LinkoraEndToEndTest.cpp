/*
 * Runs a scheduled spatial scan through a Linkora adapter on a simulated board and compares the
 * bytes the board received with the selected cells. The board's encrypted record supplies the
 * serial under which the adapter is found in the registry. The request log is cleared after that
 * lookup, so only the traffic of the scan is compared. The measured positions are then checked
 * against the same list of cells.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
#include "RVL/Device/Scanner/Linkora/LinkoraV1.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "SchedulerRun.h"
#include "SimulatedBench.h"
#include "qel/RecordCipher.h"
#include "support/LinkoraBoardSimulator.h"
#include "support/TempDir.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

TEST(LinkoraEndToEnd, SpatialScanSwitchesOnceForEachSelectedCell)
{
    TempDir folder;
    ::setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
    SimulatedBench bench;

    auto boards = std::make_shared<LinkoraBoardSimulator>();
    auto& board = boards->At(0);
    std::string record;
    ASSERT_FALSE(legacy::Encrypt("Travix,1,A,TX-7", record));
    // Bytes after the encrypted record must not disturb reading it; the lookup by serial below
    // depends on that.
    board.record = record + "tail";
    auto adapter = std::make_shared<LinkoraV1>(0, boards);
    ASSERT_TRUE(DeviceRegistry::Register(adapter));
    const std::string key = DeviceRegistry::MakeKey("QEL Technologies", "TX-7");
    ASSERT_EQ(DeviceRegistry::GetScanner(key, 0), adapter);
    board.requests.clear();

    Project project;
    auto node = AddScanNode<SpatialNode>(project, "Travix scan");
    node->scannerKey = key;
    node->analyzerKey = bench.analyzerKey;
    auto selection = std::make_unique<LinkoraV1Parameters>();
    // Listed by row and then by column, because the requests are compared in this order. Column 40
    // and row 28 lie far from the origin, and column 0 puts a zero byte in its request.
    const std::vector<std::pair<int, int>> cells{{3, 5}, {4, 5}, {40, 5}, {0, 28}};
    for (const auto& [column, row] : cells)
        selection->SetCellSelected(column, row, true);
    node->scannerParameters = std::move(selection);
    node->analyzerParameters = NullAnalyzerSettings();

    std::shared_ptr<ScanDataEntry> entry;
    ASSERT_NO_FATAL_FAILURE(RunOneScan(node, entry, 30s));

    std::vector<std::string> expected;
    // A request is '0', row, column and the low byte of their sum, where 0x30 is the character
    // '0'. Column 40, row 5 ends in 0x30 + 5 + 40 = 0x5D. The initializer list keeps the zero byte
    // of column 0, which a C string would end at.
    for (const auto& [column, row] : cells)
        expected.push_back(std::string{'0', static_cast<char>(row), static_cast<char>(column),
                                       static_cast<char>((0x30 + row + column) & 0xFF)});
    EXPECT_EQ(boards->Requests(0, '0'), expected);

    auto data = std::dynamic_pointer_cast<SpatialScanData>(entry->data);
    ASSERT_TRUE(data);
    std::set<std::pair<float, float>> measured;
    for (const auto& measurement : data->GetMeasurements(0, -1))
        measured.emplace(measurement.position[0], measurement.position[1]);
    std::set<std::pair<float, float>> wanted;
    // The middle of the cell: column 40 gives x = 40.5 * 0.0075 = 0.30375.
    for (const auto& [column, row] : cells)
        wanted.emplace((column + 0.5f) * 0.0075f, (row + 0.5f) * 0.0075f);
    EXPECT_EQ(measured, wanted);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    EXPECT_FALSE(board.open); // the task let go of the board

    DeviceRegistry::Remove(key);
}

} // namespace
} // namespace qel::test
