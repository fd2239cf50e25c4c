/*
 * Tests how Image is built, filled, flipped and converted, and how it encodes to and decodes from
 * PNG and JPEG in memory. Helpers first build pictures as byte strings, either with an encoder or
 * by hand with chosen damage or false sizes, and Bytes hands them to Image::LoadFromMemory. A
 * refused picture shows as an Image with null data plus a log line, so the refusal tests capture
 * the log and match the reason after "Failed to load image: ". The larger tests are tables of
 * cases, and the expected texts in them must follow the wording that Image and its decoding
 * libraries log. No state is shared between tests, and random input comes from fixed seeds so each
 * run sees the same bytes.
 */
#include "RVL/Image/Image.h"

#include "RVL/Base/Error.h"
#include "support/CraftedPictures.h"
#include "support/LogCapture.h"
#include "support/PhoneJpeg.h"
#include "support/WrittenPictures.h"

#include "PictureSamples.h"

#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::AppendBigEndian;
using test::AppendBigEndian16;
using test::AppendLittleEndian;
using test::BmpHeader;
using test::FlatJpeg;
using test::PicHeader;
using test::PngChunk;
using test::PngHeader;
using test::PngPicture;
using test::LargestDifference;
using test::Ramps;
using test::ZeroStream;

// The result is a view that owns nothing, so the string must outlive it. A temporary argument
// lasts to the end of the full expression, which is enough for a call such as
// LoadFromMemory(Bytes(...)).
std::span<const std::byte> Bytes(const std::string& data)
{
    return std::as_bytes(std::span(data.data(), data.size()));
}

// Callback for the stb writers, which may deliver one picture in several pieces; hence it appends
// and never assigns. The context must point to a std::string.
void AppendToString(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A small picture of every format the encoder writes, as files hold them.
struct Encoded
{
    const char* format;
    std::string bytes;
};

// Callers pick pictures by position (0 PNG, 1 JPEG, 2 BMP, 3 TGA, 4 HDR), so a new format belongs
// at the end.
std::vector<Encoded> RealPictures(int width, int height)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    std::vector<float> hdr(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // The cast wraps at 256, giving a repeating ramp: sample 182 is 1274 / 5 = 254, and sample
        // 183 is 1281 / 5 = 256, stored as 0.
        rgb[i] = static_cast<std::uint8_t>((i * 7) / 5);
        hdr[i] = static_cast<float>(rgb[i]) / 255.0f;
    }
    // The elements exist before any writer runs because their strings' addresses are passed as
    // contexts; growing the vector between the calls could move them.
    std::vector<Encoded> out = {{"png", {}}, {"jpeg", {}}, {"bmp", {}}, {"tga (run-length)", {}}, {"hdr", {}}};
    stbi_write_png_to_func(&AppendToString, &out[0].bytes, width, height, 3, rgb.data(), width * 3);
    stbi_write_jpg_to_func(&AppendToString, &out[1].bytes, width, height, 3, rgb.data(), 90);
    stbi_write_bmp_to_func(&AppendToString, &out[2].bytes, width, height, 3, rgb.data());
    stbi_write_tga_to_func(&AppendToString, &out[3].bytes, width, height, 3, rgb.data());
    stbi_write_hdr_to_func(&AppendToString, &out[4].bytes, width, height, 3, hdr.data());
    return out;
}

