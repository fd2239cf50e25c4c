#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Graphics/SpatialGraph/SpatialCameraView.h"
#include "ProbePictures.h"
#include "SyntheticCamera.h"

namespace qel::test {
namespace {

using Detector = CameraProbeDetector;

std::unique_ptr<Detector> HandDriven()
{
    return std::make_unique<Detector>(nullptr, Detector::WithoutWorker{});
}

struct TipCase
{
    int id;
    float distance;
};

class ProbeTip : public ::testing::TestWithParam<TipCase>
{
};

TEST_P(ProbeTip, CalibratesThenTracksTheTipWithinTwoPixels)
{
    const auto [id, distance] = GetParam();
    cv::Mat frame = BlackFrame();
    const auto tip = DrawMarkerProbe(frame, id, {300, 540}, 60, distance);
    auto detector = HandDriven();

    detector->RunPass(frame);
    ASSERT_TRUE(detector->IsCalibrated());
    float x = 0.0f;
    float y = 0.0f;
    EXPECT_FALSE(detector->GetProbePosition(x, y)) << "calibration alone reports no tip";

    detector->RunPass(frame);
    ASSERT_EQ(detector->GetStatus(), 0);
    ASSERT_TRUE(detector->GetProbePosition(x, y));
    EXPECT_NEAR(x * 1920.0f, tip[0], 2.0f);
    EXPECT_NEAR(y * 1080.0f, tip[1], 2.0f);
    EXPECT_EQ(detector->GetMarkerId(), id);
    EXPECT_EQ(detector->GetPublishedDetection().kind, id);
    EXPECT_NE(detector->GetLastDetection(), 0);

    // Tracking goes on frame after frame, each a new detection.
    const auto first = detector->GetLastDetection();
    detector->RunPass(frame);
    EXPECT_EQ(detector->GetStatus(), 0);
    EXPECT_GT(detector->GetLastDetection(), first);
}

// Ids 3, 7, 8 and 9 have their tip at the red ring.
INSTANTIATE_TEST_SUITE_P(Markers, ProbeTip,
                         ::testing::Values(TipCase{0, 7.1f}, TipCase{10, 6.2f}, TipCase{3, 0.0f}, TipCase{7, 0.0f},
                                           TipCase{8, 0.0f}, TipCase{9, 0.0f}),
                         [](const auto& info) { return "Id" + std::to_string(info.param.id); });

TEST(ProbeDetector, TipDistanceIsNotTakenFromBeyondTheTable)
{
    float distance = -1.0f;
    EXPECT_TRUE(Detector::GetTipDistance(17, distance));
    EXPECT_EQ(distance, 6.2f);
    EXPECT_FALSE(Detector::GetTipDistance(18, distance));
    EXPECT_FALSE(Detector::GetTipDistance(250, distance));
    EXPECT_TRUE(Detector::GetTipDistance(-1, distance));
    EXPECT_EQ(distance, 0.0f);
}

TEST(ProbeDetector, NoMarkerMeansNothingFound)
{
    auto detector = HandDriven();
    detector->RunPass(BlackFrame());
    EXPECT_EQ(detector->GetStatus(), 2);
    EXPECT_FALSE(detector->IsCalibrated());
}

TEST(ProbeDetector, FortyOneBlobsLoseTheProbeAndForceRecalibration)
{
    cv::Mat frame = BlackFrame();
    DrawMarkerProbe(frame, 0, {300, 540}, 60, 7.1f);
    auto detector = HandDriven();
    detector->RunPass(frame);
    ASSERT_TRUE(detector->IsCalibrated());

    // 42 small green blobs in the tracking window around the second ring.
    cv::Mat cluttered = frame.clone();
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 7; ++column)
            cv::circle(cluttered, {300 + 30 + column * 40, 540 - 190 + row * 30 + (row >= 3 ? 200 : 0)}, 8,
                       cv::Scalar(0, 255, 0), cv::FILLED);
    detector->RunPass(cluttered);
    EXPECT_EQ(detector->GetStatus(), 1);
    EXPECT_FALSE(detector->IsCalibrated());
    float x = 0.0f;
    float y = 0.0f;
    EXPECT_FALSE(detector->GetProbePosition(x, y));

