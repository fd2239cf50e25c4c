/*
 * Checks the image loader from three sides: JPEG codings against a smooth source within 5 levels,
 * PNG codings byte for byte against a result computed here, and the pictures Image itself encodes.
 * The first two tests loop over a table of cases, building samples, encoding them in memory,
 * loading them and comparing, then asking Image::ReadSize for the size as well. The third takes
 * its own input as the reference for PNG and stb_image's decoding as the reference for JPEG.
 * Random samples come from fixed seeds, so a failure repeats.
 */
#include "RVL/Image/Image.h"

#include "support/LogCapture.h"
#include "support/WrittenPictures.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qel {
namespace {

// The bytes are viewed in place, so the string has to stay alive and unchanged while the span is
// in use.
std::span<const std::byte> AsBytes(const std::string& data)
{
    return std::as_bytes(std::span(data.data(), data.size()));
}

// Smooth content, which a lossy coder keeps to within a level or two even
// where it halves the colour: a ramp per channel in its own direction.
std::vector<std::uint8_t> Ramps(int width, int height, int channels)
{
    // Samples are interleaved, row after row with no padding, the layout the comparisons below
    // expect of decoded data too.
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height * channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Dividing by width - 1 makes the last column exactly 1. Both sides must therefore be
            // larger than 1, and channels at most 4, the number of ramps.
            const double u = static_cast<double>(x) / (width - 1);
            const double v = static_cast<double>(y) / (height - 1);
            // With u and v from 0 to 1 the first three ramps stay within 30 to 220 and the fourth
            // within 60 to 160. At width 37, x = 18 gives u = 0.5 and a first channel of 125. The
            // 0.5 added before the cast rounds to nearest instead of down.
            const double ramps[4] = {30 + 190 * u, 30 + 190 * v, 220 - 95 * (u + v), 60 + 100 * (1 - u)};
            for (int c = 0; c < channels; ++c)
                samples[static_cast<std::size_t>((y * width + x) * channels + c)] =
                    static_cast<std::uint8_t>(ramps[c] + 0.5);
        }
    return samples;
}

// The largest difference between two runs of samples.
int LargestDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    // Starting at 0, an empty or identical pair of runs gives 0. Both pointers must have count
    // samples behind them.
    int largest = 0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return largest;
}

// Gives x * y / 255 rounded to nearest without a division, for x and y from 0 to 255. For 200 and
// 100, t is 20128, t >> 8 is 78 and (20128 + 78) >> 8 is 78, where 20000 / 255 is 78.4. An
// argument of 255 returns the other one unchanged.
std::uint8_t Blend(int x, int y)
{
    const int t = x * y + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// Every coding of JPEG a camera, an editor or a scanner writes decodes to its
// size, its channels and, within a few levels, its pixels.
TEST(PictureCodings, EveryJpegCodingDecodesToItsPixels)
{
    // Not whole blocks either way, so edges of partial units are decoded too.
    constexpr int w = 37;
    // 37 is 4 * 8 + 5 and 29 is 3 * 8 + 5, so the last 8 by 8 block each way holds only 5 real
    // columns or rows.
    constexpr int h = 29;
    struct Case
    {
        const char* what;
        test::JpegCoding coding;
        // What the loader returns, which differs from the stored count for ink: 4 stored, 3
        // decoded.
        int channels;
    };
    // The lambda edits a default coding in place, so a case states only what sets it apart, and
    // the empty lambda tests the defaults.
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
        // Follows the colour space handed to the encoder, not the one stored: the YCCK case stores
        // JCS_YCCK but is given JCS_CMYK, so it needs 4 samples a pixel.
        const int given = c.coding.given == JCS_GRAYSCALE ? 1 : c.coding.given == JCS_CMYK ? 4 : 3;
        const std::vector<std::uint8_t> source = Ramps(w, h, given);
        const std::string jpeg = test::WriteJpeg(source.data(), w, h, c.coding);
        // Ink stored as Adobe's programs do (the library marks it so),
        // inverted: 255 is no ink.
        std::vector<std::uint8_t> expected = source;
        // As 255 means no ink, a colour is its own sample scaled by the black one: 200 with black
        // at 100 expects 78, and with black at 255 stays 200.
        if (given == 4) {
            expected.clear();
            for (std::size_t i = 0; i < source.size(); i += 4)
                for (int k = 0; k < 3; ++k)
                    expected.push_back(Blend(source[i + k], source[i + 3]));
        }
        // In place before the load, so that its text can explain a failed load and, further down,
        // show that a successful one logged nothing.
        test::LogCapture log;
        const Image image = Image::LoadFromMemory(AsBytes(jpeg));
        // ASSERT returns from the whole test, so a picture that fails to load also ends the cases
        // after it.
        ASSERT_NE(image.GetData(), nullptr) << log.Text();
        EXPECT_EQ(image.GetWidth(), w);
        EXPECT_EQ(image.GetHeight(), h);
        ASSERT_EQ(image.GetChannels(), c.channels);
        // The worst single sample decides, not an average, so one badly decoded block at an edge
        // is enough to fail the case.
        EXPECT_LE(LargestDifference(image.GetData(), expected.data(), expected.size()), 5);
        EXPECT_EQ(log.Text(), "");
        const auto size = Image::ReadSize(AsBytes(jpeg));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, w);
        EXPECT_EQ(size->height, h);
    }
}