// A one-pixel GIF: a clear code, the pixel and the end code.
std::string TinyGif(std::uint32_t width, std::uint32_t height)
{
    // Explicit lengths matter in these literals: the later ones hold zero bytes, at which a plain
    // C string would end.
    std::string gif("GIF89a", 6);
    AppendLittleEndian(gif, width, 2);
    AppendLittleEndian(gif, height, 2);
    gif += std::string("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9); // two colours
    gif += ',';
    AppendLittleEndian(gif, 0, 4);
    AppendLittleEndian(gif, width, 2);
    AppendLittleEndian(gif, height, 2);
    // The length of 7 counts the closing semicolon, the byte that ends a GIF.
    gif += std::string("\x00\x02\x02\x44\x01\x00;", 7);
    return gif;
}

// Gives what precedes the pixels; a caller wanting a whole picture appends the samples itself.
// Numbers are big-endian and, unlike in the parameter list, height comes before width.
std::string PsdHeader(std::uint32_t width, std::uint32_t height, std::uint16_t compression)
{
    std::string psd = "8BPS";
    AppendBigEndian16(psd, 1);
    psd += std::string(6, '\0');
    AppendBigEndian16(psd, 3); // channels
    AppendBigEndian(psd, height);
    AppendBigEndian(psd, width);
    AppendBigEndian16(psd, 8); // depth
    AppendBigEndian16(psd, 3); // RGB
    psd += std::string(12, '\0'); // no colour data, resources or layers
    AppendBigEndian16(psd, compression);
    return psd;
}

// A PIC header without pixels: the packet is followed by nothing.
std::string PicWithoutPixels(std::uint32_t width, std::uint32_t height, char channelBits)
{
    return PicHeader(width, height, channelBits) + std::string(4, '\0');
}

// The JPEG with the size in its frame header replaced.
std::string ResizedJpeg(std::string jpeg, std::uint32_t width, std::uint32_t height)
{
    // The search starts after the two-byte start marker and steps byte by byte to a baseline (C0)
    // or progressive (C2) frame header. From the FF byte, the marker takes 2 bytes, the length 2
    // and the sample depth 1, so height is at +5 and width at +7, high byte first: 4000 is written
    // as 0F A0. The bound keeps i + 8 inside the string. Sizes must fit 16 bits.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
    }
    // ADD_FAILURE marks the test as failed without returning, which a function with a return value
    // needs; the JPEG then goes back unchanged.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// Covers the constructors and what a move leaves behind. Byte sizes are width x height x channels
// x bytes per sample, so the 2 x 2 float picture of 3 channels takes 2 * 2 * 3 * 4 = 48 bytes.
TEST(Image, ConstructionAndCopyKeepEveryByte)
{
    const Image fallback;
    EXPECT_EQ(fallback.GetWidth(), 1);
    EXPECT_EQ(fallback.GetHeight(), 1);
    EXPECT_EQ(fallback.GetChannels(), 1);
    EXPECT_EQ(fallback.GetSampleType(), Image::kUnsigned8);

    Image floats(2, 2, 3, Image::kFloat32);
    ASSERT_EQ(floats.GetByteSize(), 48u);
    for (std::size_t i = 0; i < 48; ++i)
        floats.GetData()[i] = static_cast<std::uint8_t>(i * 3);
    const Image copy(floats);
    ASSERT_EQ(copy.GetByteSize(), 48u);
    // Different addresses with equal contents show that the copy has its own buffer and does not
    // share the source's.
    EXPECT_NE(copy.GetData(), floats.GetData());
    EXPECT_EQ(std::memcmp(copy.GetData(), floats.GetData(), 48), 0);

    Image moved(std::move(floats));
    EXPECT_EQ(moved.GetByteSize(), 48u);
    // A moved-from Image must report no data and size zero; PngAndJpegRoundTrip relies on that
    // state being refused by the encoder.
    EXPECT_EQ(floats.GetData(), nullptr);
    EXPECT_EQ(floats.GetByteSize(), 0u);

    const Image sized(ImageSize{3, 5}, 4, Image::kUnsigned8);
    EXPECT_EQ(sized.GetSize().width, 3);
    EXPECT_EQ(sized.GetSize().height, 5);
    EXPECT_EQ(sized.GetByteSize(), 60u);

    // One bad argument per line: a negative width, a fifth channel, and a sample type that is
    // neither of the two used here.
    EXPECT_THROW(Image(-1, 2, 3, Image::kUnsigned8), Error);
    EXPECT_THROW(Image(1, 2, 5, Image::kUnsigned8), Error);
    EXPECT_THROW(Image(1, 2, 3, 7), Error);
}

TEST(Image, FillAndFlip)
{
    Image bytes(3, 2, 2, Image::kUnsigned8);
    bytes.Fill(1.0f);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.GetData(), bytes.GetData() + 12), std::vector<std::uint8_t>(12, 255));
    // 0.5 of 255 is 127.5, and the expected 127 pins down that Fill truncates and does not round.
    bytes.Fill(0.5f);
    EXPECT_EQ(bytes.GetData()[7], 127);

    Image floats(2, 2, 1, Image::kFloat32);
    floats.Fill(0.0f);
    const auto* samples = reinterpret_cast<const float*>(floats.GetData());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(samples[i], 0.0f);

    // Three rows of two samples: the outer rows change places and the middle one, {3, 4}, stays.
    // An odd height checks that the middle row survives the swap.
    Image rows(2, 3, 1, Image::kUnsigned8);
    const std::array<std::uint8_t, 6> before = {1, 2, 3, 4, 5, 6};
    std::memcpy(rows.GetData(), before.data(), 6);
    rows.FlipVertically();
    EXPECT_EQ(std::vector<std::uint8_t>(rows.GetData(), rows.GetData() + 6),
              (std::vector<std::uint8_t>{5, 6, 3, 4, 1, 2}));
}

