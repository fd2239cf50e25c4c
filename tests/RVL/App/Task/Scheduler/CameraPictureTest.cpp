#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "RVL/App/Task/Scheduler/CameraPicture.h"

namespace qel {
namespace {

// OpenCV's worker pool is not instrumented for the thread sanitizer, which
// then reports its internals; one picture needs no pool.
const bool sequentialOpenCv = [] {
    cv::setNumThreads(0);
    return true;
}();

TEST(CameraPictureTest, LargeFramesShrinkToAboutVgaInRedGreenBlue)
{
    struct Case
    {
        int rows, cols, wantRows, wantCols;
    };
    for (const auto& c : {Case{960, 1280, 480, 640}, Case{480, 640, 480, 640}, Case{100, 200, 100, 200},
                          Case{1080, 1920, 416, 739}})
    {
        cv::Mat frame(c.rows, c.cols, CV_8UC3, cv::Scalar(10, 20, 30)); // blue, green, red
        const auto picture = MakeCameraPicture(frame);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->GetHeight(), c.wantRows) << c.rows << "x" << c.cols;
        EXPECT_EQ(picture->GetWidth(), c.wantCols) << c.rows << "x" << c.cols;
        EXPECT_EQ(picture->GetChannels(), 3);
        EXPECT_EQ(picture->GetSampleType(), Image::kUnsigned8);
        const auto* first = picture->GetData();
        EXPECT_EQ(first[0], 30);
        EXPECT_EQ(first[1], 20);
        EXPECT_EQ(first[2], 10);
    }
}

TEST(CameraPictureTest, AreaInterpolationAveragesTheShrunkPixels)
{
    // Alternate black and white columns: every shrunk pixel is a mean grey.
    cv::Mat frame(1200, 1600, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int col = 0; col < frame.cols; col += 2)
        frame.col(col).setTo(cv::Scalar(200, 200, 200));
    const auto picture = MakeCameraPicture(frame);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->GetWidth(), 640);
    const auto* pixels = picture->GetData();
    const auto middle = (static_cast<std::size_t>(picture->GetHeight() / 2) * 640 + 320) * 3;
    EXPECT_NEAR(pixels[middle], 100, 20);
}

TEST(CameraPictureTest, EmptyOrUnsupportedFramesGiveNoPicture)
{
    EXPECT_FALSE(MakeCameraPicture(cv::Mat()));
    EXPECT_FALSE(MakeCameraPicture(cv::Mat(4, 4, CV_32FC3)));
}

} // namespace
} // namespace qel
