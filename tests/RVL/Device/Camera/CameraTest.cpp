/*
 * Checks how cameras are opened, shared and set up, and how their frames reach callers, using
 * simulated devices in place of real hardware. A test adds a device by path, takes the camera for
 * it and reads back what the device recorded. Grabbing runs on a thread of its own, so tests wait
 * for a number of grabs or for a frame time before they assert. The last test covers the plain
 * conversion of settings into V4L2 units and needs no device.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/FrameSource.h"
#include "RVL/Image/Image.h"
#include "SyntheticCamera.h"

namespace qel::test {
namespace {

class CameraTest : public ::testing::Test, public SyntheticCameraFixture
{
};

// OpenCV takes rows before columns, hence height ahead of width; the colour is in blue, green, red
// order.
cv::Mat Solid(int width, int height, cv::Scalar bgr)
{
    return cv::Mat(height, width, CV_8UC3, bgr);
}

// Frames arrive on the capture thread: wait until one is seen.
bool WaitForFrame(const Camera& camera)
{
    // A frame time of zero means that no frame has come yet. The deadline only bounds a failing
    // run, which then returns false instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (camera.GetFrameTime() == 0)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::yield();
    return true;
}

TEST_F(CameraTest, GetSharesTheCameraWhileHeldAndOpensItAnewAfterRelease)
{
    cameras->Add("/dev/v4l/by-id/usb-cam", "Desk Camera");
    auto first = Camera::Get("/dev/v4l/by-id/usb-cam");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "Desk Camera");
    EXPECT_EQ(Camera::Get("/dev/v4l/by-id/usb-cam"), first);
    // A grab shows that the device was really opened, so this first holder counts towards the two
    // opens checked at the end.
    ASSERT_TRUE(cameras->WaitForGrabs("/dev/v4l/by-id/usb-cam", 1));
    // The pointer compared above was a temporary, so this drops the last owner and the camera
    // closes.
    first.reset();
    EXPECT_EQ(Camera::GetIfOpen("/dev/v4l/by-id/usb-cam"), nullptr);

    auto second = Camera::Get("/dev/v4l/by-id/usb-cam");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(cameras->WaitForGrabs("/dev/v4l/by-id/usb-cam", 2));
    second.reset();
    EXPECT_EQ(cameras->Snapshot("/dev/v4l/by-id/usb-cam").opens, 2);
}

TEST_F(CameraTest, UnknownNameGivesNoCamera)
{
    cameras->Add("/dev/video0", "Desk Camera");
    EXPECT_EQ(Camera::Get("/dev/video7"), nullptr);
    const auto names = Camera::GetCameraNames();
    ASSERT_EQ(names.size(), 1u);
    // The pair holds the display name first and the path second, the reverse of the order given to
    // Add.
    EXPECT_EQ(names[0], (std::pair<std::string, std::string>{"Desk Camera", "/dev/video0"}));
}

TEST_F(CameraTest, KnownModelsGetTheFullPropertySetOthersOnlyTheFrameRate)
{
    cameras->Add("/dev/video0", "HD USB Camera");
    cameras->Add("/dev/video1", "Other Camera");
    {
        // Both cameras are let go at the end of this block, after at least one grab each, so the
        // property lists are complete when read.
        auto known = Camera::Get("/dev/video0");
        auto other = Camera::Get("/dev/video1");
        ASSERT_TRUE(cameras->WaitForGrabs("/dev/video0", 1));
        ASSERT_TRUE(cameras->WaitForGrabs("/dev/video1", 1));
    }
    // Comparing vectors checks the order in which the properties were set as well as their values.
    const std::vector<std::pair<int, double>> full{{3, 1920}, {4, 1080}, {38, 2}, {5, 60}, {21, 0.25}, {15, -5.0}, {44, 1}};
    EXPECT_EQ(cameras->Snapshot("/dev/video0").properties, full);
    const std::vector<std::pair<int, double>> rate{{5, 60}};
    EXPECT_EQ(cameras->Snapshot("/dev/video1").properties, rate);
}

TEST_F(CameraTest, ExposureGoesToTheDevice)
{
    cameras->Add("/dev/video0", "Other Camera");
    auto camera = Camera::Get("/dev/video0");
    ASSERT_TRUE(cameras->WaitForGrabs("/dev/video0", 1));
    camera->SetExposure(-7.0f);
    EXPECT_EQ(camera->GetExposure(), -7.0f);
    // The setting is read back without waiting, so it must have reached the device by the time
    // SetExposure returns.
    EXPECT_EQ(cameras->Snapshot("/dev/video0").properties.back(), (std::pair<int, double>{15, -7.0}));
}

TEST_F(CameraTest, ImageIsNullBeforeTheFirstFrameThenAnRgbCopy)
{
    cameras->Add("/dev/video0", "Other Camera");
    auto camera = Camera::Get("/dev/video0");
    // The device was added without a picture: grabs are tried but bring nothing, so the frame time
    // stays zero.
    ASSERT_TRUE(cameras->WaitForGrabs("/dev/video0", 3));
    EXPECT_EQ(camera->GetImage(), nullptr);
    EXPECT_EQ(camera->GetFrameTime(), 0);
    cv::Mat frame;
    EXPECT_FALSE(camera->CopyFrame(frame));

    cameras->SetFrame("/dev/video0", Solid(64, 48, cv::Scalar(10, 20, 30)));
    ASSERT_TRUE(WaitForFrame(*camera));
    auto image = camera->GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 64);
    EXPECT_EQ(image->GetHeight(), 48);
    ASSERT_EQ(image->GetChannels(), 3);
    // The blue, green, red pixel 10, 20, 30 must come out as 30, 20, 10.
    EXPECT_EQ(image->GetData()[0], 30);
    EXPECT_EQ(image->GetData()[1], 20);
    EXPECT_EQ(image->GetData()[2], 10);
    EXPECT_EQ(camera->GetFrameSize(), (std::array<float, 2>{64.0f, 48.0f}));
}

TEST_F(CameraTest, LatestFrameComesFromTheHeldCameraOnly)
{
    cameras->Add("/dev/video0", "Other Camera", Solid(32, 24, cv::Scalar(1, 2, 3)));
    cv::Mat frame;
    EXPECT_FALSE(Camera::CopyLatestFrame("/dev/video0", frame)) << "nobody holds it: not opened";
    // Asking for the latest frame must not open the device as a side effect.
    EXPECT_EQ(cameras->Snapshot("/dev/video0").opens, 0);
    auto camera = Camera::Get("/dev/video0");
    ASSERT_TRUE(WaitForFrame(*camera));
    ASSERT_TRUE(Camera::CopyLatestFrame("/dev/video0", frame));
    EXPECT_EQ(frame.cols, 32);
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    EXPECT_FALSE(Camera::CopyLatestFrame("/dev/unknown", frame));
}

TEST(CameraV4L2, SettingsTurnIntoV4L2Units)
{
    // log2 seconds to 100 microsecond units; 0.25 is manual exposure.
    EXPECT_EQ(ToV4L2PropertyValue(15, -5.0), 313.0);
    // 2^-7 s is 7812.5 microseconds, or 78.125 units, which rounds to 78. In the same way 2^-5 s
    // is 312.5 units and rounds up to 313.
    EXPECT_EQ(ToV4L2PropertyValue(15, -7.0), 78.0);
    // 2^-20 s is about 0.01 units and would round to zero; the result is held at one unit at
    // least.
    EXPECT_EQ(ToV4L2PropertyValue(15, -20.0), 1.0);
    EXPECT_EQ(ToV4L2PropertyValue(21, 0.25), 1.0);
    EXPECT_EQ(ToV4L2PropertyValue(21, 0.75), 3.0);
    // The frame rate has no unit to convert and passes through unchanged.
    EXPECT_EQ(ToV4L2PropertyValue(5, 60.0), 60.0);
}

} // namespace
} // namespace qel::test
