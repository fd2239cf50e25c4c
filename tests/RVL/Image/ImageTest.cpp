#include "RVL/Image/Image.h"

#include "RVL/Base/Error.h"
#include "support/LogCapture.h"
#include "support/PhoneJpeg.h"

#include "CraftedPictures.h"

#include <gtest/gtest.h>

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
using test::ZeroStream;

std::span<const std::byte> Bytes(const std::string& data)
{
    return std::as_bytes(std::span(data.data(), data.size()));
}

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

std::vector<Encoded> RealPictures(int width, int height)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    std::vector<float> hdr(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<std::uint8_t>((i * 7) / 5);
        hdr[i] = static_cast<float>(rgb[i]) / 255.0f;
    }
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
    std::string gif("GIF89a", 6);
    AppendLittleEndian(gif, width, 2);
    AppendLittleEndian(gif, height, 2);
    gif += std::string("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9); // two colours
    gif += ',';
    AppendLittleEndian(gif, 0, 4);
    AppendLittleEndian(gif, width, 2);
    AppendLittleEndian(gif, height, 2);
    gif += std::string("\x00\x02\x02\x44\x01\x00;", 7);
    return gif;
}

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

std::string TgaHeader(std::uint32_t width, std::uint32_t height, char type)
{
    std::string tga(2, '\0');
    tga += type;
    tga += std::string(9, '\0');
    AppendLittleEndian(tga, width, 2);
    AppendLittleEndian(tga, height, 2);
    tga += '\x18'; // 24 bits
    tga += '\0';
    return tga;
}

// A PIC header without pixels: the packet is followed by nothing.
std::string PicWithoutPixels(std::uint32_t width, std::uint32_t height, char channelBits)
{
    return PicHeader(width, height, channelBits) + std::string(4, '\0');
}

// The JPEG with the size in its frame header replaced.
std::string ResizedJpeg(std::string jpeg, std::uint32_t width, std::uint32_t height)
{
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
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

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
    EXPECT_NE(copy.GetData(), floats.GetData());
    EXPECT_EQ(std::memcmp(copy.GetData(), floats.GetData(), 48), 0);

    Image moved(std::move(floats));
    EXPECT_EQ(moved.GetByteSize(), 48u);
    EXPECT_EQ(floats.GetData(), nullptr);
    EXPECT_EQ(floats.GetByteSize(), 0u);

    const Image sized(ImageSize{3, 5}, 4, Image::kUnsigned8);
    EXPECT_EQ(sized.GetSize().width, 3);
    EXPECT_EQ(sized.GetSize().height, 5);
    EXPECT_EQ(sized.GetByteSize(), 60u);

    EXPECT_THROW(Image(-1, 2, 3, Image::kUnsigned8), Error);
    EXPECT_THROW(Image(1, 2, 5, Image::kUnsigned8), Error);
    EXPECT_THROW(Image(1, 2, 3, 7), Error);
}

TEST(Image, FillAndFlip)
{
    Image bytes(3, 2, 2, Image::kUnsigned8);
    bytes.Fill(1.0f);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.GetData(), bytes.GetData() + 12), std::vector<std::uint8_t>(12, 255));
    bytes.Fill(0.5f);
    EXPECT_EQ(bytes.GetData()[7], 127);

    Image floats(2, 2, 1, Image::kFloat32);
    floats.Fill(0.0f);
    const auto* samples = reinterpret_cast<const float*>(floats.GetData());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(samples[i], 0.0f);

    Image rows(2, 3, 1, Image::kUnsigned8);
    const std::array<std::uint8_t, 6> before = {1, 2, 3, 4, 5, 6};
    std::memcpy(rows.GetData(), before.data(), 6);
    rows.FlipVertically();
    EXPECT_EQ(std::vector<std::uint8_t>(rows.GetData(), rows.GetData() + 6),
              (std::vector<std::uint8_t>{5, 6, 3, 4, 1, 2}));
}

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
        FAIL() << "float images must be refused";
    }
    catch (const Error& e)
    {
        EXPECT_NE(std::string(e.what()).find("float image conversion error, invalid data"), std::string::npos);
    }
}