// The native layout has four bytes in the order blue, green, red, alpha. Channels are taken as
// red, green, blue, alpha in turn: missing colours become 0 and a missing alpha becomes 255, so a
// single channel of 200 comes out red, not grey.
TEST(Image, ConvertToNativeTable)
{
    struct Case
    {
        int channels;
        std::vector<std::uint8_t> pixel;
        std::array<std::uint8_t, 4> native; // blue, green, red, alpha
    };
    const std::vector<Case> cases = {
        {1, {200}, {0, 0, 200, 255}},
        {2, {10, 20}, {0, 20, 10, 255}},
        {3, {10, 20, 30}, {30, 20, 10, 255}},
        {4, {10, 20, 30, 40}, {30, 20, 10, 40}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channels);
        Image image(1, 1, c.channels, Image::kUnsigned8);
        std::memcpy(image.GetData(), c.pixel.data(), c.pixel.size());
        const Image native = image.ConvertToNative();
        ASSERT_EQ(native.GetChannels(), 4);
        EXPECT_EQ(std::memcmp(native.GetData(), c.native.data(), 4), 0);
    }
    try
    {
        Image(1, 1, 3, Image::kFloat32).ConvertToNative();
        // Reached only if nothing was thrown; without it the test would pass when float images
        // were accepted.
        FAIL() << "float images must be refused";
    }
    catch (const Error& e)
    {
        EXPECT_NE(std::string(e.what()).find("float image conversion error, invalid data"), std::string::npos);
    }
}

TEST(Image, PngAndJpegRoundTrip)
{
    // The samples run through 36 bytes in steps of 19 and wrap at 256, so neighbouring bytes
    // differ and a swapped channel or row would show in the comparison.
    Image image(4, 3, 3, Image::kUnsigned8);
    for (std::size_t i = 0; i < image.GetByteSize(); ++i)
        image.GetData()[i] = static_cast<std::uint8_t>(i * 19);

    const std::string png = image.EncodePNG();
    // The first byte of a PNG signature is not a letter, so the name is read from the second.
    ASSERT_EQ(png.substr(1, 3), "PNG");
    const Image decoded = Image::LoadFromMemory(Bytes(png));
    ASSERT_EQ(decoded.GetWidth(), 4);
    ASSERT_EQ(decoded.GetHeight(), 3);
    ASSERT_EQ(decoded.GetChannels(), 3);
    EXPECT_EQ(std::memcmp(decoded.GetData(), image.GetData(), image.GetByteSize()), 0);

    Image gray(16, 16, 1, Image::kUnsigned8);
    gray.Fill(0.5f);
    // JPEG loses detail even at quality 100, so the value is compared within 2 levels. The picture
    // is flat, so byte 100 has the same expected value whether the decoder returns one channel or
    // three.
    const std::string jpeg = gray.EncodeJPEG(100);
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    const Image back = Image::LoadFromMemory(Bytes(jpeg));
    ASSERT_EQ(back.GetWidth(), 16);
    ASSERT_GE(back.GetChannels(), 1);
    EXPECT_NEAR(back.GetData()[100], 127, 2);

    Image moved(std::move(gray));
    // Uses gray after the move on purpose: encoding a picture without data must throw and not
    // write an empty file.
    EXPECT_THROW((void)gray.EncodePNG(), Error);
}

TEST(Image, UndecodableInputIsLoggedAndEmpty)
{
    // The seed is fixed, so a failure can be repeated with the same noise.
    std::mt19937 random(7);
    std::string noise(256, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    // Forces a first byte that starts neither a PNG nor a JPEG, in case the noise happened to form
    // a signature.
    noise[0] = 'x'; // no picture signature

    // The third input is cut inside the PNG header chunk: 8 bytes of signature, 8 of chunk length
    // and type and 4 of width make 20, so the height is missing.
    const std::vector<std::string> inputs = {noise, std::string(), PngHeader(5, 5).substr(0, 20)};
    for (const std::string& input : inputs)
    {
        // A new capture for each input keeps one input's message from satisfying the check of the
        // next.
        test::LogCapture log;
        const Image image = Image::LoadFromMemory(Bytes(input));
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetHeight(), 0);
        EXPECT_EQ(image.GetData(), nullptr);
        EXPECT_TRUE(log.Contains("Error: Failed to load image: ")) << log.Text();
    }
}


