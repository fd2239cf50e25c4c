/*
 * Sends one synthetic picture through a JPEG encoder and back through the image loader, once for
 * every coding in a table. A case is a default coding altered by a small lambda; the picture is
 * encoded in memory, decoded by Image::LoadFromMemory and compared with its source samples.
 * Four-channel ink sources are first reduced to the three channels the loader should return.
 * Image::ReadSize must then report the same size from the same bytes.
 */
#include "RVL/Image/Image.h"

#include "support/LogCapture.h"
#include "support/WrittenPictures.h"

#include "PictureSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::Blend;
using test::LargestDifference;
using test::Ramps;

// The span borrows the string's buffer, so the string must outlive it unchanged.
std::span<const std::byte> JpegBytes(const std::string& data)
{
    return std::as_bytes(std::span(data.data(), data.size()));
}

// Every coding of JPEG a camera, an editor or a scanner writes decodes to its
// size, its channels and, within a few levels, its pixels.
TEST(JpegDecoder, EveryJpegCodingDecodesToItsPixels)
{
    // Not whole blocks either way, so edges of partial units are decoded too.
    constexpr int w = 37;
    // With 2x2 sampling a unit spans 16 by 16 pixels, so 37 by 29 takes 3 by 2 units, with 5 real
    // columns in the last column of units and 13 real rows in the last row.
    constexpr int h = 29;
    struct Case
    {
        const char* what;
        test::JpegCoding coding;
        // Channels after decoding, not in the file: the CMYK and YCCK cases store 4 and expect 3.
        int channels;
    };
    const auto coding = [](auto change) {
        test::JpegCoding c;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"baseline 4:4:4", coding([](auto&) {}), 3},
        {"baseline 4:2:2", coding([](auto& c) { c.sampling = {2, 1}; }), 3},
        {"baseline 4:2:0", coding([](auto& c) { c.sampling = {2, 2}; }), 3},
        {"grey", coding([](auto& c) { c.given = c.stored = JCS_GRAYSCALE; }), 1},
        {"colour stored as RGB", coding([](auto& c) { c.stored = JCS_RGB; }), 3},
        {"CMYK", coding([](auto& c) { c.given = c.stored = JCS_CMYK; }), 3},
        {"YCCK", coding([](auto& c) { c.given = JCS_CMYK, c.stored = JCS_YCCK; }), 3},
        {"progressive 4:2:0", coding([](auto& c) { c.sampling = {2, 2}, c.progressive = true; }), 3},
        {"progressive grey", coding([](auto& c) { c.given = c.stored = JCS_GRAYSCALE, c.progressive = true; }), 1},
        {"restart marker after every unit", coding([](auto& c) { c.sampling = {2, 2}, c.restartInterval = 1; }),
         3},
        {"progressive with restart markers",
         coding([](auto& c) { c.progressive = true, c.restartInterval = 3; }), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int given = c.coding.given == JCS_GRAYSCALE ? 1 : c.coding.given == JCS_CMYK ? 4 : 3;
        const std::vector<std::uint8_t> source = Ramps(w, h, given);
        const std::string jpeg = test::WriteJpeg(source.data(), w, h, c.coding);
        // Ink stored as Adobe's programs do (the library marks it so),
        // inverted: 255 is no ink.
        std::vector<std::uint8_t> expected = source;
        // The first three samples of a pixel are each combined with the fourth, so 37 * 29 * 4 =
        // 4292 samples become 3219.
        if (given == 4) {
            expected.clear();
            for (std::size_t i = 0; i < source.size(); i += 4)
                for (int k = 0; k < 3; ++k)
                    expected.push_back(Blend(source[i + k], source[i + 3]));
        }
        test::LogCapture log;
        const Image image = Image::LoadFromMemory(JpegBytes(jpeg));
        ASSERT_NE(image.GetData(), nullptr) << log.Text();
        EXPECT_EQ(image.GetWidth(), w);
        EXPECT_EQ(image.GetHeight(), h);
        // Fatal, since with another channel count the samples would no longer line up in the
        // comparison below.
        ASSERT_EQ(image.GetChannels(), c.channels);
        EXPECT_LE(LargestDifference(image.GetData(), expected.data(), expected.size()), 5);
        EXPECT_EQ(log.Text(), "");
        const auto size = Image::ReadSize(JpegBytes(jpeg));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, w);
        EXPECT_EQ(size->height, h);
    }
}

} // namespace
} // namespace qel