TEST(Image, PngAndJpegRoundTrip)
{
    Image image(4, 3, 3, Image::kUnsigned8);
    for (std::size_t i = 0; i < image.GetByteSize(); ++i)
        image.GetData()[i] = static_cast<std::uint8_t>(i * 19);

    const std::string png = image.EncodePNG();
    ASSERT_EQ(png.substr(1, 3), "PNG");
    const Image decoded = Image::LoadFromMemory(Bytes(png));
    ASSERT_EQ(decoded.GetWidth(), 4);
    ASSERT_EQ(decoded.GetHeight(), 3);
    ASSERT_EQ(decoded.GetChannels(), 3);
    EXPECT_EQ(std::memcmp(decoded.GetData(), image.GetData(), image.GetByteSize()), 0);

    Image gray(16, 16, 1, Image::kUnsigned8);
    gray.Fill(0.5f);
    const std::string jpeg = gray.EncodeJPEG(100);
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    const Image back = Image::LoadFromMemory(Bytes(jpeg));
    ASSERT_EQ(back.GetWidth(), 16);
    ASSERT_GE(back.GetChannels(), 1);
    EXPECT_NEAR(back.GetData()[100], 127, 2);

    Image moved(std::move(gray));
    EXPECT_THROW((void)gray.EncodePNG(), Error);
}

TEST(Image, UndecodableInputIsLoggedAndEmpty)
{
    std::mt19937 random(7);
    std::string noise(256, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    noise[0] = 'x'; // no picture signature

    const std::vector<std::string> inputs = {noise, std::string(), PngHeader(5, 5).substr(0, 20)};
    for (const std::string& input : inputs)
    {
        test::LogCapture log;
        const Image image = Image::LoadFromMemory(Bytes(input));
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetHeight(), 0);
        EXPECT_EQ(image.GetData(), nullptr);
        EXPECT_TRUE(log.Contains("Error: Failed to load image: ")) << log.Text();
    }
}

// A header of a few bytes must not make the decoder reserve gigabytes.
TEST(Image, EnormousHeaderIsRefusedBeforeDecoding)
{
    // Sizes the decoder itself would still try to allocate.
    const std::vector<std::string> headers = {PngHeader(16000, 16000), PngHeader(30000, 30000, '\0'),
                                              PngHeader(70000, 10), BmpHeader(100000, 100000)};
    for (const std::string& header : headers)
    {
        test::LogCapture log;
        const Image image = Image::LoadFromMemory(Bytes(header));
        EXPECT_EQ(image.GetData(), nullptr);
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_TRUE(log.Contains("exceeds the limit")) << log.Text();
    }
    // A small picture of the same kind still decodes as far as its data goes.
    test::LogCapture log;
    (void)Image::LoadFromMemory(Bytes(BmpHeader(2, 2)));
    EXPECT_FALSE(log.Contains("exceeds the limit"));
}