// The flat JPEG of FlatJpeg whose one scan takes its DC and AC tables from
// the given slots; FlatJpeg defines slot 0 of each kind.
std::string JpegWithScanTables(int dcTable, int acTable)
{
    // In the scan header of a one-component JPEG, the marker and length take 4 bytes, the
    // component count 1 and the component's id 1, so its table selectors are at +6. The DC slot is
    // the high half and the AC slot the low half: slots 2 and 2 give 0x22.
    std::string jpeg = FlatJpeg(16, 16, {{1, 1}});
    const std::size_t scan = jpeg.find("\xFF\xDA");
    jpeg[scan + 6] = static_cast<char>((dcTable << 4) | acTable);
    return jpeg;
}

// Bytes put in before the first marker of the given kind.
std::string WithStrayBytes(std::string jpeg, std::string_view marker, std::string_view stray)
{
    // The marker must occur in the JPEG: find would otherwise give npos, and insert throws
    // std::out_of_range for it.
    return jpeg.insert(jpeg.find(marker), stray);
}

// A JPEG of a grey ramp, baseline or with the encoder's default progression.
std::string RampJpeg(int width, int height, bool progressive, std::vector<jpeg_scan_info> scans = {})
{
    // The ramp runs over the whole picture in row order, from 0 to at most 254, since i stays
    // below the size it is divided by.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width * height));
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<std::uint8_t>(i * 255 / grey.size());
    // Given and stored colour spaces are the same, so the writer has no colour conversion to do.
    // An empty scan list leaves the progression to the encoder; a filled one sets the scans
    // exactly.
    test::JpegCoding coding;
    coding.given = coding.stored = JCS_GRAYSCALE;
    coding.progressive = progressive;
    coding.scans = std::move(scans);
    return test::WriteJpeg(grey.data(), width, height, coding);
}

// A PNG whose chunk after the header claims 2^31 bytes or more: a length
// the format does not allow, which a reader taking it for a signed number
// would walk backwards by.
std::string PngWithChunkOf(std::uint32_t length, std::string_view type)
{
    // The claimed chunk consists of its length and type alone, without data or checksum, and
    // well-formed pixel and end chunks follow. Read as a signed 32-bit number, 0xFFFFFFF0 would be
    // -16.
    std::string png = PngHeader(4, 4, '\0');
    AppendBigEndian(png, length);
    png += type;
    return png + PngChunk("IDAT", ZeroStream(std::uint64_t{1} << 20)) + PngChunk("IEND", "");
}

