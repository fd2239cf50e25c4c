#include "RVL/Image/Image.h"

#include "support/CraftedPictures.h"
#include "support/LogCapture.h"
#include "support/WrittenPictures.h"

#include "ZlibUse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qel {
namespace {

std::span<const std::byte> PngBytes(const std::string& data)
{
    return std::as_bytes(std::span(data.data(), data.size()));
}

struct PngCase
{
    const char* what;
    test::PngCoding coding;
    int channels; // decoded
};

// What a PNG's stored samples decode to: 8 bits (the high byte of 16, low
// depths scaled to the full range), a palette looked up, transparency as
// alpha.
std::vector<std::uint8_t> ExpectedPng(const std::vector<std::uint16_t>& stored, const test::PngCoding& coding,
                                      int pixels)
{
    const int colour = coding.colourType;
    const int storedChannels = colour == PNG_COLOR_TYPE_PALETTE ? 1 : colour == PNG_COLOR_TYPE_GRAY ? 1
                               : colour == PNG_COLOR_TYPE_GRAY_ALPHA                                 ? 2
                               : colour == PNG_COLOR_TYPE_RGB                                        ? 3
                                                                                                     : 4;
    const auto to8 = [&](std::uint16_t value) {
        if (coding.depth == 16)
            return static_cast<std::uint8_t>(value >> 8);
        return static_cast<std::uint8_t>(value * 255 / ((1 << coding.depth) - 1));
    };
    std::vector<std::uint8_t> out;
    for (int p = 0; p < pixels; ++p) {
        const std::uint16_t* in = &stored[static_cast<std::size_t>(p * storedChannels)];
        if (colour == PNG_COLOR_TYPE_PALETTE) {
            const png_color entry = coding.palette[in[0]];
            out.insert(out.end(), {entry.red, entry.green, entry.blue});
            if (!coding.transparency.empty())
                out.push_back(in[0] < coding.transparency.size() ? static_cast<std::uint8_t>(coding.transparency[in[0]])
                                                                 : 255);
            continue;
        }
        for (int c = 0; c < storedChannels; ++c)
            out.push_back(to8(in[c]));
        if (!coding.transparency.empty())
            out.push_back(std::equal(in, in + storedChannels, coding.transparency.begin()) ? 0 : 255);
    }
    return out;
}

// Every bit depth and colour type of PNG, palettes with and without
// transparency, interlaced or not, decodes to exactly its pixels.
TEST(PngDecoder, EveryPngCodingDecodesToItsPixels)
{
    // Rows that end inside a byte at the low depths, and passes of every
    // size when interlaced.
    constexpr int w = 13;
    constexpr int h = 11;
    std::vector<png_color> palette(200);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
    const auto coding = [](int type, int depth, bool interlaced = false) {
        test::PngCoding c;
        c.colourType = type;
        c.depth = depth;
        c.interlaced = interlaced;
        return c;
    };
    const auto withPalette = [&](test::PngCoding c, std::vector<std::uint16_t> alpha = {}) {
        c.palette.assign(palette.begin(), palette.begin() + std::min<int>(200, 1 << c.depth));
        c.transparency = std::move(alpha);
        return c;
    };
    const auto transparent = [](test::PngCoding c, std::vector<std::uint16_t> colour) {
        c.transparency = std::move(colour);
        return c;
    };
    const PngCase cases[] = {
        {"grey, 1 bit", coding(PNG_COLOR_TYPE_GRAY, 1), 1},
        {"grey, 2 bits", coding(PNG_COLOR_TYPE_GRAY, 2), 1},
        {"grey, 4 bits", coding(PNG_COLOR_TYPE_GRAY, 4), 1},
        {"grey, 8 bits", coding(PNG_COLOR_TYPE_GRAY, 8), 1},
        {"grey, 16 bits", coding(PNG_COLOR_TYPE_GRAY, 16), 1},
        {"grey and alpha, 8 bits", coding(PNG_COLOR_TYPE_GRAY_ALPHA, 8), 2},
        {"grey and alpha, 16 bits", coding(PNG_COLOR_TYPE_GRAY_ALPHA, 16), 2},
        {"colour, 8 bits", coding(PNG_COLOR_TYPE_RGB, 8), 3},
        {"colour, 16 bits", coding(PNG_COLOR_TYPE_RGB, 16), 3},
        {"colour and alpha, 8 bits", coding(PNG_COLOR_TYPE_RGB_ALPHA, 8), 4},
        {"colour and alpha, 16 bits", coding(PNG_COLOR_TYPE_RGB_ALPHA, 16), 4},
        {"palette, 1 bit", withPalette(coding(PNG_COLOR_TYPE_PALETTE, 1)), 3},
        {"palette, 2 bits", withPalette(coding(PNG_COLOR_TYPE_PALETTE, 2)), 3},
        {"palette, 4 bits", withPalette(coding(PNG_COLOR_TYPE_PALETTE, 4)), 3},
        {"palette, 8 bits", withPalette(coding(PNG_COLOR_TYPE_PALETTE, 8)), 3},
        // Entries beyond the transparency chunk are opaque.
        {"palette with transparency", withPalette(coding(PNG_COLOR_TYPE_PALETTE, 8), {0, 128, 255, 7}), 4},
        {"grey with a transparent value", transparent(coding(PNG_COLOR_TYPE_GRAY, 8), {77}), 2},
        {"grey, 2 bits, with a transparent value", transparent(coding(PNG_COLOR_TYPE_GRAY, 2), {1}), 2},
        {"colour, 16 bits, with a transparent colour", transparent(coding(PNG_COLOR_TYPE_RGB, 16), {1, 2, 3}), 4},
        {"interlaced grey, 2 bits", coding(PNG_COLOR_TYPE_GRAY, 2, true), 1},
        {"interlaced colour and alpha", coding(PNG_COLOR_TYPE_RGB_ALPHA, 8, true), 4},
        {"interlaced colour and alpha, 16 bits", coding(PNG_COLOR_TYPE_RGB_ALPHA, 16, true), 4},
        {"interlaced palette with transparency",
         withPalette(coding(PNG_COLOR_TYPE_PALETTE, 4, true), {10, 20, 30}), 4},
    };
    std::mt19937 random(11);
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int type = c.coding.colourType;
        const int storedChannels = type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_GRAY ? 1
                                   : type == PNG_COLOR_TYPE_GRAY_ALPHA                            ? 2
                                   : type == PNG_COLOR_TYPE_RGB                                   ? 3
                                                                                                  : 4;
        const std::uint32_t range =
            type == PNG_COLOR_TYPE_PALETTE ? static_cast<std::uint32_t>(c.coding.palette.size()) : 1u << c.coding.depth;
        std::vector<std::uint16_t> stored(static_cast<std::size_t>(w * h * storedChannels));
        for (auto& sample : stored)
            sample = static_cast<std::uint16_t>(random() % range);
        // Some pixels are of the transparent value.
        if (type != PNG_COLOR_TYPE_PALETTE && !c.coding.transparency.empty())
            for (std::size_t p = 0; p < stored.size(); p += static_cast<std::size_t>(storedChannels) * 5)
                std::copy(c.coding.transparency.begin(), c.coding.transparency.end(), stored.begin() + p);
        const std::string png = test::WritePng(stored, w, h, c.coding);
        const std::vector<std::uint8_t> expected = ExpectedPng(stored, c.coding, w * h);

        test::LogCapture log;
        const Image image = Image::LoadFromMemory(PngBytes(png));
        ASSERT_NE(image.GetData(), nullptr) << log.Text();
        EXPECT_EQ(image.GetWidth(), w);
        EXPECT_EQ(image.GetHeight(), h);
        ASSERT_EQ(image.GetChannels(), c.channels);
        ASSERT_EQ(image.GetByteSize(), expected.size());
        EXPECT_EQ(std::memcmp(image.GetData(), expected.data(), expected.size()), 0);
        EXPECT_EQ(log.Text(), "");
        const auto size = Image::ReadSize(PngBytes(png));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, w);
        EXPECT_EQ(size->height, h);
    }
}

