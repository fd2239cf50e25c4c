/*
 * Checks that the marker dictionary is the AprilTag 16h5 family with the pattern of marker 15
 * replaced, and that drawn markers are found again under their own ids. Patterns are compared with
 * the table OpenCV supplies, and detection runs on markers rendered onto a white page.
 */
#include "RVL/Device/Camera/MarkerDictionary.h"

#include "RVL/Base/Error.h"
#include "RVL/Image/Image.h"

#include <gtest/gtest.h>

#include <opencv2/aruco.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace qel {
namespace {

std::array<std::uint8_t, 8> FamilyBytes(int id)
{
    const auto family = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_APRILTAG_16h5);
    std::array<std::uint8_t, 8> bytes{};
    // A 4x4 marker takes two bytes, and OpenCV stores it in all four rotations, so eight bytes are
    // the whole row.
    std::memcpy(bytes.data(), family->bytesList.ptr(id), bytes.size());
    return bytes;
}

// A marker on a white page, with a quiet zone around it as on the probe.
cv::Mat MarkerOnPage(int id, int side)
{
    // The page is twice the marker's side, which leaves half a side of white all round: a 120
    // pixel marker covers 60 to 180.
    const Image marker = MarkerDictionary::Get().Render(id, side);
    cv::Mat page(side * 2, side * 2, CV_8UC1, cv::Scalar(255));
    // The rendered image has one byte per pixel and no padding between rows, so row n starts at n
    // * side.
    for (int row = 0; row < side; ++row)
        std::memcpy(page.ptr(side / 2 + row) + side / 2, marker.GetData() + row * side, side);
    return page;
}

TEST(MarkerDictionary, ProbeMarkerRowHoldsItsOwnPatternAndTheOthersAreTheFamilys)
{
    const MarkerDictionary& dictionary = MarkerDictionary::Get();
    EXPECT_EQ(dictionary.GetMarkerCount(), 30);
    const std::array<std::uint8_t, 8> expected{0x8F, 0x50, 0x64, 0x6C, 0x0A, 0xF1, 0x36, 0x26};
    EXPECT_EQ(dictionary.GetMarkerBytes(15), expected);
    // The two ends of the table and both neighbours of marker 15.
    for (int id : {0, 14, 16, 29})
        EXPECT_EQ(dictionary.GetMarkerBytes(id), FamilyBytes(id)) << id;
    // The family's own table, shared by every user in the process, is left
    // as it was.
    EXPECT_NE(FamilyBytes(15), expected);
}

TEST(MarkerDictionary, RenderedProbeMarkerIsDetectedWithItsIdInGreyAndColourFrames)
{
    const cv::Mat grey = MarkerOnPage(MarkerDictionary::kProbeMarker, 120);
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    for (const cv::Mat* frame : std::initializer_list<const cv::Mat*>{&grey, &colour})
    {
        const auto found = MarkerDictionary::Get().Detect(*frame);
        // Stops here if nothing was found, as the lines below index the first result.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].id, 15);
        // The corners lie on the marker's outline, 60 to 180 pixels.
        for (const auto& corner : found[0].corners)
            for (float v : corner)
                EXPECT_NEAR(std::min(std::abs(v - 60.0f), std::abs(v - 180.0f)), 0.0f, 2.0f);
    }
}

TEST(MarkerDictionary, ProbeMarkerIsNotTakenForAnotherAndOthersStayDetectable)
{
    for (int id : {0, 7, 29})
    {
        const auto found = MarkerDictionary::Get().Detect(MarkerOnPage(id, 96));
        ASSERT_EQ(found.size(), 1u) << id;
        EXPECT_EQ(found[0].id, id);
    }
}

TEST(MarkerDictionary, BadRequestsAreRefusedWithError)
{
    const MarkerDictionary& dictionary = MarkerDictionary::Get();
    // Ids run from 0 to 29, so 30 is the first one past the end.
    EXPECT_THROW(dictionary.GetMarkerBytes(30), Error);
    EXPECT_THROW(dictionary.GetMarkerBytes(-1), Error);
    // With its border a 4x4 marker is six cells wide, and five pixels cannot hold them.
    EXPECT_THROW(dictionary.Render(15, 5), Error);
    EXPECT_THROW(dictionary.Detect(cv::Mat(10, 10, CV_32FC1, cv::Scalar(0))), Error);
    // An empty picture is not an error, unlike the floating point one above: it simply contains no
    // markers.
    EXPECT_TRUE(dictionary.Detect(cv::Mat()).empty());
}

} // namespace
} // namespace qel