// Crafted and broken pictures are refused with the reason, as a log line,
// whatever they hold; and a picture decoded after each decodes as before,
// so nothing of a refused one stays behind.
TEST(Image, CraftedPicturesAreRefusedCleanly)
{
    // This valid JPEG is decoded once up front and again after each refusal; its bytes must come
    // out the same each time.
    const std::string reference = RealPictures(67, 41)[1].bytes;
    const Image first = Image::LoadFromMemory(Bytes(reference));
    ASSERT_NE(first.GetData(), nullptr);

    const std::string png = RealPictures(67, 41)[0].bytes;
    const std::string jpeg = RealPictures(67, 41)[1].bytes;
    // Builds 1 + 63 + 63 = 127 scans, past the limit of 100. The first carries the DC coefficient.
    // The next 63 carry one AC coefficient each without its lowest bit (last two values 0, 1), and
    // the final 63 add that bit (1, 0). The encoder needs this order, as a refinement must follow
    // the scan it refines.
    std::vector<jpeg_scan_info> manyScans = {{1, {0}, 0, 0, 0, 0}};
    for (int k = 1; k < 64; ++k)
        manyScans.push_back({1, {0}, k, k, 0, 1});
    for (int k = 1; k < 64; ++k)
        manyScans.push_back({1, {0}, k, k, 1, 0});
    struct Case
    {
        const char* what;
        std::string bytes;
        // Text that must come directly after "Failed to load image: " in the log; more may follow
        // it.
        std::string reason;
    };
    // Sizes are chosen to fail for one reason. The interlaced 5 x 5 PNG needs 36 bytes, as its
    // seven passes take 2 + 2 + 3 + 4 + 4 + 9 + 12 with a filter byte per row; 35 is one short,
    // though plain rows would need just 30. The JPEG claiming 4000 x 4000 has 500 x 500 = 250000
    // blocks of 8 x 8 pixels.
    const Case cases[] = {
        {"png without pixel data", PngHeader(4000, 4000), "picture data ends before its pixels"},
        {"png cut inside its pixel data", png.substr(0, png.size() * 3 / 4), "picture data ends before its pixels"},
        {"png whose pixel chunk claims more than the file holds",
         [] {
             std::string bytes = PngHeader(5, 4, '\x02');
             // The claimed length stays below 2^31, so it passes the range check that the next two
             // cases fail, and the refusal comes from the missing data.
             AppendBigEndian(bytes, 0x70000000);
             return bytes + "IDAT" + ZeroStream(64).substr(0, 4);
         }(),
         "picture data ends before its pixels"},
        {"png with a chunk of 2^31 bytes", PngWithChunkOf(0x80000000u, "tEXt"), "PNG unsigned integer out of range"},
        {"png with a pixel chunk of nearly 2^32 bytes", PngWithChunkOf(0xFFFFFFF0u, "IDAT"),
         "PNG unsigned integer out of range"},
        {"interlaced png whose stream ends before its rows",
         PngPicture(PngHeader(5, 5, '\0', 8, true), ZeroStream(35)), "Not enough image data"},
        // The refusal names what broke the stream, as zlib words it.
        {"png whose stream breaks before its rows",
         PngPicture(PngHeader(5, 5, '\0'), "\x78\x9c\xff\xff\xff\xff"), "IDAT: invalid block type"},
        {"png with a critical chunk no reader knows",
         PngHeader(4, 4, '\0') + PngChunk("QELX", "x") + PngChunk("IDAT", ZeroStream(20)) + PngChunk("IEND", ""),
         "QELX: unhandled critical chunk"},
        {"jpeg with the data of 16 x 16 pixels for 4000 x 4000", ResizedJpeg(FlatJpeg(16, 16, {{1, 1}}), 4000, 4000),
         "picture data ends before its pixels (3 bytes of coded data for 250000 blocks of pixels)"},
        {"jpeg cut inside its coded data", jpeg.substr(0, jpeg.size() * 3 / 4), "picture data ends before its pixels"},
        // The table is hidden from a reader that walks whole segments by a
        // byte between them, which the decoder skips.
        {"jpeg whose scan uses a Huffman table never defined, behind a stray byte",
         WithStrayBytes(JpegWithScanTables(2, 2), "\xFF\xDA", std::string(1, '\0')),
         "Huffman table 0x02 was not defined"},
        {"arithmetic-coded jpeg",
         [] {
             std::vector<std::uint8_t> grey(64 * 64, 128);
             test::JpegCoding coding;
             coding.given = coding.stored = JCS_GRAYSCALE;
             coding.arithmetic = true;
             return test::WriteJpeg(grey.data(), 64, 64, coding);
         }(),
         "arithmetic-coded JPEG pictures are not read"},
        {"jpeg of two components", FlatJpeg(16, 16, {{1, 1}, {1, 1}}), "JPEG pictures of 2 components are not read"},
        {"jpeg of 127 scans", RampJpeg(16, 16, true, manyScans), "picture has more than 100 scans"},
        {"jpeg wider than the decoder reads", ResizedJpeg(FlatJpeg(16, 16, {{1, 1}}), 65535, 16),
         "Maximum supported image dimension is 65500 pixels"},
        {"jpeg that ends in its header", jpeg.substr(0, 100), "picture data ends before its pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The capture ends with this block, before the reference picture is decoded again.
            test::LogCapture log;
            const Image image = Image::LoadFromMemory(Bytes(c.bytes));
            EXPECT_EQ(image.GetData(), nullptr);
            EXPECT_EQ(image.GetWidth(), 0);
            EXPECT_EQ(image.GetHeight(), 0);
            EXPECT_TRUE(log.Contains("Failed to load image: " + c.reason)) << log.Text();
        }
        const Image again = Image::LoadFromMemory(Bytes(reference));
        // Sizes are asserted first because memcmp would otherwise read past the shorter buffer.
        ASSERT_EQ(again.GetByteSize(), first.GetByteSize());
        EXPECT_EQ(std::memcmp(again.GetData(), first.GetData(), first.GetByteSize()), 0);
    }
}

