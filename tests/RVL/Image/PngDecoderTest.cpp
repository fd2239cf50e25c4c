#include "RVL/Image/Image.h"

#include "support/LogCapture.h"
#include "support/WrittenPictures.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace qel