// Small pictures of every size up to 9 x 9, interlaced: the narrowest and
// shortest have passes without a pixel, which still end where the picture
// does, and every pass adds its pixels to the same result.
TEST(PngDecoder, InterlacedPicturesOfEverySmallSizeDecodeToTheirPixels)
{
    test::PngCoding coding;
    coding.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    coding.interlaced = true;
    std::mt19937 random(3);
    for (int w = 1; w <= 9; ++w) {
        for (int h = 1; h <= 9; ++h) {
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            std::vector<std::uint16_t> stored(static_cast<std::size_t>(w * h * 4));
            for (auto& sample : stored)
                sample = static_cast<std::uint16_t>(random() % 256);
            const std::string png = test::WritePng(stored, w, h, coding);
            const std::vector<std::uint8_t> expected = ExpectedPng(stored, coding, w * h);
            test::LogCapture log;
            const Image image = Image::LoadFromMemory(PngBytes(png));
            ASSERT_EQ(image.GetByteSize(), expected.size()) << log.Text();
            EXPECT_EQ(std::memcmp(image.GetData(), expected.data(), expected.size()), 0);
            EXPECT_EQ(log.Text(), "");
        }
    }
}

// The bytes a picture's rows take in its stream, a filter byte before each
// row of each pass (Adam7's seven when interlaced).
std::uint64_t RowBytes(std::uint64_t width, std::uint64_t height, int pixelBytes, bool interlaced)
{
    if (!interlaced)
        return height * (1 + width * pixelBytes);
    static constexpr int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static constexpr int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    std::uint64_t bytes = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const std::uint64_t columns = (width + kStep[pass][0] - 1 - kStart[pass][0]) / kStep[pass][0];
        const std::uint64_t rows = (height + kStep[pass][1] - 1 - kStart[pass][1]) / kStep[pass][1];
        if (width > static_cast<std::uint64_t>(kStart[pass][0]) && height > static_cast<std::uint64_t>(kStart[pass][1]))
            bytes += rows * (1 + columns * pixelBytes);
    }
    return bytes;
}