// One row of the PNG table. The decoded channel count is written out by hand, so it checks the
// loader apart from ExpectedPng: a transparent value or a palette with alpha adds one channel.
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
    // A palette pixel is stored as a single index, though it decodes to 3 or 4 channels.
    const int storedChannels = colour == PNG_COLOR_TYPE_PALETTE ? 1 : colour == PNG_COLOR_TYPE_GRAY ? 1
                               : colour == PNG_COLOR_TYPE_GRAY_ALPHA                                 ? 2
                               : colour == PNG_COLOR_TYPE_RGB                                        ? 3
                                                                                                     : 4;
    // Below 16 bits the largest stored value maps to 255: at 2 bits 0, 1, 2, 3 become 0, 85, 170,
    // 255, at 4 bits the step is 17, and 8 bits stay as they are. 16 bits drop the low byte
    // without rounding, so 0x12FF becomes 0x12.
    const auto to8 = [&](std::uint16_t value) {
        if (coding.depth == 16)
            return static_cast<std::uint8_t>(value >> 8);
        return static_cast<std::uint8_t>(value * 255 / ((1 << coding.depth) - 1));
    };
    std::vector<std::uint8_t> out;
    for (int p = 0; p < pixels; ++p) {
        const std::uint16_t* in = &stored[static_cast<std::size_t>(p * storedChannels)];
        if (colour == PNG_COLOR_TYPE_PALETTE) {
            // The index is used unscaled whatever the depth, and must be below the palette's size.
            const png_color entry = coding.palette[in[0]];
            out.insert(out.end(), {entry.red, entry.green, entry.blue});
            // Here transparency is a list of alphas by index. With {0, 128, 255, 7}, index 3 gets
            // alpha 7 and index 4, past the end, gets 255. An empty list adds no alpha channel at
            // all.
            if (!coding.transparency.empty())
                out.push_back(in[0] < coding.transparency.size() ? static_cast<std::uint8_t>(coding.transparency[in[0]])
                                                                 : 255);
            continue;
        }
        for (int c = 0; c < storedChannels; ++c)
            out.push_back(to8(in[c]));
        // Here transparency is one stored pixel, and the match is made on the stored samples,
        // before to8. With the 16-bit key {1, 2, 3}, a pixel of 1, 2, 4 also decodes to 0, 0, 0
        // but stays opaque. The key needs an entry for each stored channel, as std::equal reads
        // that many.
        if (!coding.transparency.empty())
            out.push_back(std::equal(in, in + storedChannels, coding.transparency.begin()) ? 0 : 255);
    }
    return out;
}

// Every bit depth and colour type of PNG, palettes with and without
// transparency, interlaced or not, decodes to exactly its pixels.
TEST(PictureCodings, EveryPngCodingDecodesToItsPixels)
{
    // Rows that end inside a byte at the low depths, and passes of every
    // size when interlaced.
    constexpr int w = 13;
    // A row of 13 pixels takes 13, 26 or 52 bits at 1, 2 or 4 bits a sample, none of them whole
    // bytes.
    constexpr int h = 11;
    // Fewer than the 256 entries 8 bits can address, so a palette shorter than its depth allows is
    // covered. The blue of i * 7 wraps in a byte: entry 37 gives 259, stored as 3.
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
    // Cuts the palette to what the depth can index: 2, 4 and 16 entries at 1, 2 and 4 bits, all
    // 200 at 8 bits.
    const auto withPalette = [&](test::PngCoding c, std::vector<std::uint16_t> alpha = {}) {
        c.palette.assign(palette.begin(), palette.begin() + std::min<int>(200, 1 << c.depth));
        c.transparency = std::move(alpha);
        return c;
    };
    // The colour is given at the file's own depth: {1} at 2 bits marks the stored sample 1, which
    // decodes to grey 85 with alpha 0.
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
    // One generator serves all cases in turn, so adding or moving a case changes the samples of
    // those after it.
    std::mt19937 random(11);
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int type = c.coding.colourType;
        const int storedChannels = type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_GRAY ? 1
                                   : type == PNG_COLOR_TYPE_GRAY_ALPHA                            ? 2
                                   : type == PNG_COLOR_TYPE_RGB                                   ? 3
                                                                                                  : 4;
        // The exclusive upper bound of a sample. For a palette it is the entry count, because an
        // index of 200 or more at 8 bits would have no colour to look up.
        const std::uint32_t range =
            type == PNG_COLOR_TYPE_PALETTE ? static_cast<std::uint32_t>(c.coding.palette.size()) : 1u << c.coding.depth;
        std::vector<std::uint16_t> stored(static_cast<std::size_t>(w * h * storedChannels));
        // The fill comes first, then every fifth pixel is overwritten with the transparent value,
        // 29 of the 143. At 16 bits chance alone would hardly ever hit it. Palettes are left out,
        // since their transparency holds alphas rather than a pixel.
        for (auto& sample : stored)
            sample = static_cast<std::uint16_t>(random() % range);
        // Some pixels are of the transparent value.
        if (type != PNG_COLOR_TYPE_PALETTE && !c.coding.transparency.empty())
            for (std::size_t p = 0; p < stored.size(); p += static_cast<std::size_t>(storedChannels) * 5)
                std::copy(c.coding.transparency.begin(), c.coding.transparency.end(), stored.begin() + p);
        const std::string png = test::WritePng(stored, w, h, c.coding);
        const std::vector<std::uint8_t> expected = ExpectedPng(stored, c.coding, w * h);

        test::LogCapture log;
        const Image image = Image::LoadFromMemory(AsBytes(png));
        ASSERT_NE(image.GetData(), nullptr) << log.Text();
        EXPECT_EQ(image.GetWidth(), w);
        EXPECT_EQ(image.GetHeight(), h);
        ASSERT_EQ(image.GetChannels(), c.channels);
        // Has to hold before the memcmp, which reads expected.size() bytes from the image.
        ASSERT_EQ(image.GetByteSize(), expected.size());
        EXPECT_EQ(std::memcmp(image.GetData(), expected.data(), expected.size()), 0);
        EXPECT_EQ(log.Text(), "");
        const auto size = Image::ReadSize(AsBytes(png));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, w);
        EXPECT_EQ(size->height, h);
    }
}