// Headers of a few bytes that announce pictures the decoder would fill with
// zeros (or refuse only after reserving their memory): each is refused from
// what it holds before a pixel is made.
TEST(Image, CraftedHeadersOfEveryFormatAreRefused)
{
    std::string jpeg;
    {
        Image gray(16, 16, 3, Image::kUnsigned8);
        gray.Fill(0.5f);
        jpeg = gray.EncodeJPEG(90);
    }
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const std::string tooLarge = "exceeds the limit";
    const std::string shortBody = "ends before its pixels";
    const Case cases[] = {
        {"png beyond the limit", PngHeader(11585, 11585), "exceeds the limit"},
        {"16-bit png beyond the limit", [] {
             std::string png = PngHeader(6000, 6000, '\x02'); // 108 MB at 8 bits

             png[24] = 16;
             return png;
         }(), "exceeds the limit"},
        {"png without pixels", PngHeader(4000, 4000), ""},
        {"jpeg beyond the limit", ResizedJpeg(jpeg, 65535, 2048), "exceeds the limit"},
        {"jpeg with a scan for 16 x 16", ResizedJpeg(jpeg, 4000, 4000), "ends before its pixels"},
        {"bmp without pixels", BmpHeader(4000, 4000), "ends before its pixels"},
        {"bmp with one row", BmpHeader(4000, 4000) + std::string(12000, '\x7f'), "ends before its pixels"},
        {"top-down bmp without pixels", BmpHeader(4000, -4000), "ends before its pixels"},
        {"bmp of a width the decoder cannot use", BmpHeader(0x80000000u, 10),
         "picture size -2147483648 x 10 is no size the decoder can use"},
        {"bmp of no rows", BmpHeader(10, 0), "picture size 10 x 0 is no size the decoder can use"},
        // A stream is inflated no further than the rows need.
        {"png whose stream inflates beyond its rows", PngPicture(PngHeader(4, 4, '\0'), ZeroStream(1000)),
         "picture data inflates to more than the 20 bytes its 4 x 4 pixels need"},
        // The decoder would make room for the whole chunk before reading it.
        {"png whose pixel chunk claims more than the file holds",
         [] {
             std::string png = PngHeader(5, 4, '\x02');
             AppendBigEndian(png, 0x70000000);
             return png + "IDATabcd";
         }(),
         "picture data ends before its pixels (a chunk of 1879048192 bytes of it holds only 4)"},
        {"interlaced png whose stream ends before its rows",
         PngPicture(PngHeader(5, 5, '\0', 8, true), ZeroStream(35)),
         "picture data ends before its pixels (35 of 36 bytes of rows inflated)"},
        // The decoder would read the table it was never given, and its build
        // stops the program on the check that catches that.
        {"jpeg whose scan uses an AC table it does not define",
         [] {
             std::string flat = FlatJpeg(16, 16, {{1, 1}});
             const std::string acTable("\xFF\xC4\x00\x14\x10", 5);
             flat.replace(flat.find(acTable), acTable.size(), std::string("\xFF\xC4\x00\x14\x01", 5));
             return flat;
         }(),
         "picture data decodes with a Huffman table it does not define"},
        {"gif with one pixel coded", TinyGif(4000, 4000), "ends before its pixels"},
        {"gif beyond the limit", TinyGif(65535, 1000), "exceeds the limit"},
        {"tga without pixels", TgaHeader(4000, 4000, 2), "ends before its pixels"},
        {"run-length tga with one packet", TgaHeader(4000, 4000, 10) + std::string("\xff\x01\x02\x03", 4),
         "ends before its pixels"},
        {"psd without pixels", PsdHeader(4000, 4000, 0), "ends before its pixels"},
        {"run-length psd without rows", PsdHeader(4000, 4000, 1), "ends before its pixels"},
        {"hdr beyond the limit", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 5000 +X 5000\n", "exceeds the limit"},
        {"hdr without pixels", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3000 +X 3000\n", "ends before its pixels"},
        {"hdr with one run-length line",
         "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3000 +X 8\n" + std::string("\x02\x02\x00\x08\x88\x01\x88\x02\x88\x03\x88\x04", 12),
         "ends before its pixels"},
        {"hdr with a run of no pixels, which would never end",
         "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n" + std::string("\x02\x02\x00\x08\x00", 5) +
             std::string(200, '\x01'),
         "run of no pixels"},
        // A line beginning with a NUL byte ends the header too; the decoder,
        // reading zeros past the end, would never finish the cut run.
        {"hdr whose header ends in a NUL line, cut inside a run",
         std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\0\0\n-Y 5 +X 78\n\x02\x02\x00\x4e\x4e", 53) + "NNNNNN",
         "ends before its pixels"},
        {"pnm without pixels", "P6\n4000 4000\n255\n", "ends before its pixels"},
        {"16-bit pnm with half its pixels", "P5\n# comment\n100 100\n65535\n" + std::string(10000, 'x'),
         "ends before its pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        const Image image = Image::LoadFromMemory(Bytes(c.bytes));
        EXPECT_EQ(image.GetData(), nullptr);
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_TRUE(log.Contains("Failed to load image: ")) << log.Text();
        EXPECT_TRUE(log.Contains(c.reason)) << log.Text();
    }
}

// Every picture whose header can be read is refused by its size with the
// limit it exceeds, those too large for the decoder even to describe (PNG,
// PIC) included; the size is what the overlay import checks, too.
TEST(Image, OversizedPicturesOfEveryFormatNameTheirSizeAndTheLimit)
{
    std::string jpeg;
    {
        Image gray(16, 16, 3, Image::kUnsigned8);
        gray.Fill(0.5f);
        jpeg = gray.EncodeJPEG(90);
    }
    const auto png16 = [](std::uint32_t side) {
        std::string png = PngHeader(side, side, '\0');
        png[24] = 16;
        return png;
    };
    const std::string side = "exceeds the limit of 65535 pixels a side";
    const std::string bytes = "exceeds the limit of 268435456 bytes of decoding memory";
    struct Case
    {
        const char* what;
        std::string encoded;
        std::int32_t width, height;
        std::int32_t maxSide; // 0: the general limit
        std::string refusal;  // after the picture's size
    };
    const Case cases[] = {
        {"png", PngHeader(100000, 100000), 100000, 100000, 0, "with 4 channels " + side},
        {"png beyond the decoder's side", PngHeader(20000000, 1), 20000000, 1, 0, "with 4 channels " + side},
        {"16-bit grey png", png16(40000), 40000, 40000, 0, "with 1 channels " + bytes + " (6400040000 needed)"},
        {"palette png", PngHeader(20000, 20000, '\x03'), 20000, 20000, 0,
         "with 3 channels " + bytes + " (2000020000 needed)"},
        {"jpeg", ResizedJpeg(jpeg, 65535, 65535), 65535, 65535, 0,
         "with 3 channels " + bytes + " (19327156279 needed)"},
        {"bmp", BmpHeader(100000, 100000), 100000, 100000, 0, "with 3 channels " + side},
        {"top-down bmp", BmpHeader(100, -100000), 100, 100000, 0, "with 3 channels " + side},
        {"gif", TinyGif(65535, 65535), 65535, 65535, 0, "with 4 channels " + bytes + " (38653526025 needed)"},
        {"tga", TgaHeader(65535, 65535, 2), 65535, 65535, 0, "with 3 channels " + bytes + " (12884508675 needed)"},
        {"psd", PsdHeader(100000, 100000, 0), 100000, 100000, 0, "with 4 channels " + side},
        {"hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n", 100000, 100000, 0,
         "with 3 channels " + side},
        {"pnm", "P6\n100000 100000\n255\n", 100000, 100000, 0, "with 3 channels " + side},
        {"pic", PicWithoutPixels(65535, 65535, '\xe0'), 65535, 65535, 0,
         "with 3 channels " + bytes + " (30063853575 needed)"},
        {"pic with alpha", PicWithoutPixels(65535, 65535, '\xf0'), 65535, 65535, 0,
         "with 4 channels " + bytes + " (17179344900 needed)"},
        // Within a caller's larger limit, the decoder's own limit is named.
        {"png beyond the decoder's samples", PngHeader(40000, 40000, '\0'), 40000, 40000, 65535,
         "with 1 channels exceeds the decoder's limit of 1073741824 samples"},
        {"pic beyond the decoder's pixels", PicWithoutPixels(30000, 30000, '\xe0'), 30000, 30000, 65535,
         "with 3 channels exceeds the decoder's limit of 268435456 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        const Image image = c.maxSide == 0 ? Image::LoadFromMemory(Bytes(c.encoded))
                                           : Image::LoadFromMemory(Bytes(c.encoded), c.maxSide);
        EXPECT_EQ(image.GetData(), nullptr);
        EXPECT_TRUE(log.Contains("Failed to load image: picture size " + std::to_string(c.width) + " x " +
                                 std::to_string(c.height) + " " + c.refusal))
            << log.Text();
        const std::optional<ImageSize> size = Image::ReadSize(Bytes(c.encoded));
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

// The checks above must not refuse a complete picture of any format, the
// run-length ones included.
TEST(Image, CompletePicturesOfEveryFormatStillDecode)
{
    std::vector<Encoded> pictures = RealPictures(67, 41);
    pictures.push_back({"gif", TinyGif(1, 1)});
    pictures.push_back({"pnm", "P6\n2 1\n255\n" + std::string("abcdef")});
    pictures.push_back({"psd", PsdHeader(2, 1, 0) + std::string("rrggbb")});
    // Each coding and mode the decoder's memory is worked out for, with a
    // stream of exactly the rows it needs.
    pictures.push_back({"top-down bmp", BmpHeader(2, -2) + std::string(16, '\x40')});
    pictures.push_back({"interlaced png", PngPicture(PngHeader(5, 5, '\0', 8, true), ZeroStream(36))});
    pictures.push_back({"interlaced 16-bit png with alpha", PngPicture(PngHeader(5, 5, '\x06', 16, true), ZeroStream(211))});
    pictures.push_back({"palette png with transparency",
                        PngPicture(PngHeader(3, 3, '\x03'), ZeroStream(12),
                                   PngChunk("PLTE", std::string(6, '\x40')) + PngChunk("tRNS", std::string(1, '\x80')))});
    pictures.push_back({"progressive jpeg", FlatJpeg(67, 41, {{1, 1}, {1, 1}, {1, 1}}, true)});
    pictures.push_back({"four-component jpeg", FlatJpeg(67, 41, {{1, 1}, {1, 1}, {1, 1}, {1, 1}})});
    pictures.push_back({"progressive grey jpeg", FlatJpeg(67, 41, {{1, 1}}, true)});
    pictures.push_back({"gif of runs", test::RunsGif(67, 41)});
    pictures.push_back({"hdr of runs", test::RunsHdr(67, 41)});
    pictures.push_back({"pic of runs", test::RunsPic(67, 41)});
    for (const Encoded& picture : pictures) {
        SCOPED_TRACE(picture.format);
        test::LogCapture log;
        const Image image = Image::LoadFromMemory(Bytes(picture.bytes));
        EXPECT_NE(image.GetData(), nullptr) << log.Text();
        EXPECT_GT(image.GetWidth(), 0);
        EXPECT_GT(image.GetHeight(), 0);
        EXPECT_FALSE(log.Contains("Failed to load image")) << log.Text();
    }
    // Cut anywhere in its pixels, each is refused rather than padded.
    for (const Encoded& picture : RealPictures(67, 41)) {
        SCOPED_TRACE(picture.format);
        const std::string cut = picture.bytes.substr(0, picture.bytes.size() * 3 / 4);
        test::LogCapture log;
        EXPECT_EQ(Image::LoadFromMemory(Bytes(cut)).GetData(), nullptr);
    }
}

// The PIC decoder converts a result it no longer has when a packet breaks
// off mid-row: such a file crashed the program. A whole one keeps the
// file's own channels and colours.
TEST(Image, PicPicturesKeepTheirChannelsAndABrokenOneIsRefused)
{
    const auto run = [](std::uint16_t count, std::string_view colour) {
        std::string packet("\x80", 1);
        AppendBigEndian16(packet, count);
        return packet + std::string(colour);
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        std::int32_t channels; // 0: refused
    };
    const Case cases[] = {
        {"rgb", PicHeader(3, 2, '\xe0', '\x02') + run(3, "\x10\x20\x30") + run(3, "\x10\x20\x30"), 3},
        {"rgba", PicHeader(3, 2, '\xf0', '\x02') + run(3, "\x10\x20\x30\x40") + run(3, "\x10\x20\x30\x40"), 4},
        {"rgb whose second row's run overruns it",
         PicHeader(3, 2, '\xe0', '\x02') + run(3, "\x10\x20\x30") + run(76, "\x10\x20\x30"), 0},
        {"rgba whose second row's run overruns it",
         PicHeader(3, 2, '\xf0', '\x02') + run(3, "\x10\x20\x30\x40") + run(76, "\x10\x20\x30\x40"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        const Image image = Image::LoadFromMemory(Bytes(c.bytes));
        if (c.channels == 0) {
            EXPECT_EQ(image.GetData(), nullptr);
            EXPECT_TRUE(log.Contains("Failed to load image: ")) << log.Text();
            continue;
        }
        ASSERT_NE(image.GetData(), nullptr) << log.Text();
        EXPECT_EQ(image.GetChannels(), c.channels);
        const std::string expected = std::string("\x10\x20\x30\x40").substr(0, static_cast<std::size_t>(c.channels));
        for (std::size_t pixel = 0; pixel < 6; ++pixel)
            EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(image.GetData()) + pixel * expected.size(),
                                       expected.size()),
                      expected)
                << "pixel " << pixel;
    }
}

} // namespace
} // namespace qel
