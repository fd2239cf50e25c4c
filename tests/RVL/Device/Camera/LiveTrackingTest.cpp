/*
 * Follows a hand-held probe from camera picture to scan position and checks the records that
 * describe such a scan. Connecting a scanner gives it the detector of its camera, which finds the
 * probe on a worker thread; NextScanPosition then reports a move when there is a detection it has
 * not yet reported. Mode 1 follows the probe, while mode 0 stands still. Because detections come
 * from another thread, tests poll with a deadline. Other tests cover the mapping to the board
 * area, the stored parameters, the probe models and the scanner registry.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "RVL/Base/Serialization/Serialization.h"
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTracking.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/UnknownScannerParameters.h"
#include "ProbePictures.h"
#include "SyntheticCamera.h"

namespace qel::test {
namespace {

struct MapCase
{
    // The position u, v is a fraction of the picture, from 0 to 1, while width and height are in
    // pixels.
    float u, v, width, height;
    std::array<float, 3> expected;
};

TEST(LiveTrackingMap, LongerSideOfThePictureSpansTheBoardArea)
{
    // The longer side maps to 0.315 and the shorter one keeps the aspect ratio: for 1920x1080 the
    // height becomes 0.315 * 1080 / 1920 = 0.1771875, and its middle is half of that, 0.08859375.
    // A portrait picture swaps the two axes, and a square one spans 0.315 on both.
    const MapCase cases[] = {
        {0.5f, 0.5f, 1920.0f, 1080.0f, {0.1575f, 0.08859375f, 0.0f}},
        {1.0f, 1.0f, 1920.0f, 1080.0f, {0.315f, 0.1771875f, 0.0f}},
        {1.0f, 1.0f, 1080.0f, 1920.0f, {0.1771875f, 0.315f, 0.0f}},
        {1.0f, 1.0f, 800.0f, 800.0f, {0.315f, 0.315f, 0.0f}},
    };
    for (const MapCase& c : cases) {
        const auto position = LiveTracking::MapToBoard(c.u, c.v, c.width, c.height);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(position[i], c.expected[i], 1e-6f) << c.width << "x" << c.height << " axis " << i;
    }
}

TEST(LiveTrackingRecords, ParametersStoreOnlyTheModeByte)
{
    LiveTrackingParameters parameters;
    EXPECT_EQ(parameters.SerializeBinary(), std::string(1, '\0'));
    // 0x1FE does not fit in a byte: storing keeps the low byte, 0xFE, while the value in memory
    // stays whole, as the state created below shows.
    parameters.mode = 0x1FE;
    EXPECT_EQ(parameters.SerializeBinary(), std::string(1, '\xFE'));

    LiveTrackingParameters read;
    // These two fields are given values other than a plain reading would leave, to show that
    // reading the single mode byte does not touch them.
    read.exposure = -3.0f;
    read.alternateProbe = true;
    read.DeserializeBinary(std::string(1, '\x07'), SerializeInfo{});
    EXPECT_EQ(read.mode, 7);
    EXPECT_EQ(read.exposure, -3.0f);
    EXPECT_TRUE(read.alternateProbe);

    std::array<float, 3> minimum{};
    std::array<float, 3> maximum{};
    EXPECT_FALSE(parameters.GetScanArea(minimum, maximum));
    EXPECT_FALSE(parameters.IsOrthogonal());
    // The state carries its own parameters, with the mode not cut down to a byte, but writes
    // nothing of its own when serialized.
    auto state = parameters.CreateState();
    auto* live = dynamic_cast<LiveTrackingState*>(state.get());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->parameters.mode, 0x1FE);
    EXPECT_EQ(live->SerializeBinary(), "");
    float progress = 0.0f;
    // Following a probe has no known end, so no progress can be given.
    EXPECT_FALSE(live->GetProgress(progress));
}

TEST(LiveTrackingRecords, StoredRecordsReadBackAsPlaceholders)
{
    LiveTrackingParameters parameters;
    std::string bytes;
    SerializeObject(bytes, &parameters);
    ByteView view(bytes);
    // The record does not come back as LiveTrackingParameters: the reader yields a placeholder
    // that keeps the tag and the raw body, here the one mode byte.
    auto read = DeserializeObjectAs<ScannerParameters, UnknownScannerParameters>(view, SerializeInfo{});
    ASSERT_NE(read, nullptr);
    auto* placeholder = dynamic_cast<UnknownScannerParameters*>(read.get());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->GetTag(), "LiveSP");
    EXPECT_EQ(placeholder->GetBody(), std::string(1, '\0'));
}

TEST(LiveTrackingScanner, ModelTableLeavesMarkersWithoutAProbeEmpty)
{
    EXPECT_FALSE(LiveTracking::GetProbeModel(0).empty());
    EXPECT_TRUE(LiveTracking::GetProbeModel(3).empty());
    EXPECT_TRUE(LiveTracking::GetProbeModel(13).empty());
    EXPECT_TRUE(LiveTracking::GetProbeModel(16).empty());
    // The detector reports -1 for a probe without a marker, so the lookup must accept it and
    // answer with an empty model.
    EXPECT_TRUE(LiveTracking::GetProbeModel(-1).empty());
}

// Adds helpers that hide the delay between a picture being shown and the scanner learning of the
// detection.
class LiveTrackingTest : public ::testing::Test, public SyntheticCameraFixture
{
protected:
    // Waits until the scanner reports a new position.
    ScanStatus NextMove(LiveTracking& scanner)
    {
        // Each call that returns Moved uses up its detection, so a second wait needs a newer one.
        // On timeout the last NoNewPosition is returned and the caller's assertion fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        ScanStatus status = scanner.NextScanPosition();
        while (status == ScanStatus::NoNewPosition && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            status = scanner.NextScanPosition();
        }
        return status;
    }

    // The scanner on a camera, connected and following the alternate probe.
    auto TrackingTheAlternateProbe(const std::string& path)
    {
        // Connect comes first because the scanner has no detector before it; without a camera
        // there is still none, hence the check.
        auto scanner = GetLiveTrackingScanner(path);
        scanner->Connect();
        if (auto detector = scanner->GetDetector())
            detector->SetAlternateProbe(true);
        scanner->SetMode(1);
        return scanner;
    }
};

TEST_F(LiveTrackingTest, RedBlobInTheMiddleOfAWidePictureIsTheMiddleOfTheBoardArea)
{
    cv::Mat frame = BlackFrame();
    cv::circle(frame, {960, 540}, 20, cv::Scalar(0, 0, 255), cv::FILLED);
    cameras->Add("/dev/video0", "Other Camera", frame);
    auto scanner = GetLiveTrackingScanner("/dev/video0");
    ASSERT_TRUE(scanner->Connect());
    ASSERT_NE(scanner->GetDetector(), nullptr);
    LiveTrackingParameters parameters;
    parameters.alternateProbe = true;
    parameters.exposure = -6.0f;
    auto state = parameters.CreateState();
    // The state is restored after Connect, when there is a camera to receive the exposure and a
    // detector to receive the probe choice.
    scanner->RestoreState(state.get());
    scanner->InitScan();
    EXPECT_EQ(scanner->GetDetector()->GetCamera()->GetExposure(), -6.0f);

    scanner->SetMode(1);
    ASSERT_EQ(NextMove(*scanner), ScanStatus::Moved);
    const auto position = scanner->GetCurrentPosition();
    // The blob's centre is 960 / 1920 = 0.5 across and 540 / 1080 = 0.5 down, which gives half of
    // 0.315 and half of 0.1771875. One pixel is about 0.00016, so the tolerance allows little more
    // than a pixel.
    EXPECT_NEAR(position[0], 0.1575f, 0.0002f);
    EXPECT_NEAR(position[1], 0.08859375f, 0.0002f);
    EXPECT_EQ(position[2], 0.0f);
    // The red-tip probe has no marker and so no probe model.
    EXPECT_EQ(scanner->GetDetector()->GetMarkerId(), -1);
    EXPECT_FALSE(scanner->GetCellId().has_value());

    scanner->Disconnect();
    EXPECT_EQ(scanner->GetDetector(), nullptr);
    // The scanner was the last holder of the detector, and through it of the camera, so
    // disconnecting closes the device.
    EXPECT_EQ(Camera::GetIfOpen("/dev/video0"), nullptr);
}

TEST_F(LiveTrackingTest, NoNewDetectionMeansNoNewPosition)
{
    auto scanner = GetLiveTrackingScanner("/dev/nothing");
    ASSERT_TRUE(scanner->Connect()) << "connected even without a camera";
    EXPECT_EQ(scanner->GetDetector(), nullptr);
    scanner->SetMode(1);
    EXPECT_EQ(scanner->NextScanPosition(), ScanStatus::NoNewPosition);
    EXPECT_EQ(scanner->NextScanPosition(), ScanStatus::NoNewPosition);
    EXPECT_FALSE(scanner->GetCellId().has_value());

    // Spectral scans stand still: always moved, never anywhere new.
    scanner->SetMode(0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scanner->NextScanPosition(), ScanStatus::Moved);
        EXPECT_EQ(scanner->GetCurrentPosition(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    }
}

TEST_F(LiveTrackingTest, SecondCallWithoutANewDetectionWaits)
{
    cv::Mat frame = BlackFrame();
    cv::circle(frame, {960, 540}, 20, cv::Scalar(0, 0, 255), cv::FILLED);
    cameras->Add("/dev/video0", "Other Camera", frame);
    auto scanner = TrackingTheAlternateProbe("/dev/video0");
    auto detector = scanner->GetDetector();
    ASSERT_NE(detector, nullptr);
    ASSERT_EQ(NextMove(*scanner), ScanStatus::Moved);
    // Stop the detections by showing nothing; the next detection never comes.
    cameras->SetFrame("/dev/video0", BlackFrame());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (detector->GetStatus() != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Status 2 means that the worker has handled the black picture and found no probe in it.
    ASSERT_EQ(detector->GetStatus(), 2);
    // A detection made before the picture went black may still be unreported. This call takes it,
    // whatever the result, so that the next one has nothing left to report.
    scanner->NextScanPosition();
    EXPECT_EQ(scanner->NextScanPosition(), ScanStatus::NoNewPosition);
}

TEST_F(LiveTrackingTest, StillProbeMovesOncePerFrame)
{
    cv::Mat frame = BlackFrame();
    cv::circle(frame, {960, 540}, 20, cv::Scalar(0, 0, 255), cv::FILLED);
    cameras->Add("/dev/video0", "Other Camera");
    // Push hands over a single frame, so the test decides when there is something new to detect.
    cameras->Push("/dev/video0", frame);
    auto scanner = TrackingTheAlternateProbe("/dev/video0");
    auto detector = scanner->GetDetector();
    ASSERT_NE(detector, nullptr);
    // The second round shows the same picture again: a new frame counts as a move even though the
    // probe has stayed where it was.
    for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
        if (frameNumber > 0)
            cameras->Push("/dev/video0", frame);
        ASSERT_EQ(NextMove(*scanner), ScanStatus::Moved) << "frame " << frameNumber;
        // While no new frame comes the probe has not moved, however often
        // the scan asks.
        const int grabs = cameras->Snapshot("/dev/video0").grabs;
        int moves = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waiting for twenty further grabs gives the capture loop time to go round without a new
        // frame, so a repeated detection of the old one would show up as a move.
        while (cameras->Snapshot("/dev/video0").grabs < grabs + 20 && std::chrono::steady_clock::now() < deadline) {
            moves += scanner->NextScanPosition() == ScanStatus::Moved ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(moves, 0) << "frame " << frameNumber;
    }
    scanner->Disconnect();
}

TEST_F(LiveTrackingTest, CellIdFollowsTheMarkerOfTheTrackedProbe)
{
    struct Case
    {
        int id;
        bool hasModel;
    };
    // Markers 3 and 13 are tracked like marker 0 but have no probe model, so the scanner moves and
    // still gives no cell id.
    for (const Case c : {Case{0, true}, Case{3, false}, Case{13, false}}) {
        cv::Mat frame = BlackFrame();
        // The tip distance does not matter here, since only the marker's id is checked.
        DrawMarkerProbe(frame, c.id, {300, 540}, 60, 0.0f);
        // A path of its own for each marker keeps the simulated cameras apart.
        const std::string name = "/dev/video" + std::to_string(c.id);
        cameras->Add(name, "Other Camera", frame);
        auto scanner = GetLiveTrackingScanner(name);
        scanner->Connect();
        scanner->SetMode(1);
        ASSERT_EQ(NextMove(*scanner), ScanStatus::Moved) << c.id;
        EXPECT_EQ(scanner->GetDetector()->GetMarkerId(), c.id);
        EXPECT_EQ(scanner->GetCellId().has_value(), c.hasModel) << c.id;
        if (c.hasModel)
            EXPECT_EQ(scanner->GetCellId()->key, LiveTracking::GetProbeModel(c.id));
        scanner->Disconnect();
    }
}

TEST(LiveTrackingHooks, RegistryKindOneGivesTheCamerasPositioner)
{
    // Held for the comparisons below, so that the registry has a living scanner to share. Neither
    // a camera nor Connect is needed for that.
    auto scanner = GetLiveTrackingScanner("/dev/video5");
    EXPECT_EQ(DeviceRegistry::GetScanner("/dev/video5", 1), scanner);
    EXPECT_EQ(DeviceRegistry::GetScanner("/dev/video5", 1), DeviceRegistry::GetScanner("/dev/video5", 1));
    EXPECT_EQ(DeviceRegistry::GetScanner("/dev/video5", 0), nullptr);
    const LiveTracking* old = scanner.get();
    scanner.reset();
    auto again = GetLiveTrackingScanner("/dev/video5");
    (void)old;
    EXPECT_EQ(again->GetCameraName(), "/dev/video5");
}

TEST(LiveTrackingWalk, NullScannerHoldsTheProbeInTheMiddleForEver)
{
    // With a live tracking state the null scanner reports a move on each call but stays at 0.5,
    // 0.5, in phase 0 and without a cell id. The many rounds show that the scan does not run out.
    NullScanner scanner;
    LiveTrackingParameters parameters;
    auto state = parameters.CreateState();
    scanner.RestoreState(state.get());
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(scanner.NextScanPosition(), ScanStatus::Moved);
        ASSERT_EQ(scanner.GetCurrentPosition(), (std::array<float, 3>{0.5f, 0.5f, 0.0f}));
        ASSERT_EQ(scanner.GetPhase(), 0);
        ASSERT_FALSE(scanner.GetCellId().has_value());
    }
}

} // namespace
} // namespace qel::test
