/*
 * Recognises a picture by its bytes and hands it to the PNG or JPEG reader, either for the header
 * alone or for the pixels. Both entry points test in the same order, so the same bytes reach the
 * same reader; other formats are refused with a text that names them where possible. Beside these
 * stand the steps that hold a header against the limits, allocate the pixels it describes and log
 * the damage a reader got past.
 */
#include "RVL/Image/PictureDecoding.h"

#include "RVL/Image/JpegDecoder.h"
#include "RVL/Image/PngDecoder.h"

#include "RVL/Base/Log.h"

#include <fmt/format.h>

#include <cstring>
#include <new>
#include <string_view>

namespace qel {

namespace {

bool StartsWith(EncodedPicture encoded, std::string_view magic)
{
    return encoded.size() >= magic.size() && std::memcmp(encoded.data(), magic.data(), magic.size()) == 0;
}

// Formats a user may still have pictures of, named in the refusal so that
// it says what to convert; the window offers only PNG and JPEG.
std::string_view OtherFormatName(EncodedPicture encoded)
{
    static constexpr struct
    {
        std::string_view magic;
        std::string_view name;
    } kFormats[] = {
        {"BM", "BMP"},
        {"GIF8", "GIF"},
        {"8BPS", "PSD"},
        {{"\x53\x80\xF6\x34", 4}, "PIC"},
        {"#?RADIANCE", "HDR"},
        {"#?RGBE", "HDR"},
    };
    for (const auto& format : kFormats)
        if (StartsWith(encoded, format.magic))
            return format.name;
    // Two characters alone would match ordinary text, so the third byte must be white space or the
    // start of a comment, as in a PNM header.
    if (encoded.size() >= 3 && encoded[0] == 'P' && encoded[1] >= '1' && encoded[1] <= '7' &&
        std::string_view(" \t\r\n#").find(static_cast<char>(encoded[2])) != std::string_view::npos)
        return "PNM";
    // A TGA file has no signature at its start; version 2 ends in one.
    static constexpr std::string_view kTgaFooter{"TRUEVISION-XFILE.\0", 18};
    // The explicit length of 18 includes the closing NUL. The size test comes first, so the
    // subtraction cannot point before the start of the data.
    if (encoded.size() >= kTgaFooter.size() &&
        std::memcmp(encoded.data() + encoded.size() - kTgaFooter.size(), kTgaFooter.data(), kTgaFooter.size()) == 0)
        return "TGA";
    return {};
}

std::string UnsupportedFormat(EncodedPicture encoded)
{
    const std::string_view name = OtherFormatName(encoded);
    if (name.empty())
        return "unknown picture format: only PNG and JPEG pictures are read";
    return fmt::format("unsupported picture format {}: only PNG and JPEG pictures are read", name);
}

} // namespace

std::optional<std::string> FindLimitRefusal(const PictureHeader& header, const DecodingLimits& limits)
{
    // A lambda, so that the text is only formatted when there is a refusal to report.
    const auto picture = [&] {
        return fmt::format("picture size {} x {} with {} channels", header.width, header.height, header.channels);
    };
    // The limits themselves are allowed: with maxSide 100, a side of 100 passes and 101 is
    // refused.
    if (header.width > limits.maxSide || header.height > limits.maxSide)
        return fmt::format("{} exceeds the limit of {} pixels a side", picture(), limits.maxSide);
    if (header.decodingBytes > limits.maxBytes)
        return fmt::format("{} exceeds the limit of {} bytes of decoding memory ({} needed)", picture(),
                           limits.maxBytes, header.decodingBytes);
    return std::nullopt;
}

// Expects sides that fit 32 bits and a product that fits 64, since neither is tested here; a
// header held to suitable limits by FindLimitRefusal meets this.
std::expected<DecodedPicture, std::string> AllocatePicture(const PictureHeader& header)
{
    DecodedPicture picture;
    picture.width = static_cast<std::int32_t>(header.width);
    picture.height = static_cast<std::int32_t>(header.height);
    picture.channels = header.channels;
    const std::int64_t bytes = header.width * header.height * header.channels;
    // The nothrow form turns a failed allocation into an error text instead of an exception. The
    // bytes are left uninitialised, so whoever fills the picture has to write all of them: 640 x
    // 480 with 3 channels is 921600.
    picture.pixels.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]);
    if (!picture.pixels)
        return std::unexpected(fmt::format("no memory for the {} bytes of the picture's pixels", bytes));
    return picture;
}

void LogPictureWarnings(std::string_view first, int count)
{
    if (count <= 1)
        LogWarning("Picture read despite damage: {}", first);
    else
        LogWarning("Picture read despite damage: {} ({} warnings in all)", first, count);
}

std::expected<PictureHeader, std::string> ReadPictureHeader(EncodedPicture encoded)
{
    if (IsPng(encoded))
        return ReadPngHeader(encoded);
    if (IsJpeg(encoded))
        return ReadJpegHeader(encoded);
    return std::unexpected(UnsupportedFormat(encoded));
}

std::expected<DecodedPicture, std::string> DecodePicture(EncodedPicture encoded, const DecodingLimits& limits)
{
    if (IsPng(encoded))
        return DecodePng(encoded, limits);
    if (IsJpeg(encoded))
        return DecodeJpeg(encoded, limits);
    return std::unexpected(UnsupportedFormat(encoded));
}

} // namespace qel