// Pictures the program writes (overlays stored in projects as JPEG, grid
// pictures as PNG) decode to what they decoded to before the decoders
// changed: PNG exactly, JPEG within a few levels of the reference decoder.
TEST(PictureCodings, PicturesTheProgramWritesDecodeAsBefore)
{
    constexpr int w = 67;
    constexpr int h = 41;
    // The generator runs on through the channel counts, so each picture gets its own noise.
    std::mt19937 random(5);
    for (int channels = 1; channels <= 4; ++channels) {
        // Ramps with noise, as a photograph has.
        std::vector<std::uint8_t> samples = Ramps(w, h, channels);
        // The noise runs from -15 to 15, and on ramps of 30 to 220 gives 15 to 235, so the clamp
        // only matters if the ramps or the noise grow.
        for (auto& sample : samples)
            sample = static_cast<std::uint8_t>(std::clamp<int>(sample + static_cast<int>(random() % 31) - 15, 0, 255));
        // Filled directly with packed samples, 67 * 41 * channels bytes, so 8241 for three
        // channels.
        Image image(w, h, channels, Image::kUnsigned8);
        std::memcpy(image.GetData(), samples.data(), samples.size());

        const std::string png = image.EncodePNG();
        const Image fromPng = Image::LoadFromMemory(AsBytes(png));
        // PNG keeps all 1 to 4 channels, so the count must come back unchanged. The JPEG part
        // below compares with the count the reference decoder finds instead.
        ASSERT_EQ(fromPng.GetChannels(), channels);
        ASSERT_EQ(fromPng.GetByteSize(), samples.size());
        EXPECT_EQ(std::memcmp(fromPng.GetData(), samples.data(), samples.size()), 0) << channels << " channels";

        // Both decoders read the same JPEG, so what the encoder loses at a lower quality affects
        // them alike, and the limit of 3 measures only how far they differ.
        for (const int quality : {100, 90, 75}) {
            SCOPED_TRACE(testing::Message() << channels << " channels at quality " << quality);
            const std::string jpeg = image.EncodeJPEG(quality);
            int width = 0, height = 0, decodedChannels = 0;
            // The final 0 asks stb_image for the channels the file has, with no conversion, so
            // decodedChannels describes the reference buffer.
            stbi_uc* reference =
                stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()), static_cast<int>(jpeg.size()),
                                      &width, &height, &decodedChannels, 0);
            ASSERT_NE(reference, nullptr);
            const Image decoded = Image::LoadFromMemory(AsBytes(jpeg));
            EXPECT_EQ(decoded.GetWidth(), width);
            EXPECT_EQ(decoded.GetHeight(), height);
            EXPECT_EQ(decoded.GetChannels(), decodedChannels);
            // The comparison reads the same number of samples from both buffers, so it runs only
            // when the sizes agree; a differing width, height or channel count has already been
            // reported above.
            if (decoded.GetByteSize() == static_cast<std::size_t>(width * height * decodedChannels)) {
                EXPECT_LE(LargestDifference(decoded.GetData(), reference, decoded.GetByteSize()), 3);
            }
            // The buffer belongs to the test. Keep the checks between the load and this call to
            // EXPECT, as a failing ASSERT would return before it is freed.
            stbi_image_free(reference);
        }
    }
}

} // namespace
} // namespace qel
