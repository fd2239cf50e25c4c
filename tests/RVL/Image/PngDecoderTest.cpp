#include "RVL/Image/Image.h"

#include "support/CraftedPictures.h"
#include "support/LogCapture.h"
#include "support/WrittenPictures.h"

#include "ZlibUse.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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

int StoredChannels(int colourType)
{
    return colourType == PNG_COLOR_TYPE_PALETTE || colourType == PNG_COLOR_TYPE_GRAY ? 1
           : colourType == PNG_COLOR_TYPE_GRAY_ALPHA                             ? 2
           : colourType == PNG_COLOR_TYPE_RGB                                    ? 3
                                                                                 : 4;
}

// Every bit depth and colour type of PNG, palettes with and without
// transparency, grey and colour with a transparent value; interlaced or not.
std::vector<PngCase> EveryPngCoding(bool interlaced)
{
    static const std::vector<png_color> palette = [] {
        std::vector<png_color> entries(200);
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
        return entries;
    }();
    const auto coding = [&](int type, int depth) {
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
    return {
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
        {"palette, 4 bits, with transparency", withPalette(coding(PNG_COLOR_TYPE_PALETTE, 4), {10, 20, 30}), 4},
        {"grey with a transparent value", transparent(coding(PNG_COLOR_TYPE_GRAY, 8), {77}), 2},
        {"grey, 2 bits, with a transparent value", transparent(coding(PNG_COLOR_TYPE_GRAY, 2), {1}), 2},
        {"grey, 16 bits, with a transparent value", transparent(coding(PNG_COLOR_TYPE_GRAY, 16), {300}), 2},
        {"colour with a transparent colour", transparent(coding(PNG_COLOR_TYPE_RGB, 8), {1, 2, 3}), 4},
        {"colour, 16 bits, with a transparent colour", transparent(coding(PNG_COLOR_TYPE_RGB, 16), {1, 2, 3}), 4},
    };
}

// Samples as stored for a picture of the coding, random within its range;
// some pixels are of the transparent value.
std::vector<std::uint16_t> RandomSamples(const test::PngCoding& coding, int w, int h, std::mt19937& random)
{
    const int type = coding.colourType;
    const int channels = StoredChannels(type);
    const std::uint32_t range =
        type == PNG_COLOR_TYPE_PALETTE ? static_cast<std::uint32_t>(coding.palette.size()) : 1u << coding.depth;
    std::vector<std::uint16_t> stored(static_cast<std::size_t>(w * h * channels));
    for (auto& sample : stored)
        sample = static_cast<std::uint16_t>(random() % range);
    if (type != PNG_COLOR_TYPE_PALETTE && !coding.transparency.empty())
        for (std::size_t p = 0; p < stored.size(); p += static_cast<std::size_t>(channels) * 5)
            std::copy(coding.transparency.begin(), coding.transparency.end(), stored.begin() + p);
    return stored;
}

// Every coding decodes to exactly its pixels.
TEST(PngDecoder, EveryPngCodingDecodesToItsPixels)
{
    // Rows that end inside a byte at the low depths, and passes of every
    // size when interlaced.
    constexpr int w = 13;
    constexpr int h = 11;
    std::mt19937 random(11);
    for (const bool interlaced : {false, true}) {
        for (const PngCase& c : EveryPngCoding(interlaced)) {
            SCOPED_TRACE(testing::Message() << c.what << (interlaced ? ", interlaced" : ""));
            const std::vector<std::uint16_t> stored = RandomSamples(c.coding, w, h, random);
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
}

// What libpng's sequential reader makes of a whole picture read at once,
// with the transformations the decoder asks for and libpng's own merging
// of the interlaced passes. The reading's state lives in its caller, as
// libpng's error jumps back over it.
struct WholeReading
{
    const std::string* png = nullptr;
    std::size_t at = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
};

bool ReadWhole(png_structp reader, png_infop info, WholeReading& reading)
{
    if (setjmp(png_jmpbuf(reader)))
        return false;
    png_set_read_fn(reader, &reading, [](png_structp png, png_bytep out, std::size_t count) {
        auto& from = *static_cast<WholeReading*>(png_get_io_ptr(png));
        if (count > from.png->size() - from.at)
            png_error(png, "the picture ends early");
        std::memcpy(out, from.png->data() + from.at, count);
        from.at += count;
    });
    png_read_info(reader, info);
    png_set_strip_16(reader);
    png_set_palette_to_rgb(reader);
    png_set_expand_gray_1_2_4_to_8(reader);
    if (png_get_valid(reader, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(reader);
    png_set_interlace_handling(reader);
    png_read_update_info(reader, info);
    reading.pixels.resize(png_get_rowbytes(reader, info) * png_get_image_height(reader, info));
    for (png_uint_32 y = 0; y < png_get_image_height(reader, info); ++y)
        reading.rows.push_back(reading.pixels.data() + y * png_get_rowbytes(reader, info));
    png_read_image(reader, reading.rows.data());
    return true;
}

std::vector<std::uint8_t> ReadWholeByLibpng(const std::string& png)
{
    WholeReading reading;
    reading.png = &png;
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    const bool read = ReadWhole(reader, info, reading);
    png_destroy_read_struct(&reader, &info, nullptr);
    EXPECT_TRUE(read);
    return std::move(reading.pixels);
}

// Interlaced pictures of every coding, of sizes whose passes are empty,
// cut short or whole (as a conformance suite's 1 x 1 to 9 x 9, 32 x 32 and
// 40 x 40 are), decode exactly as libpng reads them whole.
TEST(PngDecoder, InterlacedPicturesDecodeAsLibpngReadsThemWhole)
{
    static constexpr std::pair<int, int> kSizes[] = {{1, 1}, {2, 3},  {5, 1},   {1, 9},   {7, 7},   {9, 5},
                                                      {8, 8}, {13, 11}, {32, 32}, {33, 17}, {40, 40}, {257, 3}};
    std::mt19937 random(5);
    for (const PngCase& c : EveryPngCoding(true)) {
        for (const auto& [w, h] : kSizes) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << w << " x " << h);
            const std::string png = test::WritePng(RandomSamples(c.coding, w, h, random), w, h, c.coding);
            const std::vector<std::uint8_t> whole = ReadWholeByLibpng(png);
            test::LogCapture log;
            const Image image = Image::LoadFromMemory(PngBytes(png));
            ASSERT_EQ(image.GetChannels(), c.channels) << log.Text();
            ASSERT_EQ(image.GetByteSize(), whole.size());
            EXPECT_EQ(std::memcmp(image.GetData(), whole.data(), whole.size()), 0);
            EXPECT_EQ(log.Text(), "");
        }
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
// the stream, the decoder inflates one byte more than the rows, finds it
// surplus, warns and stops, and libpng reads the rows again from stored
// blocks; of the file, only a piece past the rows is read.
TEST(PngDecoder, PixelDataPastTheLastRowIsNeitherInflatedNorRead)
{
    // The counts reach the decoder's and libpng's calls: a whole picture
    // inflates to its rows exactly, twice, and every byte of its pixel data
    // is checked.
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
        EXPECT_EQ(test::CurrentZlibUse().inflatedBytes, 2 * RowBytes(16, 16, 1, false));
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
        EXPECT_EQ(use.inflatedBytes, 2 * rows + 1);
        EXPECT_LT(use.checkedBytes, std::uint64_t{256} << 10) << "of " << c.png.size();
        EXPECT_TRUE(log.Contains("Warning: Picture read despite damage: Extra compressed data in IDAT")) << log.Text();
    }
}

// The rows of a grey picture of 8 bits as its stream holds them: a filter
// byte of none before each, random samples.
std::string GreyRows(int width, int height, std::mt19937& random)
{
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back('\0');
        for (int x = 0; x < width; ++x)
            rows.push_back(static_cast<char>(random() & 0xFF));
    }
    return rows;
}

// The samples of such rows: the rows without their filter bytes.
std::string SamplesOf(const std::string& rows, int width)
{
    std::string samples;
    for (std::size_t at = 0; at < rows.size(); at += static_cast<std::size_t>(width) + 1)
        samples.append(rows, at + 1, static_cast<std::size_t>(width));
    return samples;
}

// Deflate's stored blocks holding data, the last ending the stream or not;
// they start at a byte's start.
std::string StoredBlocks(std::string_view data, bool last)
{
    std::string blocks;
    std::size_t at = 0;
    do {
        const std::size_t size = std::min<std::size_t>(data.size() - at, 65535);
        blocks.push_back(last && at + size == data.size() ? '\x01' : '\x00');
        test::AppendLittleEndian(blocks, static_cast<std::uint32_t>(size), 2);
        test::AppendLittleEndian(blocks, static_cast<std::uint32_t>(~size & 0xFFFF), 2);
        blocks.append(data.substr(at, size));
        at += size;
    } while (at < data.size());
    return blocks;
}

// A zlib stream's header and the checksum of what it inflates to.
const std::string kZlibHeader("\x78\x01", 2);
std::string Checksum(std::string_view data)
{
    std::string checksum;
    test::AppendBigEndian(checksum, static_cast<std::uint32_t>(adler32(
                                        adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                                        static_cast<uInt>(data.size()))));
    return checksum;
}
std::string WrongChecksum(std::string_view data)
{
    std::string checksum = Checksum(data);
    checksum[3] = static_cast<char>(checksum[3] ^ 0x5A);
    return checksum;
}

// Empty blocks with the fixed codes, none of them the last, then the last.
std::string EmptyFixedBlocks(int count)
{
    test::PackedBits bits;
    for (int i = 0; i <= count; ++i) {
        bits.Put(i == count ? 1 : 0, 1);
        bits.Put(1, 2);     // the fixed codes
        bits.PutCode(0, 7); // end of block
    }
    return bits.Take();
}

std::string Repeated(std::string_view part, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += part;
    return all;
}

// Pixel data in chunks of the size.
std::string InChunks(std::string_view stream, std::size_t size)
{
    std::string chunks;
    for (std::size_t at = 0; at < stream.size(); at += size)
        chunks += test::PngChunk("IDAT", stream.substr(at, size));
    return chunks;
}

std::string Compressed(std::string_view data, int level)
{
    std::string stream(compressBound(static_cast<uLong>(data.size())), '\0');
    uLongf size = static_cast<uLongf>(stream.size());
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), level),
              Z_OK);
    stream.resize(size);
    return stream;
}

