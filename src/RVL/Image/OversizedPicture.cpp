#include "RVL/Image/OversizedPicture.h"

#include "RVL/Image/EncodedBytes.h"

#include <string_view>

#include <fmt/format.h>

namespace qel {

namespace {

using namespace encoded;

// The decoder's PNG limits, tested in the order and the integer arithmetic
// it uses, so that exactly the headers it refuses for their size are read.
std::optional<OversizedPicture> ReadPng(Bytes d)
{
    constexpr std::uint32_t kMaxDimension = 1u << 24;
    constexpr std::uint32_t kMaxSamples = 1u << 30;
    if (!HoldsAt(d, 0, std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return std::nullopt;
    std::size_t chunk = 8;
    // Apple's variant puts a chunk of its own before the header.
    if (HoldsAt(d, chunk + 4, "CgBI"))
        chunk += 12 + std::size_t{Be32(d, chunk)};
    if (!HoldsAt(d, chunk + 4, "IHDR") || Be32(d, chunk) != 13 || d.size() < chunk + 21)
        return std::nullopt;
    const std::size_t at = chunk + 8;
    const std::uint32_t width = Be32(d, at);
    const std::uint32_t height = Be32(d, at + 4);
    const std::uint32_t depth = d[at + 8];
    const std::uint32_t colour = d[at + 9];
    const bool depthKnown = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    const bool palette = colour == 3;
    if (!depthKnown || colour > 6 || (palette && depth == 16) || (!palette && (colour & 1) != 0) ||
        d[at + 10] != 0 || d[at + 11] != 0 || d[at + 12] > 1 || width == 0 || height == 0)
        return std::nullopt;
    OversizedPicture picture;
    picture.width = width;
    picture.height = height;
    // A palette picture comes out as RGB (RGBA with a transparency chunk,
    // which only a scan of the whole file would tell).
    picture.channels = palette ? 3 : static_cast<std::int32_t>((colour & 2 ? 3 : 1) + (colour & 4 ? 1 : 0));
    const std::uint32_t decodedChannels = palette ? 4 : static_cast<std::uint32_t>(picture.channels);
    if (width > kMaxDimension || height > kMaxDimension)
        picture.decoderLimit = fmt::format("{} pixels a side", kMaxDimension);
    else if (kMaxSamples / width / decodedChannels < height)
        picture.decoderLimit =
            palette ? fmt::format("{} pixels", kMaxSamples / 4) : fmt::format("{} samples", kMaxSamples);
    else
        return std::nullopt;
    return picture;
}

// Softimage PIC: size at 92, channel packets of 4 bytes from 104.
std::optional<OversizedPicture> ReadPic(Bytes d)
{
    constexpr std::uint32_t kMaxPixels = 1u << 28;
    if (!HoldsAt(d, 0, kPicMagic) || !HoldsAt(d, 88, "PICT") || d.size() <= 96)
        return std::nullopt;
    const std::uint32_t width = Be16(d, 92);
    const std::uint32_t height = Be16(d, 94);
    if (width == 0 || kMaxPixels / width >= height)
        return std::nullopt;
    std::uint32_t channelBits = 0;
    bool chained = true;
    for (std::size_t packet = 0, at = 104; chained; ++packet, at += 4)
    {
        if (packet == 10 || at + 4 >= d.size() || d[at + 1] != 8)
            return std::nullopt;
        chained = d[at] != 0;
        channelBits |= d[at + 3];
    }
    OversizedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = (channelBits & 0x10) != 0 ? 4 : 3;
    picture.decoderLimit = fmt::format("{} pixels", kMaxPixels);
    return picture;
}

} // namespace

std::optional<OversizedPicture> ReadOversizedPicture(std::span<const std::uint8_t> encoded)
{
    if (auto png = ReadPng(encoded))
        return png;
    return ReadPic(encoded);
}

} // namespace qel
