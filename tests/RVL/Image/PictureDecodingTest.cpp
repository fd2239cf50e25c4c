#include "RVL/Image/Image.h"
#include "RVL/Image/PictureDecoding.h"

#include "support/ChildProcess.h"
#include "support/CraftedPictures.h"
#include "support/LogCapture.h"
#include "support/PhoneJpeg.h"
#include "support/Sanitizers.h"
#include "support/StreamingSender.h"
#include "support/TempDir.h"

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
constexpr std::int64_t kSideLimit = std::int64_t{6} * kSide * kSide + (std::int64_t{16} << 20);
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

// Pictures of a few bytes to a few megabytes that a decoder could turn into
// gigabytes: each is refused, or decodes to the little it holds, and the
// child that read it never holds more than the bound given.
TEST(DecodingMemory, PicturesThatWouldCostGigabytesStayWithinTheLimit)
{
    if (RVL_TEST_SANITIZED)
        GTEST_SKIP() << "a sanitizer's shadow memory makes resident memory meaningless";
    const std::string sideLimit = fmt::format("exceeds the limit of {} bytes of decoding memory", kSideLimit);
    // A chunk length of 2^31 or more, which a reader taking it as a signed
    // number walks backwards by, in front of a stream of 2^28 zeros.
    const auto hugeChunk = [](std::string_view type) {
        std::string png = test::PngHeader(4, 4, '\0');
        test::AppendBigEndian(png, 0x80000000u);
        png += type;
        return png + test::PngChunk("IDAT", test::ZeroStream(std::uint64_t{1} << 28)) + test::PngChunk("IEND", "");
    };
    constexpr std::int64_t kAtOnce = std::int64_t{16} << 20;
    struct Case
    {
        const char* what;
        std::string encoded;
        std::int32_t side;
        std::int64_t bound;
        std::string outcome; // the refusal, or "decoded W x H"
    };
    const Case cases[] = {
        {"png of 16384 x 43000", test::PngHeader(16384, 43000) + test::PngChunk("IDAT", test::ZeroStream(64)), kSide,
         kAtOnce,
         "picture size 16384 x 43000 with 4 channels exceeds the limit of 16384 pixels a side"},
        {"png with a chunk of 2^31 bytes before its pixels", hugeChunk("tEXt"), 0, kAtOnce,
         "PNG unsigned integer out of range"},
        {"png with a pixel chunk of 2^31 bytes", hugeChunk("IDAT"), kSide, kAtOnce,
         "PNG unsigned integer out of range"},
        // Its rows take 272 bytes of the stream; no more of it is inflated
        // (PngDecoderTest counts the bytes), nor held.
        {"png of 16 x 16 whose stream inflates to 1 GiB",
         test::PngPicture(test::PngHeader(16, 16, '\0'), test::ZeroStream(std::uint64_t{1} << 30)), 0, kAtOnce,
         "decoded 16 x 16"},
        {"progressive jpeg at the side limit", test::FlatJpeg(kSide, kSide, {{1, 1}, {1, 1}, {1, 1}}, true), kSide,
         kAtOnce, sideLimit},
        {"progressive four-component jpeg at the side limit",
         test::FlatJpeg(kSide, kSide, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, true), kSide, kAtOnce, sideLimit},
        {"jpeg of 16 x 16 pixels of data claiming the side limit",
         test::FlatJpeg(kSide, kSide, {{1, 1}, {1, 1}, {1, 1}}).substr(0, 700) + "\xFF\xD9", kSide, kAtOnce,
         "picture data ends before its pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded decoded = DecodeInChild(c.encoded, c.side);
        if (c.outcome.starts_with("decoded ")) {
            EXPECT_EQ("decoded " + decoded.size, c.outcome) << decoded.output;
        } else {
            EXPECT_EQ(decoded.size, "0 x 0");
            EXPECT_NE(decoded.output.find("Failed to load image: "), std::string::npos) << decoded.output;
            EXPECT_NE(decoded.output.find(c.outcome), std::string::npos) << decoded.output;
        }
        EXPECT_GE(decoded.peak, 0) << decoded.output;
        EXPECT_LT(decoded.peak, c.bound + kMargin);
        std::cout << c.what << ": " << decoded.peak << " bytes at the peak\n";
    }
}

// The estimate each refusal rests on holds against the decoders themselves:
// for every coding whose decoding costs more than its result, a picture of
// a few megapixels decodes within what its header told.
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
    };
    const Case cases[] = {
        {"progressive jpeg", test::FlatJpeg(w, h, {{1, 1}, {1, 1}, {1, 1}}, true)},
        {"progressive four-component jpeg", test::FlatJpeg(w, h, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, true)},
        {"progressive phone jpeg", test::FlatJpeg(w, h, {{2, 2}, {1, 1}, {1, 1}}, true)},
        {"phone jpeg", test::PhoneJpeg(w, h)},
        {"four-component jpeg", test::FlatJpeg(w, h, {{1, 1}, {1, 1}, {1, 1}, {1, 1}})},
        {"interlaced 16-bit png with alpha",
         test::PngPicture(test::PngHeader(w, h, '\x06', 16, true), test::ZeroStream(48003750))},
        {"palette png with transparency",
         test::PngPicture(test::PngHeader(w, h, '\x03'), test::ZeroStream(std::uint64_t{w + 1} * h), palette + opaque)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto header =
            ReadPictureHeader(std::span(reinterpret_cast<const std::uint8_t*>(c.encoded.data()), c.encoded.size()));
        ASSERT_TRUE(header) << header.error();
        const Decoded decoded = DecodeInChild(c.encoded, kSide);
        EXPECT_EQ(decoded.size, fmt::format("{} x {}", w, h)) << decoded.output;
        EXPECT_GE(decoded.peak, 0) << decoded.output;
        EXPECT_LE(decoded.peak, header->decodingBytes + kMargin) << "estimated " << header->decodingBytes;
        std::cout << c.what << ": " << decoded.peak << " bytes at the peak, " << header->decodingBytes
                  << " estimated\n";
    }
}

} // namespace
} // namespace qel