// A pixel stream that goes on past the last row costs what the rows do: of
// the stream, libpng inflates one row more than the rows, finds it surplus,
// warns and stops; of the file, only a piece past the rows is read.
TEST(PngDecoder, PixelDataPastTheLastRowIsNeitherInflatedNorRead)
{
    // The counts reach libpng's calls: a whole picture inflates to its rows
    // exactly, and every byte of its pixel data is checked.
    {
        test::PngCoding coding;
        coding.colourType = PNG_COLOR_TYPE_GRAY;
        std::vector<std::uint16_t> stored(16 * 16);
        std::mt19937 random(7);
        for (auto& sample : stored)
            sample = static_cast<std::uint16_t>(random() % 256);
        const std::string png = test::WritePng(stored, 16, 16, coding);
        test::ResetZlibUse();
        const Image image = Image::LoadFromMemory(PngBytes(png));
        ASSERT_EQ(image.GetByteSize(), 256u);
        EXPECT_EQ(test::CurrentZlibUse().inflatedBytes, RowBytes(16, 16, 1, false));
        EXPECT_GT(test::CurrentZlibUse().checkedBytes, 256u);
    }

    // 1 GiB of zeros: 6.8 MB of file.
    const std::string zeros = test::ZeroStream(std::uint64_t{1} << 30);
    // The first bytes of the stream, or all of it, in chunks of the size.
    const auto inChunks = [&](std::size_t size, std::size_t bytes = std::string::npos) {
        const std::string_view stream = std::string_view(zeros).substr(0, bytes);
        std::string chunks;
        for (std::size_t at = 0; at < stream.size(); at += size)
            chunks += test::PngChunk("IDAT", stream.substr(at, size));
        return chunks;
    };
    const std::string end = test::PngChunk("IEND", "");
    struct Case
    {
        const char* what;
        std::string png;
        int pixelBytes; // as stored
        bool interlaced;
    };
    const Case cases[] = {
        {"grey, in one chunk", test::PngHeader(16, 16, '\0') + test::PngChunk("IDAT", zeros) + end, 1, false},
        {"grey, in chunks of 1 KiB", test::PngHeader(16, 16, '\0') + inChunks(1024) + end, 1, false},
        {"grey, in chunks of 7 bytes, the rows taking several",
         test::PngHeader(16, 16, '\0') + inChunks(7, 7000) + end, 1, false},
        {"interlaced colour and alpha", test::PngHeader(16, 16, '\x06', 8, true) + test::PngChunk("IDAT", zeros) + end,
         4, true},
        {"interlaced grey, in chunks of 1 KiB", test::PngHeader(16, 16, '\0', 8, true) + inChunks(1024) + end, 1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        test::ResetZlibUse();
        const Image image = Image::LoadFromMemory(PngBytes(c.png));
        const test::ZlibUse use = test::CurrentZlibUse();
        ASSERT_NE(image.GetData(), nullptr) << log.Text();
        EXPECT_EQ(image.GetWidth(), 16);
        EXPECT_EQ(image.GetHeight(), 16);
        EXPECT_TRUE(std::all_of(image.GetData(), image.GetData() + image.GetByteSize(), [](auto v) { return v == 0; }));
        const std::uint64_t rows = RowBytes(16, 16, c.pixelBytes, c.interlaced);
        EXPECT_GE(use.inflatedBytes, rows);
        EXPECT_LE(use.inflatedBytes, rows + 1 + 16 * c.pixelBytes);
        EXPECT_LT(use.checkedBytes, std::uint64_t{256} << 10) << "of " << c.png.size();
        EXPECT_TRUE(log.Contains("Warning: Picture read despite damage: Extra compressed data in IDAT")) << log.Text();
    }
}

} // namespace
} // namespace qel