// Damage the decoders read past leaves the picture readable: it decodes to
// its full size, and what was wrong is logged as a warning.
TEST(Image, DamagedButReadablePicturesStillDecode)
{
    const std::string png = RealPictures(67, 41)[0].bytes;
    const std::string jpeg = RealPictures(67, 41)[1].bytes;
    const std::string progressive = RampJpeg(67, 41, true);
    struct Case
    {
        const char* what;
        std::string bytes;
        // With no warning expected, the log must be entirely empty, not merely free of failures.
        std::string warning; // empty: none
    };
    const Case cases[] = {
        {"png whose checksums are all wrong",
         [&] {
             std::string bytes = png;
             // Walks the chunks from behind the 8-byte signature. A chunk is 4 bytes of length, 4
             // of type, the data and 4 of checksum, hence the step of 12 + length. For the header
             // chunk at 8, with 13 bytes of data, the first checksum byte is 8 + 8 + 13 = 29 and
             // the next chunk starts at 33.
             for (std::size_t at = 8; at + 12 <= bytes.size();) {
                 // Each byte goes through uint8_t first, since a plain char of 0x80 or more may be
                 // negative and would spill ones into the higher bytes.
                 const std::uint32_t length = (static_cast<std::uint8_t>(bytes[at]) << 24) |
                                              (static_cast<std::uint8_t>(bytes[at + 1]) << 16) |
                                              (static_cast<std::uint8_t>(bytes[at + 2]) << 8) |
                                              static_cast<std::uint8_t>(bytes[at + 3]);
                 // XOR with a non-zero value changes the byte whatever it was, so the checksum is
                 // certain to be wrong.
                 bytes[at + 8 + length] ^= 0x5A;
                 at += 12 + length;
             }
             return bytes;
         }(),
         "IHDR: CRC error (2 warnings in all)"},
        {"png without its end chunk", png.substr(0, png.size() - 12), ""},
        {"png whose stream inflates beyond its rows", PngPicture(PngHeader(67, 41, '\0'), ZeroStream(1 << 20)),
         "Extra compressed data in IDAT"},
        // Its rows and the end of its last block, short of the checksum.
        {"png whose stream stops after its rows", PngPicture(PngHeader(67, 41, '\0'), [] {
             // 41 rows of 67 grey samples and one filter byte each make 41 * 68 = 2788 bytes. The
             // last 4 bytes of a zlib stream are its checksum, so dropping them leaves the row
             // data whole.
             const std::string stream = ZeroStream(41 * 68);
             return stream.substr(0, stream.size() - 4);
         }()),
         "Not enough compressed data"},
        {"jpeg with stray bytes before a marker", WithStrayBytes(jpeg, "\xFF\xDA", "abc"),
         "Corrupt JPEG data: 3 extraneous bytes before marker 0xda"},
        {"jpeg without the marker that ends it", jpeg.substr(0, jpeg.size() - 2),
         "picture data ends without the marker that ends a JPEG picture"},
        {"progressive jpeg cut between two scans", progressive.substr(0, progressive.rfind("\xFF\xDA")),
         "picture data ends without the marker that ends a JPEG picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        const Image image = Image::LoadFromMemory(Bytes(c.bytes));
        // Asserted before the size checks so that a refusal shows the log, which holds the reason.
        // The expected 67 x 41 applies to each case, so a new one must have that size too.
        ASSERT_NE(image.GetData(), nullptr) << log.Text();
        EXPECT_EQ(image.GetWidth(), 67);
        EXPECT_EQ(image.GetHeight(), 41);
        EXPECT_FALSE(log.Contains("Failed to load image")) << log.Text();
        if (c.warning.empty())
            EXPECT_EQ(log.Text(), "");
        else
            EXPECT_TRUE(log.Contains("Warning: Picture read despite damage: " + c.warning)) << log.Text();
    }
}

// Pictures of other formats are refused by their format, whole and valid
// as they may be: only PNG and JPEG are read.
TEST(Image, OtherFormatsAreRefusedByName)
{
    const std::vector<Encoded> written = RealPictures(67, 41);
    struct Case
    {
        const char* what;
        std::string bytes;
        // TGA has no signature at its start. Just the version 2 case, with a footer at its end,
        // can be named; the plain one gets the message for unknown formats.
        std::string format; // empty: not told by its bytes
    };
    // The footer's length of 18 includes the zero byte after the dot, which a plain literal would
    // lose.
    const Case cases[] = {
        {"bmp", written[2].bytes, "BMP"},
        {"top-down bmp", BmpHeader(2, -2) + std::string(16, '\x40'), "BMP"},
        {"tga", written[3].bytes, ""},
        {"tga of version 2", written[3].bytes + std::string(8, '\0') + std::string("TRUEVISION-XFILE.\0", 18), "TGA"},
        {"hdr", written[4].bytes, "HDR"},
        {"gif", TinyGif(1, 1), "GIF"},
        {"psd", PsdHeader(2, 1, 0) + std::string("rrggbb"), "PSD"},
        {"pnm", "P6\n2 1\n255\nabcdef", "PNM"},
        {"pic", PicWithoutPixels(2, 2, '\xe0'), "PIC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        EXPECT_EQ(Image::LoadFromMemory(Bytes(c.bytes)).GetData(), nullptr);
        const std::string reason = c.format.empty()
                                       ? "unknown picture format: only PNG and JPEG pictures are read"
                                       : "unsupported picture format " + c.format +
                                             ": only PNG and JPEG pictures are read";
        EXPECT_TRUE(log.Contains("Failed to load image: " + reason)) << log.Text();
        // ReadSize must refuse these too, and give the same reason as the decoder word for word.
        std::string why;
        EXPECT_FALSE(Image::ReadSize(Bytes(c.bytes), why).has_value());
        EXPECT_EQ(why, reason);
    }
}

// A picture too large is refused from its header, before a pixel costs
// memory, naming its size and the limit; its size is still read, as the
// overlay import checks it first.
TEST(Image, OversizedPicturesNameTheirSizeAndTheLimit)
{
    // The header and the start of a pixel stream: the header of a picture
    // is what comes before its pixels.
    const auto png = [](std::uint32_t width, std::uint32_t height, char colour = '\x06', char depth = 8) {
        // The defaults give 8-bit colour with alpha, which is why most refusals below speak of 4
        // channels. The 64-byte pixel stream is far too short for the sizes claimed, so a refusal
        // naming the size shows that the header was judged first.
        return PngHeader(width, height, colour, depth) + PngChunk("IDAT", ZeroStream(64));
    };
    const std::string jpeg = FlatJpeg(16, 16, {{1, 1}, {1, 1}, {1, 1}});
    const std::string side = "exceeds the limit of 65535 pixels a side";
    const std::string bytes = "exceeds the limit of 268435456 bytes of decoding memory (";
    const std::string sideBytes = "exceeds the limit of 1627389952 bytes of decoding memory (";
    struct Case
    {
        const char* what;
        std::string encoded;
        std::int32_t width, height;
        std::int32_t maxSide; // 0: the general limit
        // Continues the text "picture size W x H ", which the loop builds from width and height.
        // The memory refusals stop at the opening bracket because what follows depends on the
        // case.
        std::string refusal;  // after the picture's size
    };
    // The side limit is checked before memory: 100000 x 100000 breaks both, yet the refusal names
    // the side. At 11585 x 11585 the sides pass, but 4 channels take 536848900 bytes, about twice
    // the limit. The progressive JPEG sits exactly on its side limit and fails by memory: 16384 *
    // 16384 * 9 is 2415919104 bytes. The palette goes in at offset 33, right after the signature
    // (8) and header chunk (25), as it must precede the pixel data.
    const Case cases[] = {
        {"png", png(100000, 100000), 100000, 100000, 0, "with 4 channels " + side},
        {"png that ends after its header", PngHeader(100000, 100000), 100000, 100000, 0, "with 4 channels " + side},
        {"png of the longest sides the format allows", png(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF, 0x7FFFFFFF, 0,
         "with 4 channels " + side},
        {"png beyond the memory limit", png(11585, 11585), 11585, 11585, 0, "with 4 channels " + bytes},
        {"grey png beyond the memory limit", png(30000, 30000, '\0'), 30000, 30000, 0,
         "with 1 channels " + bytes},
        {"16-bit colour and alpha png beyond the memory limit", png(9000, 9000, '\x06', 16), 9000, 9000, 0,
         "with 4 channels " + bytes},
        {"palette png", png(20000, 20000, '\x03').insert(33, PngChunk("PLTE", std::string(6, '\x40'))), 20000, 20000, 0, "with 3 channels " + bytes},
        {"png beyond the caller's side", png(16385, 10), 16385, 10, 16384,
         "with 4 channels exceeds the limit of 16384 pixels a side"},
        {"jpeg", ResizedJpeg(jpeg, 65000, 65000), 65000, 65000, 0, "with 3 channels " + bytes},
        {"jpeg beyond the caller's side", ResizedJpeg(jpeg, 20000, 16), 20000, 16, 16384,
         "with 3 channels exceeds the limit of 16384 pixels a side"},
        // Its coefficients and its result take 9 bytes a pixel.
        {"progressive colour jpeg at the caller's side",
         FlatJpeg(16384, 16384, {{1, 1}, {1, 1}, {1, 1}}, true), 16384, 16384, 16384,
         "with 3 channels " + sideBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        // A caller's side: the reason is also handed back, as logged.
        std::string reason = "stale";
        const Image image = c.maxSide == 0 ? Image::LoadFromMemory(Bytes(c.encoded))
                                           : Image::LoadFromMemory(Bytes(c.encoded), c.maxSide, reason);
        EXPECT_EQ(image.GetData(), nullptr);
        const std::string refusal =
            "picture size " + std::to_string(c.width) + " x " + std::to_string(c.height) + " " + c.refusal;
        EXPECT_TRUE(log.Contains("Failed to load image: " + refusal)) << log.Text();
        if (c.maxSide != 0) {
            // Compared by its beginning, as the reason goes on after the expected text.
            EXPECT_TRUE(reason.starts_with(refusal)) << reason;
            // The line break in the search makes the logged reason end where the returned one
            // does, so the two must agree in full.
            EXPECT_TRUE(log.Contains("Failed to load image: " + reason + "\n")) << log.Text();
        }
        // Starts out filled to show that ReadSize clears the text when it succeeds.
        std::string why = "stale";
        // ReadSize applies neither the side nor the memory limit: it returns sizes that
        // LoadFromMemory has just refused.
        const std::optional<ImageSize> size = Image::ReadSize(Bytes(c.encoded), why);
        EXPECT_EQ(why, "");
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

// Pictures the program writes (overlays stored in projects as JPEG, grid
// pictures as PNG) decode to what they decoded to before the decoders
// changed: PNG exactly, JPEG within a few levels of the reference decoder.
TEST(Image, PicturesTheProgramWritesDecodeAsBefore)
{
    constexpr int w = 67;
    constexpr int h = 41;
    std::mt19937 random(5);
    for (int channels = 1; channels <= 4; ++channels) {
        // Ramps with noise, as a photograph has.
        std::vector<std::uint8_t> samples = Ramps(w, h, channels);
        // The noise runs from -15 to 15. The remainder is made signed before 15 is taken off, as
        // it could not go below zero otherwise, and the clamp keeps 250 + 15 from wrapping round
        // to 9.
        for (auto& sample : samples)
            sample = static_cast<std::uint8_t>(std::clamp<int>(sample + static_cast<int>(random() % 31) - 15, 0, 255));
        Image image(w, h, channels, Image::kUnsigned8);
        std::memcpy(image.GetData(), samples.data(), samples.size());

        const std::string png = image.EncodePNG();
        const Image fromPng = Image::LoadFromMemory(Bytes(png));
        // PNG must keep the channel count as well as the samples, including two channels and four.
        ASSERT_EQ(fromPng.GetChannels(), channels);
        ASSERT_EQ(fromPng.GetByteSize(), samples.size());
        EXPECT_EQ(std::memcmp(fromPng.GetData(), samples.data(), samples.size()), 0) << channels << " channels";

        for (const int quality : {100, 90, 75}) {
            SCOPED_TRACE(testing::Message() << channels << " channels at quality " << quality);
            const std::string jpeg = image.EncodeJPEG(quality);
            int width = 0, height = 0, decodedChannels = 0;
            // stb_image serves as the reference decoder. The final 0 asks for the channels the
            // JPEG itself has, and the buffer it returns belongs to this test until
            // stbi_image_free.
            stbi_uc* reference =
                stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()), static_cast<int>(jpeg.size()),
                                      &width, &height, &decodedChannels, 0);
            ASSERT_NE(reference, nullptr);
            const Image decoded = Image::LoadFromMemory(Bytes(jpeg));
            EXPECT_EQ(decoded.GetWidth(), width);
            EXPECT_EQ(decoded.GetHeight(), height);
            EXPECT_EQ(decoded.GetChannels(), decodedChannels);
            // Compares samples only when both buffers have the same size, so neither is read past
            // its end; a mismatch has already failed the checks above.
            if (decoded.GetByteSize() == static_cast<std::size_t>(width * height * decodedChannels)) {
                // Decoders may round differently when they turn JPEG coefficients into samples, so
                // up to 3 levels of difference are accepted.
                EXPECT_LE(LargestDifference(decoded.GetData(), reference, decoded.GetByteSize()), 3);
            }
            stbi_image_free(reference);
        }
    }
}

} // namespace
} // namespace qel
