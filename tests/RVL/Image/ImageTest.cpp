#include "RVL/Image/Image.h"

#include "RVL/Base/Error.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qel {
namespace {

std::span<const std::byte> Bytes(const std::string& data)
{
    return std::as_bytes(std::span(data.data(), data.size()));
}

void AppendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A PNG signature and header chunk claiming the given size, and no pixels.
std::string PngHeader(std::uint32_t width, std::uint32_t height, char colourType = '\x06')
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendBigEndian(png, 13);
    png += "IHDR";
    AppendBigEndian(png, width);
    AppendBigEndian(png, height);
    png += '\x08'; // 8 bits per sample
    png += colourType;
    png += std::string(3, '\0');
    AppendBigEndian(png, 0);                       // CRC (not checked)
    return png;
}

// A Windows bitmap file and info header claiming the given size, 24 bits.
std::string BmpHeader(std::uint32_t width, std::uint32_t height)
{
    std::string bmp = "BM";
    AppendLittleEndian(bmp, 54, 4); // file size (not checked)
    AppendLittleEndian(bmp, 0, 4);
    AppendLittleEndian(bmp, 54, 4); // pixel offset
    AppendLittleEndian(bmp, 40, 4); // info header size
    AppendLittleEndian(bmp, width, 4);
    AppendLittleEndian(bmp, height, 4);
    AppendLittleEndian(bmp, 1, 2);  // planes
    AppendLittleEndian(bmp, 24, 2); // bits per pixel
    bmp += std::string(24, '\0');
    return bmp;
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

} // namespace
} // namespace qel
