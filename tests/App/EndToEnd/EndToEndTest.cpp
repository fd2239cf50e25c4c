/*
 * Runs spatial scan nodes on simulated devices and a real task scheduler, with no window. One test
 * follows a scan from the node's settings through the scheduler into its data entry, saves the
 * project, loads the file into a second project and compares cells, status and readings. The other
 * keeps the scheduler on hold and looks only at which live tracking tasks it accepts. HeadlessUi
 * answers the dialogs of the project, so it has to exist before the project asks for a file name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "App/Node/IScannerNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "App/Project/ProjectUi.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Task/Scheduler/TaskScheduler.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "SchedulerRun.h"
#include "SimulatedBench.h"
#include "support/TempDir.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

// Saves where it is told and keeps what it would have shown.
class HeadlessUi final : public ProjectUi
{
public:
    // Installs itself as the project UI and takes itself out again when destroyed, so no pointer
    // to a dead object stays behind. It must outlive the saves and loads of the test.
    HeadlessUi() { SetProjectUi(this); }
    ~HeadlessUi() override { SetProjectUi(nullptr); }

    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override { messages.emplace_back(text); }
    SaveChangesAnswer AskSaveChanges(std::string_view, std::string_view) override { return SaveChangesAnswer::Cancel; }
    std::optional<std::string> AskSaveFileName(std::string_view, std::string_view, std::string_view) override
    {
        return fileName;
    }

    std::vector<std::string> messages;
    // The answer to each save prompt; empty until a test sets it.
    std::optional<std::string> fileName;
};

using Cell = std::pair<float, float>;

// Reduces the readings to their distinct x and y positions. The set drops order and repeats, so
// several readings at one cell count once, and floats are compared exactly.
std::set<Cell> CellsOf(const SpatialScanData& data)
{
    std::set<Cell> cells;
    for (const auto& record : data.GetMeasurements(0, -1))
        cells.emplace(record.position[0], record.position[1]);
    return cells;
}

TEST(EndToEnd, SpatialNodeScansThroughTheSchedulerAndTheProjectKeepsTheData)
{
    TempDir folder;
    ::setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
    SimulatedBench bench;
    HeadlessUi ui;

    Project project;
    auto node = AddScanNode<SpatialNode>(project, "Board scan");
    node->scannerKey = bench.scannerKey;
    node->analyzerKey = bench.analyzerKey;
    auto selection = std::make_unique<LinkoraV1Parameters>();
    for (int column : {3, 4})
        for (int row : {5, 6})
            selection->SetCellSelected(column, row, true);
    node->scannerParameters = std::move(selection);
    node->analyzerParameters = NullAnalyzerSettings();

    std::shared_ptr<ScanDataEntry> entry;
    std::uint64_t id = 0;
    // A failed ASSERT in the helper only leaves the helper. The wrapper ends this test as well,
    // before the entry is dereferenced.
    ASSERT_NO_FATAL_FAILURE(RunOneScan(node, entry, std::chrono::seconds{30}, &id));

    auto data = std::dynamic_pointer_cast<SpatialScanData>(entry->data);
    ASSERT_TRUE(data);
    constexpr float pitch = 0.0075f;
    // A cell is measured at its middle: column 3 gives x = 3.5 * 0.0075 = 0.02625, row 5 gives y =
    // 5.5 * 0.0075 = 0.04125. The products are formed in float because the sets are compared
    // exactly.
    const std::set<Cell> expected{{3.5f * pitch, 5.5f * pitch},
                                  {4.5f * pitch, 5.5f * pitch},
                                  {3.5f * pitch, 6.5f * pitch},
                                  {4.5f * pitch, 6.5f * pitch}};
    EXPECT_EQ(CellsOf(*data), expected);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);

    const auto file = (std::filesystem::path(folder.Path()) / "board.rvl").string();
    ui.fileName = file;
    ASSERT_TRUE(project.SaveAs()) << (ui.messages.empty() ? "" : ui.messages.back());

    Project loaded;
    ASSERT_TRUE(loaded.Load(file)) << (ui.messages.empty() ? "" : ui.messages.back());
    // Looked up by the id the first project gave the entry, so the id has to survive the file too.
    auto reread = loaded.FindScanDataEntry(id);
    ASSERT_TRUE(reread);
    auto readData = std::dynamic_pointer_cast<SpatialScanData>(reread->data);
    ASSERT_TRUE(readData);
    EXPECT_EQ(CellsOf(*readData), expected);
    EXPECT_EQ(readData->GetStatus(), ScanDataStatus::Complete);
    const auto before = data->GetMeasurements(0, -1);
    const auto after = readData->GetMeasurements(0, -1);
    // Checked before the loop, which indexes both vectors by the size of the first.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_FLOAT_EQ(after[i].amplitude, before[i].amplitude);
        EXPECT_DOUBLE_EQ(after[i].frequency, before[i].frequency);
    }
}

TEST(EndToEnd, OnlyOneLiveTrackingScanOfTheNodesIsQueued)
{
    SimulatedBench bench;
    DeviceRegistry::SetLiveTrackingSource(
        [scanner = bench.scanner](std::string_view camera) -> std::shared_ptr<Scanner> {
            return camera == "Bench camera" ? scanner : nullptr;
        });
    // Clears the source even when a check leaves the test early. The lambda holds a shared pointer
    // to the bench's scanner and would otherwise stay installed for later tests.
    struct Forget
    {
        ~Forget() { DeviceRegistry::SetLiveTrackingSource(nullptr); }
    } forget;

    Project project;
    const auto makeNode = [&](ScannerKind kind) {
        auto node = std::make_shared<SpatialNode>(project.GetRoot());
        project.GetRoot()->AddChild(node);
        node->scannerKind = kind;
        node->scannerKey = kind == ScannerKind::LiveTracking ? "Bench camera" : bench.scannerKey;
        node->analyzerKey = bench.analyzerKey;
        return node;
    };
    WarningsHost host;
    TaskScheduler scheduler(host);
    // Held: nothing starts, only the queueing is looked at.
    scheduler.SetHold(true);
    // MakeTask has to run first: it creates the entry whose view options are passed on, and fills
    // in the id that finds it.
    const auto queue = [&](const std::shared_ptr<SpatialNode>& node) {
        std::uint64_t id = 0;
        auto task = node->MakeTask(&id);
        return scheduler.AddTask(std::move(task), node, node->GetEntry(id)->viewOptions, "scan",
                                 TaskScheduler::Priority::Default);
    };

    // Only the second live tracking task is refused. The registered one is accepted beside the
    // first, which leaves two entries.
    auto tracked = queue(makeNode(ScannerKind::LiveTracking));
    EXPECT_TRUE(tracked);
    EXPECT_FALSE(queue(makeNode(ScannerKind::LiveTracking)));
    auto plain = queue(makeNode(ScannerKind::Registered));
    EXPECT_TRUE(plain);
    EXPECT_EQ(scheduler.GetEntryCount(), 2u);

    // The hold is not lifted here, so cancelling both is what lets the queue empty.
    tracked->Cancel();
    plain->Cancel();
    RunUntilEmpty(scheduler);
    scheduler.ProcessGuiWork();
    // Exactly one warning, for the one refusal.
    EXPECT_EQ(host.warnings, std::vector<std::string>{"A live tracking scan is already in progress. Please stop the "
                                                      "existing live tracking scan before running another."});
}

} // namespace
} // namespace qel::test
