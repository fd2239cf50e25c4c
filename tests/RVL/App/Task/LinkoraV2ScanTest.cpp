/*
 * Scans four selected cells on a simulated Travix board and checks that the board switched exactly
 * those, once each. The scanner talks to the simulator through its port path, and a null analyzer
 * provides a measurement at each stop. Results are checked from two sides: the records in the scan
 * data and the switches the board itself has counted.
 */
#include <memory>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Task/GenericScan.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2.h"
#include "RVL/Device/Scanner/Linkora/TravixR.h"
#include "RVL/Device/SimulatedDevices.h"
#include "support/LogCapture.h"
#include "support/QelContextScope.h"
#include "support/TravixBoardSimulator.h"

namespace qel::test {
namespace {

// A spatial scan on the simulated board: the task connects the registered
// scanner, walks it and measures with the null analyzer at every cell.
TEST(LinkoraV2Scan, SpatialScanSwitchesEverySelectedCellOnce)
{
    QelContextScope context;
    TravixBoardSimulator board(TravixBoardSimulator::Link::Pty);
    board.SetHardwareId(6000);
    SetNullDevicesConnected(true);
    auto scanner = std::make_shared<LinkoraV2>(std::make_unique<TravixR>(board.PortPath()));
    auto analyzer = std::make_shared<NullAnalyzer>(3);
    ASSERT_TRUE(DeviceRegistry::Register(scanner));
    ASSERT_TRUE(DeviceRegistry::Register(analyzer));
    EXPECT_EQ(scanner->model, "Travix");
    EXPECT_EQ(scanner->serial, "ABC");
    const std::string scannerKey = DeviceRegistry::MakeKey(scanner->manufacturer, scanner->serial);
    const std::string analyzerKey = DeviceRegistry::MakeKey(analyzer->manufacturer, analyzer->serial);

    LinkoraV2Parameters scannerParameters;
    // A set compares without regard to the order of the walk, so the test does not fix the route
    // the scanner takes between the cells.
    const std::set<std::pair<int, int>> cells = {{0, 0}, {41, 0}, {7, 13}, {20, 28}};
    for (auto [column, row] : cells)
        scannerParameters.SetCellSelected(column, row, true);
    NullAnalyzerParameters analyzerParameters;
    analyzerParameters.rbw = 1e6;
    GenericScanArguments arguments;
    arguments.scannerKey = scannerKey;
    arguments.scannerParameters = &scannerParameters;
    arguments.analyzerKey = analyzerKey;
    arguments.analyzerParameters = &analyzerParameters;
    auto data = std::make_shared<SpatialScanData>();
    {
        LogCapture log;
        GenericScanTask task(data, nullptr, arguments);
        task.Run();
        task.Finish(false);
        task.ReleaseResources();
    }
    EXPECT_EQ(data->GetMeasurements(0, -1).size(), cells.size());
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    std::set<std::pair<int, int>> switched;
    for (const auto& s : board.Switches())
    {
        EXPECT_EQ(s.count, 1);
        // The insert reports false for a cell seen before. Without this check a cell switched
        // twice would go unnoticed, since the set comparison below ignores duplicates.
        EXPECT_TRUE(switched.insert({s.column, s.row}).second) << s.column << ", " << s.row;
    }
    EXPECT_EQ(switched, cells);
    EXPECT_EQ(board.Count('j'), 1u);
    // Releasing the task must also have closed the scanner's connection, although the test still
    // holds the scanner itself.
    EXPECT_FALSE(scanner->IsConnected());
    DeviceRegistry::Remove(scannerKey);
    DeviceRegistry::Remove(analyzerKey);
    // This flag is not tied to the devices created here, so it is put back for tests that run
    // later in the same process.
    SetNullDevicesConnected(false);
}

} // namespace
} // namespace qel::test
