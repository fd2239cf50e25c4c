/*
 * Checks what MakeTask of the scan nodes sets up before a scan runs: the entry added to the node,
 * the scan data with its identities, and the view options derived from the scanner's parameters
 * and kind. A test takes a node from the fixture, changes what it is about, calls MakeTask and
 * finds the entry by the id it hands out. No task goes to a scheduler; one test merely locks and
 * releases the resources. The bench's device keys are filled in by the fixture, and tests for
 * missing devices overwrite them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Project/Project.h"
#include "SimulatedBench.h"
#include "support/ErrorText.h"
#include "support/LogCapture.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/UnknownOverlay.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/App/Task/Task.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/System/User.h"

namespace qel::test {
namespace {

using ::testing::HasSubstr;

constexpr const char* kNoScanner =
    "The selected scanner is not connected to the system. Check your connections and try again.";
constexpr const char* kNoAnalyzer =
    "The selected analyzer is not connected to the system. Check your connections and try again.";

// The field is a fixed array that need not end in a zero. strnlen stops at the first zero or at
// 32, so a completely filled field is not read past its end.
std::string Field(const std::array<char, 32>& field)
{
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

class ScanNodeTasksTest : public ::testing::Test
{
protected:
    // Adds a node to the project tree with the keys of the bench's devices. A node that is no
    // IAnalyzerNode gets the analyzer's key as its VNA key, which is enough to make a task. The
    // branch not taken is not compiled, so N needs only the key member it is given.
    template <class N>
    std::shared_ptr<N> MakeNode()
    {
        auto node = std::make_shared<N>(project.GetRoot());
        project.GetRoot()->AddChild(node);
        node->scannerKey = bench.scannerKey;
        if constexpr (std::is_base_of_v<IAnalyzerNode, N>)
            node->analyzerKey = bench.analyzerKey;
        else
            node->vnaKey = bench.analyzerKey;
        return node;
    }

    // Null both for an unknown id and for options of another type, so a test has to assert the
    // result before using it.
    template <class Options>
    std::shared_ptr<Options> OptionsOf(TaskNode& node, std::uint64_t id)
    {
        auto entry = node.GetEntry(id);
        return entry ? std::dynamic_pointer_cast<Options>(entry->viewOptions) : nullptr;
    }

    // Declared before the project, so the devices are destroyed after the project and its nodes.
    SimulatedBench bench;
    Project project;
};

TEST_F(ScanNodeTasksTest, MissingDevicesAreReportedScannerFirstAndLeaveNoEntry)
{
    auto node = MakeNode<SpatialNode>();
    // With both keys wrong only the scanner is named, which shows that it is looked up first. The
    // analyzer's message appears once the scanner's key is right again.
    node->scannerKey = "nobody";
    node->analyzerKey = "nothing";
    EXPECT_THAT(ErrorText([&] { node->MakeTask(); }), HasSubstr(kNoScanner));
    node->scannerKey = bench.scannerKey;
    EXPECT_THAT(ErrorText([&] { node->MakeTask(); }), HasSubstr(kNoAnalyzer));
    EXPECT_TRUE(node->GetEntries().empty());

    auto s21 = MakeNode<S21Node>();
    s21->vnaKey = "nothing";
    EXPECT_THAT(ErrorText([&] { s21->MakeTask(); }),
                HasSubstr("The selected VNA is not connected to the system."));
    EXPECT_TRUE(s21->GetEntries().empty());
}

TEST_F(ScanNodeTasksTest, SpectralEntryCarriesIdentitiesUserAndDefaultOptions)
{
    auto node = MakeNode<SpectralNode>();
    node->peakCount = 4;
    std::uint64_t id = 0;
    auto task = node->MakeTask(&id);
    ASSERT_TRUE(task);
    ASSERT_EQ(node->GetEntries().size(), 1u);
    auto data = node->GetScanData(id);
    ASSERT_TRUE(std::dynamic_pointer_cast<SpectralScanData>(data));
    EXPECT_EQ(Field(data->scannerIdentity.serial), bench.scanner->serial);
    EXPECT_EQ(Field(data->scannerIdentity.manufacturer), bench.scanner->manufacturer);
    EXPECT_EQ(Field(data->instrumentIdentity.model), bench.analyzer->model);
    const std::string user = GetUserDisplayName();
    // The stored name is limited to 16 bytes, so a longer display name is compared in its cut
    // form.
    EXPECT_EQ(data->GetUserName(), user.substr(0, Utf8CutLength(user, 16)));
    // The status is already Scanning once the entry is made, though nothing has run yet.
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Scanning);
    auto options = OptionsOf<SpectralDataViewOptions>(*node, id);
    ASSERT_TRUE(options);
    // Comparing the serialized bytes covers all serialized fields at once. The peak count of 4 set
    // on the node leaves the options at their defaults.
    EXPECT_EQ(options->SerializeBinary(), SpectralDataViewOptions().SerializeBinary());
    // The same object and not a copy: what the task writes is what the entry shows.
    EXPECT_EQ(task->GetScanData().front(), data);
}

TEST_F(ScanNodeTasksTest, TaskHandsThePositionerTheModeOfItsKind)
{
    const struct
    {
        const char* kind;
        std::function<std::shared_ptr<ScanNode>()> make;
        std::int32_t mode;
    } cases[] = {
        {"spatial", [&] { return MakeNode<SpatialNode>(); }, 1},
        {"spectral", [&] { return MakeNode<SpectralNode>(); }, 0},
        {"combined", [&] { return MakeNode<CombinedNode>(); }, 1},
    };
    for (const auto& c : cases)
    {
        // 7 is none of the expected modes, so a task that leaves the mode alone is noticed, also
        // where 0 is expected.
        bench.scanner->SetMode(7);
        auto node = c.make();
        node->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
        auto task = node->MakeTask();
        ASSERT_TRUE(task->LockResources()) << c.kind;
        EXPECT_EQ(bench.scanner->GetMode(), c.mode) << c.kind;
        // The cases share one scanner, so it has to be given back before the next task locks it.
        task->ReleaseResources();
    }
}

TEST_F(ScanNodeTasksTest, GridLayoutFollowsTheScannerParameters)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<ScannerParameters>()> make;
        ScannerGridLayout layout;
        float cellSize;
    };
    const auto dobotOnRail = [] {
        auto parameters = std::make_unique<DobotMagicianParameters>();
        parameters->SetUseRail(true);
        return parameters;
    };
    // A node without parameters gets the standard layout and a cell of 0.0075, the same as Linkora
    // V1. Linkora V2 and Dobot bring their own cell size, and the rail changes the layout but not
    // the size.
    const Case cases[] = {
        {"none", [] { return nullptr; }, ScannerGridLayout::Standard, 0.0075f},
        {"Linkora V1", [] { return std::make_unique<LinkoraV1Parameters>(); }, ScannerGridLayout::Standard, 0.0075f},
        {"Linkora V2", [] { return std::make_unique<LinkoraV2Parameters>(); }, ScannerGridLayout::Standard,
         LinkoraV2Parameters().GetCellSize()},
        {"Dobot", [] { return std::make_unique<DobotMagicianParameters>(); }, ScannerGridLayout::DobotMagician,
         DobotMagicianParameters().GetCellSize()},
        {"Dobot on rail", dobotOnRail, ScannerGridLayout::DobotMagicianRail, DobotMagicianParameters().GetCellSize()},
    };
    for (const auto& c : cases)
    {
        auto node = MakeNode<SpatialNode>();
        node->scannerParameters = c.make();
        std::uint64_t id = 0;
        node->MakeTask(&id);
        auto options = OptionsOf<SpatialDataViewOptions>(*node, id);
        ASSERT_TRUE(options) << c.name;
        EXPECT_EQ(options->scannerGridLayout, c.layout) << c.name;
        EXPECT_FLOAT_EQ(options->cellSize, c.cellSize) << c.name;
        std::array<float, 3> minimum{};
        std::array<float, 3> maximum{};
        // Map bounds are expected just when the parameters report a scan area. The null check
        // comes first because the first case has no parameters.
        const bool hasArea = node->scannerParameters && node->scannerParameters->GetScanArea(minimum, maximum);
        EXPECT_EQ(options->mapBounds.has_value(), hasArea) << c.name;
    }
}

TEST_F(ScanNodeTasksTest, DobotE6CopiesTheReachabilityMapAndLogsTheSelectedCells)
{
    auto node = MakeNode<SpatialNode>();
    auto parameters = std::make_unique<DobotMagicianE6Parameters>();
    // Width and height differ, so swapped axes would show below. The cells start in the zero state
    // and two are then selected, which is the 2 in the expected log line.
    parameters->cellStates.Resize(4, 3, ScannerCellState{});
    parameters->cellStates.At(1, 1) = ScannerCellState::Selected;
    parameters->cellStates.At(2, 2) = ScannerCellState::Selected;
    node->scannerParameters = std::move(parameters);

    // Has to exist before MakeTask, which writes the message.
    LogCapture log;
    std::uint64_t id = 0;
    node->MakeTask(&id);
    auto options = OptionsOf<SpatialDataViewOptions>(*node, id);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->scannerGridLayout, ScannerGridLayout::DobotE6);
    EXPECT_EQ(options->cellStates.width, 4);
    EXPECT_EQ(options->cellStates.height, 3);
    EXPECT_EQ(options->cellStates.At(2, 2), ScannerCellState::Selected);
    EXPECT_EQ(log.Count("SpatialNode::MakeTask: Loaded reachability_map with 2 active cells"), 1u);
}

TEST_F(ScanNodeTasksTest, LiveTrackingUsesTheCameraGridAndNoOverlay)
{
    // Resolves the camera name to the bench's scanner, so the node's key does not have to be one
    // from the registry.
    DeviceRegistry::SetLiveTrackingSource(
        [scanner = bench.scanner](std::string_view camera) -> std::shared_ptr<Scanner> {
            return camera == "Bench camera" ? scanner : nullptr;
        });
    auto node = MakeNode<CombinedNode>();
    node->scannerKey = "Bench camera";
    node->scannerKind = ScannerKind::LiveTracking;
    // Set so that its absence from the options below is the doing of MakeTask and not of an empty
    // node.
    node->overlay = std::make_shared<UnknownOverlay>();
    std::uint64_t id = 0;
    node->MakeTask(&id);
    // Cleared right after its only use and before the assertions, which could leave the test early
    // with the bench's scanner still held by the lambda.
    DeviceRegistry::SetLiveTrackingSource(nullptr);

    auto options = OptionsOf<CombinedDataViewOptions>(*node, id);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->scannerGridLayout, ScannerGridLayout::CameraTracked);
    EXPECT_EQ(options->cameraName, "Bench camera");
    EXPECT_FLOAT_EQ(options->overlayOpacity, 1.0f);
    EXPECT_FALSE(options->overlay);
}

TEST_F(ScanNodeTasksTest, RegisteredPositionerSharesTheNodesOverlay)
{
    auto node = MakeNode<SpatialNode>();
    node->overlay = std::make_shared<UnknownOverlay>();
    node->placement.rotation = 0.5f;
    std::uint64_t id = 0;
    node->MakeTask(&id);
    auto options = OptionsOf<SpatialDataViewOptions>(*node, id);
    ASSERT_TRUE(options);
    // The pointers are equal, so the options share the node's overlay object and hold no copy of
    // it.
    EXPECT_EQ(options->overlay, node->overlay);
    EXPECT_FLOAT_EQ(options->overlayPlacement.rotation, 0.5f);
}

TEST_F(ScanNodeTasksTest, TwoRunsGiveTwoEntriesWithConsecutiveIds)
{
    auto node = MakeNode<SpatialNode>();
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    node->MakeTask(&first);
    node->MakeTask(&second);
    // Both ids start at 0, so this also fails if MakeTask fills in neither of them.
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(node->GetEntry(first));
    EXPECT_TRUE(node->GetEntry(second));
    EXPECT_EQ(node->GetEntries().size(), 2u);
}

TEST_F(ScanNodeTasksTest, S21ScanAreaAndMapBoundsComeFromTheParametersOnly)
{
    auto bare = MakeNode<S21Node>();
    std::uint64_t id = 0;
    bare->MakeTask(&id);
    auto data = std::dynamic_pointer_cast<VnaSweepScanData>(bare->GetScanData(id));
    ASSERT_TRUE(data);
    // Without scanner parameters there is no scan area: the grid width stays 0 and the options get
    // no map bounds.
    EXPECT_EQ(data->gridWidth, 0);
    auto options = OptionsOf<VnaSweepDataViewOptions>(*bare, id);
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->mapBounds);
    EXPECT_FALSE(options->interpolation);

    auto framed = MakeNode<S21Node>();
    framed->scannerParameters = std::make_unique<LinkoraV1Parameters>();
    framed->MakeTask(&id);
    data = std::dynamic_pointer_cast<VnaSweepScanData>(framed->GetScanData(id));
    ASSERT_TRUE(data);
    EXPECT_GT(data->gridWidth, 0);
    // 0.315 is 42 cells of 0.0075, and the 0.2175 checked below is 29 of them.
    EXPECT_FLOAT_EQ(data->scanAreaMax[0], 0.315f);
    options = OptionsOf<VnaSweepDataViewOptions>(*framed, id);
    // Tests the pointer before the optional, so the bounds are read only when both are there.
    ASSERT_TRUE(options && options->mapBounds);
    EXPECT_FLOAT_EQ(options->mapBounds->maximum[1], 0.2175f);
}

} // namespace
} // namespace qel::test