    // The clean picture calibrates again and tracks again.
    detector->RunPass(frame);
    EXPECT_TRUE(detector->IsCalibrated());
    detector->RunPass(frame);
    EXPECT_EQ(detector->GetStatus(), 0);
}

TEST(ProbeDetector, RingsOfOneColourOnlyAreNotTheProbe)
{
    cv::Mat frame = BlackFrame();
    DrawMarkerProbe(frame, 0, {300, 540}, 60, 7.1f);
    auto detector = HandDriven();
    detector->RunPass(frame);
    ASSERT_TRUE(detector->IsCalibrated());
    cv::Mat redOnly = BlackFrame();
    cv::circle(redOnly, {372, 540}, 20, cv::Scalar(0, 0, 255), cv::FILLED);
    cv::circle(redOnly, {450, 540}, 20, cv::Scalar(0, 0, 255), cv::FILLED);
    detector->RunPass(redOnly);
    EXPECT_EQ(detector->GetStatus(), 1);
}

// A red disc of the given radius with its bottom cut so that `fill` of the
// enclosing circle is covered.
cv::Mat RedBlob(cv::Point centre, int radius, double fill)
{
    cv::Mat frame = BlackFrame();
    cv::circle(frame, centre, radius, cv::Scalar(0, 0, 255), cv::FILLED);
    if (fill < 1.0) {
        // Keep the widest chord so the enclosing circle stays the disc's.
        int cut = radius;
        for (; cut > 0; --cut) {
            cv::Mat trial = frame.clone();
            cv::rectangle(trial, {centre.x - radius - 2, centre.y + cut}, {centre.x + radius + 2, centre.y + radius + 2},
                          cv::Scalar(0, 0, 0), cv::FILLED);
            cv::Mat grey;
            cv::cvtColor(trial, grey, cv::COLOR_BGR2GRAY);
            if (cv::countNonZero(grey) <= fill * M_PI * radius * radius) {
                frame = trial;
                break;
            }
        }
    }
    return frame;
}

TEST(ProbeDetector, RedBlobMustBeLargerThanTenPixelsAndFilled)
{
    auto detector = HandDriven();
    detector->SetAlternateProbe(true);

    // A drawn disc of radius 9 is enclosed by a circle just under 9 px after
    // the clean-up; radius 12 cut to 0.72 stays above both limits.
    detector->RunPass(RedBlob({500, 400}, 9, 1.0));
    EXPECT_EQ(detector->GetStatus(), 2);

    detector->RunPass(RedBlob({500, 400}, 12, 0.72));
    ASSERT_EQ(detector->GetStatus(), 0);
    float x = 0.0f;
    float y = 0.0f;
    ASSERT_TRUE(detector->GetProbePosition(x, y));
    EXPECT_EQ(detector->GetPublishedDetection().kind, 1);
    EXPECT_NEAR(x * 1920.0f, 500.0f, 2.0f);

    // A disc cut just below its centre fills too little of its enclosing
    // circle.
    detector->RunPass(RedBlob({500, 400}, 30, 0.55));
    EXPECT_EQ(detector->GetStatus(), 2);
}

TEST(ProbeDetector, RedTipProbeCarriesNoMarker)
{
    cv::Mat rings = BlackFrame();
    DrawMarkerProbe(rings, 0, {300, 540}, 60, 7.1f);
    auto detector = HandDriven();
    detector->RunPass(rings);
    detector->RunPass(rings);
    ASSERT_EQ(detector->GetMarkerId(), 0);

    // Handing over to the red-tip probe drops the ring probe's marker.
    detector->SetAlternateProbe(true);
    detector->RunPass(RedBlob({500, 400}, 20, 1.0));
    ASSERT_EQ(detector->GetStatus(), 0);
    EXPECT_EQ(detector->GetMarkerId(), -1);
}

// Waits (generously) until the detector's last detection is no longer
// `previous`.
Detector::Clock::rep NextDetection(const Detector& detector, Detector::Clock::rep previous)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (detector.GetLastDetection() == previous && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return detector.GetLastDetection();
}

TEST(ProbeDetector, OneDetectionPerFrame)
{
    SyntheticCameraFixture fixture;
    cv::Mat frame = BlackFrame();
    DrawMarkerProbe(frame, 0, {300, 540}, 60, 7.1f);
    fixture.cameras->Add("/dev/video0", "Other Camera");
    fixture.cameras->Push("/dev/video0", frame);
    auto detector = Detector::Get("/dev/video0");
    ASSERT_NE(detector, nullptr);

    // The first frame is calibrated on and tracked: one detection, stamped
    // with that frame.
    const auto first = NextDetection(*detector, 0);
    ASSERT_NE(first, 0);
    EXPECT_EQ(first, detector->GetCamera()->GetFrameTime());

    // The camera asks for thirty more frames that do not come; the worker
    // has the same picture all that while and finds nothing new in it.
    const int grabs = fixture.cameras->Snapshot("/dev/video0").grabs;
    ASSERT_TRUE(fixture.cameras->WaitForGrabs("/dev/video0", grabs + 30));
    EXPECT_EQ(detector->GetLastDetection(), first);
    EXPECT_EQ(detector->GetStatus(), 0);

    // A new frame of the same still probe is one more detection.
    fixture.cameras->Push("/dev/video0", frame);
    const auto second = NextDetection(*detector, first);
    EXPECT_NE(second, first);
    EXPECT_EQ(second, detector->GetCamera()->GetFrameTime());
    const int later = fixture.cameras->Snapshot("/dev/video0").grabs;
    ASSERT_TRUE(fixture.cameras->WaitForGrabs("/dev/video0", later + 10));
    EXPECT_EQ(detector->GetLastDetection(), second);
}

TEST(ProbeDetector, NoPassBeforeTheFirstFrame)
{
    SyntheticCameraFixture fixture;
    fixture.cameras->Add("/dev/video0", "Other Camera");
    auto detector = Detector::Get("/dev/video0");
    ASSERT_NE(detector, nullptr);
    ASSERT_TRUE(fixture.cameras->WaitForGrabs("/dev/video0", 5));
    EXPECT_EQ(detector->GetStatus(), -1);
    float x = 0.0f;
    float y = 0.0f;
    EXPECT_FALSE(detector->GetProbePosition(x, y));
}

TEST(ProbeDetector, GetSharesWhileHeldAndStartsAnewAfterRelease)
{
    SyntheticCameraFixture fixture;
    fixture.cameras->Add("/dev/video0", "Other Camera");
    EXPECT_EQ(Detector::Get("/dev/video9"), nullptr);
    auto first = Detector::Get("/dev/video0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Detector::Get("/dev/video0"), first);
    EXPECT_EQ(first->GetCamera(), Camera::GetIfOpen("/dev/video0"));
    const Detector* old = first.get();
    first.reset();
    EXPECT_EQ(Camera::GetIfOpen("/dev/video0"), nullptr) << "the camera goes with its detector";
    auto second = Detector::Get("/dev/video0");
    ASSERT_NE(second, nullptr);
    (void)old;
    EXPECT_EQ(second->GetStatus(), -1);
}

TEST(ProbeDetector, SpatialMapReachesTheSharedDetectorOfANamedCameraOnly)
{
    SyntheticCameraFixture fixture;
    fixture.cameras->Add("/dev/video0", "Other Camera");
    EXPECT_EQ(GetSpatialCameraView("/dev/video9"), nullptr);
    auto view = GetSpatialCameraView("/dev/video0");
    ASSERT_NE(view, nullptr);
    // The map keeps its picture only while the same camera compares equal.
    EXPECT_EQ(GetSpatialCameraView("/dev/video0"), view);
    // The view holds the camera's one detector, and with it the camera.
    auto detector = Detector::Get("/dev/video0");
    ASSERT_NE(detector, nullptr);
    EXPECT_EQ(detector->GetCamera(), Camera::GetIfOpen("/dev/video0"));
    detector.reset();
    view.reset();
    EXPECT_EQ(Camera::GetIfOpen("/dev/video0"), nullptr);
    // Once let go, the camera name starts afresh.
    auto again = GetSpatialCameraView("/dev/video0");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetSpatialCameraView("/dev/video0"), again);
}

TEST(ProbeDetector, WorkerTracksTheProbeInLiveFrames)
{
    SyntheticCameraFixture fixture;
    cv::Mat frame = BlackFrame();
    const auto tip = DrawMarkerProbe(frame, 0, {300, 540}, 60, 7.1f);
    fixture.cameras->Add("/dev/video0", "Other Camera", frame);
    auto detector = Detector::Get("/dev/video0");
    ASSERT_NE(detector, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    float x = 0.0f;
    float y = 0.0f;
    while (!detector->GetProbePosition(x, y) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(detector->GetProbePosition(x, y));
    EXPECT_NEAR(x * 1920.0f, tip[0], 2.0f);
}

} // namespace
} // namespace qel::test
