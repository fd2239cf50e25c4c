#include "RVL/Image/DecodingMemory.h"
#include "RVL/Image/Image.h"

#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/PhoneJpeg.h"
#include "support/Sanitizers.h"
#include "support/StreamingSender.h"
#include "support/TempDir.h"

#include "CraftedPictures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace qel {
namespace {

using namespace std::chrono_literals;

// What a child decodes, and with which side limit (0: the general one).
constexpr const char* kPictureVariable = "RVL_TEST_DECODED_PICTURE";
constexpr const char* kSideVariable = "RVL_TEST_DECODED_SIDE";

// The overlays' side, and the decoding memory it allows.
constexpr std::int32_t kSide = 16384;
constexpr std::int64_t kSideLimit = std::int64_t{6} * kSide * kSide + 16 * kSide;
// The child's own allocations around the decoder's (its log, its output),
// and the rounding of resident memory to pages.
constexpr std::int64_t kMargin = std::int64_t{4} << 20;

// The child's part: decodes the picture it is given and tells how much
// memory that took at its peak.
TEST(DecodingMemoryChild, DecodesThePictureItIsGiven)
{
    const char* path = std::getenv(kPictureVariable);
    if (path == nullptr)
        GTEST_SKIP() << "run by the tests below, in a process of its own";
    std::ifstream file(path, std::ios::binary);
    const std::string encoded{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto bytes = std::as_bytes(std::span(encoded.data(), encoded.size()));
    const int side = std::atoi(std::getenv(kSideVariable));
    test::LogCapture log;
    test::ResetPeakMemory();
    const std::uint64_t before = test::ResidentMemory();
    {
        const Image image = side == 0 ? Image::LoadFromMemory(bytes) : Image::LoadFromMemory(bytes, side);
        std::cout << "decoded " << image.GetWidth() << " x " << image.GetHeight() << "\n";
    }
    std::cout << "peak " << test::PeakMemory() - before << "\n" << log.Text() << std::endl;
}

struct Decoded
{
    std::string size;        // "W x H", "0 x 0" when refused
    std::int64_t peak = -1;  // the decoding's resident memory at its peak
    std::string output;
};

Decoded DecodeInChild(const std::string& encoded, std::int32_t side)
{
    test::TempDir folder;
    const std::string path = folder / "picture";
    std::ofstream(path, std::ios::binary) << encoded;
    test::ScopedEnv picture(kPictureVariable, path);
    test::ScopedEnv limit(kSideVariable, std::to_string(side));
    const test::ChildResult child = test::RunChild(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=DecodingMemoryChild.*"}, 300s);
    Decoded decoded;
    decoded.output = child.output;
    EXPECT_FALSE(child.timedOut);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
    const auto field = [&](std::string_view name) {
        const std::size_t at = child.output.find(std::string(name) + " ");
        if (at == std::string::npos)
            return std::string();
        const std::size_t start = at + name.size() + 1;
        return child.output.substr(start, child.output.find('\n', start) - start);
    };
    decoded.size = field("decoded");
    if (const std::string peak = field("peak"); !peak.empty())
        decoded.peak = std::stoll(peak);
    return decoded;
}

// Pictures of a few bytes to a few megabytes that the decoder would have
// turned into gigabytes: each is refused, and the child that tried never
// holds more than the limit it was given.
TEST(DecodingMemory, PicturesThatWouldCostGigabytesAreRefusedWithinTheLimit)
{
    if (RVL_TEST_SANITIZED)
        GTEST_SKIP() << "a sanitizer's shadow memory makes resident memory meaningless";
    const std::string sideLimit = fmt::format("exceeds the limit of {} bytes of decoding memory", kSideLimit);
    struct Case
    {
        const char* what;
        std::string encoded;
        std::int32_t side;
        std::int64_t limit;
        std::string refusal;
    };
    const Case cases[] = {
        {"bmp stored top-down, 16384 x -43000", test::BmpHeader(16384, -43000), kSide, kSideLimit,
         "picture size 16384 x 43000 with 3 channels exceeds the limit of 16384 pixels a side"},
        {"png of 16 x 16 whose stream inflates to 1 GiB",
         test::PngPicture(test::PngHeader(16, 16, '\0'), test::ZeroStream(std::uint64_t{1} << 30)), 0,
         Image::kMaxDecodedBytes, "picture data inflates to more than the 272 bytes its 16 x 16 pixels need"},
        {"progressive jpeg at the side limit", test::FlatJpeg(kSide, kSide, {{1, 1}, {1, 1}, {1, 1}}, true), kSide,
         kSideLimit, sideLimit},
        {"four-component jpeg at the side limit", test::FlatJpeg(kSide, kSide, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}),
         kSide, kSideLimit, sideLimit},
        {"16-bit grey png with alpha at the side limit",
         test::PngPicture(test::PngHeader(kSide, kSide, '\x04', 16),
                          test::ZeroStream(std::uint64_t{kSide} * (1 + kSide * 4))),
         kSide, kSideLimit, sideLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded decoded = DecodeInChild(c.encoded, c.side);
        EXPECT_EQ(decoded.size, "0 x 0");
        EXPECT_NE(decoded.output.find("Failed to load image: "), std::string::npos) << decoded.output;
        EXPECT_NE(decoded.output.find(c.refusal), std::string::npos) << decoded.output;
        EXPECT_GE(decoded.peak, 0) << decoded.output;
        EXPECT_LT(decoded.peak, c.limit + kMargin);
    }
}

// The estimate each refusal rests on holds against the decoder itself: for
// every format and coding whose decoding costs more than its result, a
// picture of a few megapixels decodes within what was worked out for it.
TEST(DecodingMemory, EveryCodingDecodesWithinItsEstimate)
{
    if (RVL_TEST_SANITIZED)
        GTEST_SKIP() << "a sanitizer's shadow memory makes resident memory meaningless";
    constexpr std::uint32_t w = 3000;
    constexpr std::uint32_t h = 2000;
    const std::string palette = test::PngChunk("PLTE", std::string(768, '\x40'));
    const std::string opaque = test::PngChunk("tRNS", std::string(256, '\xff'));
    struct Case
    {
        const char* what;
        std::string encoded;
        std::int32_t channels; // as the decoder announces them
    };
    const Case cases[] = {
        {"progressive jpeg", test::FlatJpeg(w, h, {{1, 1}, {1, 1}, {1, 1}}, true), 3},
        {"progressive four-component jpeg", test::FlatJpeg(w, h, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, true), 3},
        {"phone jpeg", test::PhoneJpeg(w, h), 3},
        {"interlaced 16-bit png with alpha",
         test::PngPicture(test::PngHeader(w, h, '\x06', 16, true), test::ZeroStream(48003750)), 4},
        {"palette png with transparency",
         test::PngPicture(test::PngHeader(w, h, '\x03'), test::ZeroStream(std::uint64_t{w + 1} * h), palette + opaque),
         4},
        {"gif", test::RunsGif(w, h), 4},
        {"hdr", test::RunsHdr(w, h), 3},
        {"pic", test::RunsPic(w, h), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t estimate = EstimateDecodingBytes(
            std::span(reinterpret_cast<const std::uint8_t*>(c.encoded.data()), c.encoded.size()), w, h, c.channels);
        const Decoded decoded = DecodeInChild(c.encoded, kSide);
        EXPECT_EQ(decoded.size, fmt::format("{} x {}", w, h)) << decoded.output;
        EXPECT_GE(decoded.peak, 0) << decoded.output;
        EXPECT_LE(decoded.peak, estimate + kMargin) << "estimated " << estimate;
        std::cout << c.what << ": " << decoded.peak << " bytes at the peak, " << estimate << " estimated\n";
    }
}

} // namespace
} // namespace qel