// The length of the shortest start of a zlib stream that inflates to
// `bytes` bytes, zlib paying out all it can of the bytes it has taken; 0
// when none does.
std::size_t InflatingTo(std::string_view stream, std::uint64_t bytes)
{
    z_stream inflater{};
    EXPECT_EQ(inflateInit(&inflater), Z_OK);
    std::string scratch(4096, '\0');
    std::size_t length = 0;
    for (std::size_t taken = 0; taken < stream.size() && length == 0; ++taken) {
        inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + taken));
        inflater.avail_in = 1;
        int result = Z_OK;
        do {
            inflater.next_out = reinterpret_cast<Bytef*>(scratch.data());
            inflater.avail_out = static_cast<uInt>(scratch.size());
            result = inflate(&inflater, Z_NO_FLUSH);
        } while (result == Z_OK && inflater.avail_out == 0);
        if (inflater.total_out >= bytes)
            length = taken + 1;
        else if (result != Z_OK && result != Z_BUF_ERROR)
            break;
    }
    inflateEnd(&inflater);
    return length;
}

// A zlib stream of `zeros` zero bytes in a block of dynamic codes: zero,
// the end of block and length 3 take 1, 2 and 2 bits, and the one distance
// code (distance 1) a single bit, leaving the code 1 unused. What follows
// the last zero shares its byte: the end of the block and a block of the
// invalid type 3, or length 3 and the unused distance code. Empty blocks
// with the fixed codes before it, and a longer list of code length codes,
// bring those bits into the byte.
enum class AfterZeros
{
    kInvalidBlockType,
    kInvalidDistanceCode,
};
std::string SparseDynamicStream(std::size_t zeros, AfterZeros after)
{
    static constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int emptyBlocks = 0; emptyBlocks < 4; ++emptyBlocks) {
        for (const int codeLengthCodes : {18, 19}) {
            test::PackedBits bits;
            for (int i = 0; i < emptyBlocks; ++i) {
                bits.Put(0, 1);
                bits.Put(1, 2);     // the fixed codes
                bits.PutCode(0, 7); // end of block
            }
            bits.Put(0, 1);       // not the last block,
            bits.Put(2, 2);       // with dynamic codes:
            bits.Put(258 - 257, 5); // literal and length codes up to 257,
            bits.Put(1 - 1, 5);     // one distance code
            bits.Put(static_cast<std::uint32_t>(codeLengthCodes - 4), 4);
            // The code length codes 0, 1, 2 and 18 (a run of zeros) take 2
            // bits each: 00, 01, 10 and 11.
            for (int i = 0; i < codeLengthCodes; ++i) {
                const int symbol = kCodeLengthOrder[i];
                bits.Put(symbol <= 2 || symbol == 18 ? 2 : 0, 3);
            }
            bits.PutCode(1, 2); // zero: 1 bit
            for (const int run : {138, 117}) {
                bits.PutCode(3, 2); // 1 to 255: none
                bits.Put(static_cast<std::uint32_t>(run - 11), 7);
            }
            bits.PutCode(2, 2); // end of block: 2 bits
            bits.PutCode(2, 2); // length 3: 2 bits
            bits.PutCode(1, 2); // distance 1: 1 bit
            for (std::size_t i = 0; i < zeros; ++i)
                bits.PutCode(0, 1);
            const std::size_t lastRowBit = bits.BitCount() - 1;
            if (after == AfterZeros::kInvalidBlockType) {
                bits.PutCode(2, 2); // end of block
                bits.Put(1, 1);
                bits.Put(3, 2);
            } else {
                bits.PutCode(3, 2); // length 3
                bits.PutCode(1, 1);
            }
            if (lastRowBit / 8 == (bits.BitCount() - 1) / 8)
                return "\x78\x01" + bits.Take();
        }
    }
    ADD_FAILURE() << "no stream puts the damage in the byte of the last zero";
    return {};
}

// The pixel chunks of a file.
std::size_t PixelChunks(std::string_view png)
{
    std::size_t chunks = 0;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const auto length = static_cast<std::size_t>(png_get_uint_32(reinterpret_cast<png_const_bytep>(&png[at])));
        chunks += png.substr(at + 4, 4) == "IDAT" ? 1 : 0;
        at += 12 + length;
    }
    return chunks;
}

// Damage in or past a picture's pixel stream meets one outcome and one
// text, wherever it falls among the pieces the decoder inflates and
// whatever the chunks: refused before the last row, in zlib's words for
// what broke the stream; kept after it with one warning that says what
// follows the rows (a wrong checksum, a file or stream that ends early,
// more than the stream's end past the rows, which is neither inflated nor
// read), or none where the stream ends whole.
TEST(PngDecoder, DamagedPixelStreamsAreJudgedAlikeWhereverTheyFall)
{
    struct Case
    {
        std::string what;
        std::string png;
        int width = 0;
        int height = 0;
        std::string samples; // empty: refused
        std::string log;     // all the decoding logs
        bool interlaced = false;
    };
    const auto refused = [](std::string_view reason) {
        return fmt::format("Error: Failed to load image: {}\n", reason);
    };
    const auto warned = [](std::string_view damage) {
        return fmt::format("Warning: Picture read despite damage: {}\n", damage);
    };
    const std::string end = test::PngChunk("IEND", "");
    const std::string emptyStoredBlock("\0\0\0\xff\xff", 5);
    std::mt19937 random(17);
    std::vector<Case> cases;

    // Broken before the last row of a 100 x 40 picture, halfway.
    const std::string rows = GreyRows(100, 40, random);
    const std::string header = test::PngHeader(100, 40, '\0');
    const std::string half = kZlibHeader + StoredBlocks(std::string_view(rows).substr(0, 2020), false);
    const auto grey = [&](const std::string& stream) { return header + test::PngChunk("IDAT", stream) + end; };
    const auto refusal = [&](std::string what, const std::string& stream, std::string_view reason) {
        cases.push_back({std::move(what), grey(stream), 100, 40, "", refused(reason)});
    };
    refusal("an invalid block type", half + "\x07", "IDAT: invalid block type");
    refusal("a stored block whose lengths disagree", half + std::string("\x01\x10\x00\x10\x00", 5),
            "IDAT: invalid stored block lengths");
    refusal("a header that fails its check", "\x78\x02" + half.substr(2), "IDAT: incorrect header check");
    refusal("a window larger than deflate's", "\x88\x1c" + half.substr(2), "IDAT: invalid window size");
    refusal("a stream asking for a preset dictionary", std::string("\x78\x20\0\0\0\1", 6) + half.substr(2),
            "IDAT: missing LZ dictionary");
    // A row of a filter no reader knows (the eleventh, in the stream's
    // bytes 1017 to 1118) and a wrong checksum of a pixel chunk after it or
    // before it, more chunks following: the first in the file is named.
    {
        std::string badFilterRows = rows;
        badFilterRows[10 * 101] = '\x07';
        const std::string stream = kZlibHeader + StoredBlocks(badFilterRows, true) + Checksum(badFilterRows);
        const auto wrongCrc = [](std::string chunk) {
            chunk.back() = static_cast<char>(chunk.back() ^ 0x5A);
            return chunk;
        };
        cases.push_back({"an unknown filter, then a wrong checksum of its pixel chunk",
                         header + wrongCrc(test::PngChunk("IDAT", stream.substr(0, 1500))) +
                             test::PngChunk("IDAT", stream.substr(1500)) + end,
                         100, 40, "", refused("bad adaptive filter value")});
        cases.push_back({"a wrong checksum of a pixel chunk, then an unknown filter",
                         header + wrongCrc(test::PngChunk("IDAT", stream.substr(0, 500))) +
                             test::PngChunk("IDAT", stream.substr(500)) + end,
                         100, 40, "", refused("bad adaptive filter value; first damage: IDAT: CRC error")});
    }

    // Whole rows, and what follows them.
    const std::string unended = kZlibHeader + StoredBlocks(rows, false);
    const std::string whole = kZlibHeader + StoredBlocks(rows, true);
    const std::string wholeChunk = test::PngChunk("IDAT", whole + Checksum(rows));
    const std::string samples = SamplesOf(rows, 100);
    const auto kept = [&](std::string what, std::string png, std::string log) {
        cases.push_back({std::move(what), std::move(png), 100, 40, samples, std::move(log)});
    };
    const std::string fileEnds = warned("picture data ends before the end of its pixel data");
    const std::string pastRows = warned("Extra compressed data in IDAT");
    kept("a file that ends after the rows", header + wholeChunk.substr(0, 8 + whole.size()), fileEnds);
    kept("a file that ends inside the checksum", header + wholeChunk.substr(0, 8 + whole.size() + 2), fileEnds);
    kept("a file that ends inside its pixel chunk's own checksum", header + wholeChunk.substr(0, 8 + whole.size() + 6),
         fileEnds);
    kept("a stream without its checksum, and the file's end after its chunk", header + test::PngChunk("IDAT", whole),
         fileEnds);
    // Streams in one chunk and in chunks of 1, 7 and 1000 bytes alike, the
    // end chunk after them, or the file ending `cutAfter` bytes into them.
    struct Picture
    {
        std::string header;
        int width = 0;
        int height = 0;
        std::string samples; // when kept
        bool interlaced = false;
    };
    const auto inEveryChunking = [&](std::string_view what, const Picture& picture, const std::string& stream,
                                     const std::string& log, std::size_t cutAfter = std::string::npos) {
        for (const std::size_t chunkSize : {stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
            std::string png = picture.header + InChunks(stream, chunkSize);
            if (cutAfter == std::string::npos)
                png += end;
            else
                png.resize(picture.header.size() + (cutAfter - 1) / chunkSize * 12 + 8 + cutAfter);
            cases.push_back({fmt::format("{}, in chunks of {} bytes", what, chunkSize), std::move(png), picture.width,
                             picture.height, log.starts_with("Error: ") ? "" : picture.samples, log,
                             picture.interlaced});
        }
    };
    const Picture grey100x40{header, 100, 40, samples};
    const struct
    {
        const char* what;
        std::string stream;
        std::string log;
    } streams[] = {
        {"a whole stream", whole + Checksum(rows), ""},
        {"an empty stored block and an empty last block after the rows, as a flush leaves them",
         unended + emptyStoredBlock + EmptyFixedBlocks(0) + Checksum(rows), ""},
        // 250 bytes of empty stored blocks, 2 or 3 of fixed ones, and the
        // checksum: the most that may follow the last row's byte, and one
        // byte more.
        {"256 bytes of empty blocks and the checksum after the rows",
         unended + Repeated(emptyStoredBlock, 50) + EmptyFixedBlocks(0) + Checksum(rows), ""},
        {"257 bytes of empty blocks and the checksum after the rows",
         unended + Repeated(emptyStoredBlock, 50) + EmptyFixedBlocks(1) + Checksum(rows), pastRows},
        {"a wrong checksum", whole + WrongChecksum(rows), warned("IDAT: incorrect data check")},
        {"an invalid block after the rows", unended + "\x07", warned("IDAT: invalid block type")},
        {"a stream without its checksum before the end chunk", whole, warned("Not enough compressed data")},
        {"bytes past the stream's end", whole + Checksum(rows) + "abc", pastRows},
        {"a wrong checksum and more pixel data than may follow the rows",
         whole + WrongChecksum(rows) + std::string(300, 'x'), pastRows},
        {"an invalid block type halfway", half + "\x07", refused("IDAT: invalid block type")},
        // Output past the rows comes first, whether or not the break after
        // it falls in the same call of zlib's.
        {"one more literal and an invalid code after the rows", unended + [] {
             test::PackedBits bits;
             bits.Put(1, 1);
             bits.Put(1, 2);        // the fixed codes
             bits.PutCode(0x30, 8); // literal 0
             bits.PutCode(0xC6, 8); // code 286, which deflate has not
             return bits.Take();
         }(),
         pastRows},
    };
    for (const auto& entry : streams)
        inEveryChunking(entry.what, grey100x40, entry.stream, entry.log);

    // A header that declares a window of 256 bytes, the stream's distances
    // reaching 2020 bytes back, as deflate's largest window lets them: the
    // second half of the rows repeats the first.
    {
        const std::string firstHalf = rows.substr(0, 2020);
        test::PackedBits matches;
        matches.Put(1, 1);
        matches.Put(1, 2); // the fixed codes
        for (const int length : {258, 258, 258, 258, 258, 258, 258, 214}) {
            if (length == 258) {
                matches.PutCode(0xC5, 8);
            } else {
                matches.PutCode(0xC3, 8); // lengths 195 to 226
                matches.Put(static_cast<std::uint32_t>(length - 195), 5);
            }
            matches.PutCode(21, 5); // distances 1537 to 2048
            matches.Put(2020 - 1537, 9);
        }
        matches.PutCode(0, 7); // end of block
        const std::string repeated = firstHalf + firstHalf;
        const std::string smallWindow("\x08\x1d", 2);
        inEveryChunking("a window of 256 bytes declared, distances of 2020 used",
                        {header, 100, 40, SamplesOf(repeated, 100)},
                        smallWindow + StoredBlocks(firstHalf, false) + matches.Take() + Checksum(repeated), "");
    }

    // Rows that zlib still owes when the bytes run out: small flat pictures
    // as zlib makes them, whose last deflate byte completes their rows (a
    // match runs over the rows' ends), without their checksum, and cut
    // right after their rows.
    static constexpr std::pair<int, int> kFlatSizes[] = {{8, 4}, {16, 2}, {2, 8}, {1, 16}};
    for (const auto& [width, height] : kFlatSizes) {
        for (const int level : {6, 9}) {
            const std::string flatRows(static_cast<std::size_t>(height * (width + 1)), '\0');
            const std::string stream = Compressed(flatRows, level);
            const std::size_t rowsEnd = InflatingTo(stream, flatRows.size());
            EXPECT_EQ(rowsEnd, stream.size() - 4) << width << " x " << height << " at level " << level;
            const Picture flat{test::PngHeader(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                               '\0'),
                               width, height, std::string(static_cast<std::size_t>(width * height), '\0')};
            const std::string what = fmt::format("a flat {} x {} picture from zlib at level {}", width, height, level);
            inEveryChunking(what + " without its checksum", flat, stream.substr(0, stream.size() - 4),
                            warned("Not enough compressed data"));
            inEveryChunking(what + ", cut right after its rows", flat, stream, fileEnds, rowsEnd);
        }
    }

    // Damage that starts in the byte ending the last row, which libpng's
    // call for that byte meets after the row: pictures of zeros.
    static constexpr std::tuple<int, int, bool> kZeroPictures[] = {{1, 1, false}, {8, 8, false}, {8, 8, true}};
    for (const auto& [width, height, interlaced] : kZeroPictures) {
        const Picture zeroPicture{test::PngHeader(static_cast<std::uint32_t>(width),
                                                  static_cast<std::uint32_t>(height), '\0', 8, interlaced),
                                  width, height, std::string(static_cast<std::size_t>(width * height), '\0'),
                                  interlaced};
        const auto rowBytes = static_cast<std::size_t>(RowBytes(static_cast<std::uint64_t>(width),
                                                                static_cast<std::uint64_t>(height), 1, interlaced));
        const std::string what = fmt::format("{} x {}{}", width, height, interlaced ? ", interlaced" : "");
        inEveryChunking(what + ": a short end of block, then an invalid block type, in the last row's byte",
                        zeroPicture, SparseDynamicStream(rowBytes, AfterZeros::kInvalidBlockType),
                        warned("IDAT: invalid block type"));
        inEveryChunking(what + ": a distance code the sparse set lacks in the last row's byte", zeroPicture,
                        SparseDynamicStream(rowBytes, AfterZeros::kInvalidDistanceCode),
                        warned("IDAT: invalid distance code"));
    }

    // A long run of empty blocks before the last row, stored or with the
    // fixed codes, then a wrong checksum; and the run, then a broken block
    // short of the last row. The stream is judged without feeding zlib the
    // run a byte at a time (the calls are counted below).
    {
        const std::string firstRows = rows.substr(0, rows.size() - 101);
        const std::string lastRow = rows.substr(rows.size() - 101);
        const std::string emptyStoredRun = Repeated(emptyStoredBlock, 3000);
        test::PackedBits emptyFixedRun;
        for (int i = 0; i < 12000; ++i) {
            emptyFixedRun.Put(0, 1);
            emptyFixedRun.Put(1, 2);     // the fixed codes
            emptyFixedRun.PutCode(0, 7); // end of block
        }
        emptyFixedRun.Put(1, 1); // the last block,
        emptyFixedRun.Put(0, 2); // stored, from the next byte on
        const std::string firstBlocks = kZlibHeader + StoredBlocks(firstRows, false);
        inEveryChunking("a run of empty stored blocks before the last row, and a wrong checksum", grey100x40,
                        firstBlocks + emptyStoredRun + StoredBlocks(lastRow, true) + WrongChecksum(rows),
                        warned("IDAT: incorrect data check"));
        inEveryChunking("a run of empty blocks with the fixed codes before the last row, and a wrong checksum",
                        grey100x40,
                        firstBlocks + emptyFixedRun.Take() + StoredBlocks(lastRow, true).substr(1) +
                            WrongChecksum(rows),
                        warned("IDAT: incorrect data check"));
        inEveryChunking("a run of empty stored blocks, then an invalid block type before the last row", grey100x40,
                        firstBlocks + emptyStoredRun + "\x07", refused("IDAT: invalid block type"));
    }

    // Data past the rows: a stream of zeros going on for 1 GiB, in chunks
    // of a few sizes, and runs of empty blocks; each file is over 1 MB.
    const std::string zeros = test::ZeroStream(std::uint64_t{1} << 30);
    const auto zeroPicture = [&](std::string what, std::size_t bytes, std::size_t chunkSize) {
        cases.push_back({std::move(what),
                         test::PngHeader(16, 16, '\0') + InChunks(std::string_view(zeros).substr(0, bytes), chunkSize) +
                             end,
                         16, 16, std::string(256, '\0'), pastRows});
    };
    zeroPicture("a stream going on past the rows, in chunks of 1 byte", 100000, 1);
    zeroPicture("a stream going on past the rows, in chunks of 7 bytes", 700000, 7);
    zeroPicture("a stream going on past the rows, in chunks of 1 KiB", zeros.size(), 1024);
    kept("a run of empty stored blocks past the rows",
         grey(unended + Repeated(emptyStoredBlock, 300000) + EmptyFixedBlocks(0) + Checksum(rows)), pastRows);
    kept("a run of empty blocks with the fixed codes past the rows",
         grey(unended + EmptyFixedBlocks(1200000) + Checksum(rows)), pastRows);
    // The most empty pixel chunks that may follow the rows' chunk, and one
    // more.
    const std::string emptyChunk = test::PngChunk("IDAT", "");
    kept("a whole stream and 1024 empty pixel chunks", header + wholeChunk + Repeated(emptyChunk, 1024) + end, "");
    kept("a whole stream and 1025 empty pixel chunks", header + wholeChunk + Repeated(emptyChunk, 1025) + end,
         pastRows);
    kept("257 bytes of empty blocks and the checksum after the rows, then 1024 empty pixel chunks",
         header +
             test::PngChunk("IDAT", unended + Repeated(emptyStoredBlock, 50) + EmptyFixedBlocks(1) + Checksum(rows)) +
             Repeated(emptyChunk, 1024) + end,
         pastRows);

    // A one-row picture whose stream ends (its checksum's last byte) at
    // every offset from 16 bytes before to 16 after 64 KiB, where libpng
    // once met a checksum in the same call as the last row, the checksum
    // right or wrong, in the chunk of the rows or after an empty one. An
    // empty block before the row keeps it within the widest side read.
    for (int offset = -16; offset <= 16; ++offset) {
        const int width = 65519 + offset; // a stream of 17 bytes more
        const std::string row = GreyRows(width, 1, random);
        const std::string stream = kZlibHeader + emptyStoredBlock + StoredBlocks(row, true);
        for (const bool right : {true, false}) {
            const std::string checksum = right ? Checksum(row) : WrongChecksum(row);
            for (const bool emptyChunk : {false, true}) {
                const std::string chunks = emptyChunk ? test::PngChunk("IDAT", stream) + test::PngChunk("IDAT", "") +
                                                            test::PngChunk("IDAT", checksum)
                                                      : test::PngChunk("IDAT", stream + checksum);
                cases.push_back({fmt::format("a {} checksum ending {} bytes from 64 KiB{}", right ? "right" : "wrong",
                                             offset, emptyChunk ? ", after an empty chunk" : ""),
                                 test::PngHeader(static_cast<std::uint32_t>(width), 1, '\0') + chunks + end, width, 1,
                                 SamplesOf(row, width), right ? "" : warned("IDAT: incorrect data check")});
            }
        }
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        test::ResetZlibUse();
        const Image image = Image::LoadFromMemory(PngBytes(c.png));
        const test::ZlibUse use = test::CurrentZlibUse();
        EXPECT_EQ(log.Text(), c.log);
        if (c.samples.empty()) {
            EXPECT_EQ(image.GetData(), nullptr);
        } else {
            EXPECT_EQ(image.GetWidth(), c.width);
            EXPECT_EQ(image.GetHeight(), c.height);
            EXPECT_TRUE(image.GetByteSize() == c.samples.size() &&
                        std::memcmp(image.GetData(), c.samples.data(), c.samples.size()) == 0);
        }
        // No more than the rows and a byte are inflated, and the rows again
        // by libpng from stored blocks, nor much more than a piece read, of
        // files of 1 MB and more.
        const std::uint64_t rowBytes = RowBytes(static_cast<std::uint64_t>(c.width),
                                                static_cast<std::uint64_t>(c.height), 1, c.interlaced);
        EXPECT_LE(use.inflatedBytes, 2 * rowBytes + 1);
        EXPECT_LT(use.checkedBytes, std::uint64_t{128} << 10) << "of " << c.png.size();
        // zlib is called about once a chunk, a row, and a byte near the end
        // of the pixel chunks, never a byte at a time through a long stream.
        EXPECT_LE(use.inflateCalls, PixelChunks(c.png) + 2 * static_cast<std::size_t>(c.height) + 300);
    }
}

} // namespace
} // namespace qel
