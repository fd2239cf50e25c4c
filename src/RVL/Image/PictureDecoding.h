#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel {

using EncodedPicture = std::span<const std::uint8_t>;

// What a caller lets one picture cost: its longest side, and the memory its
// decoding may hold at once, the result included.
struct DecodingLimits
{
    std::int32_t maxSide = 0;
    std::int64_t maxBytes = 0;
};

// What a picture's header tells before any pixel is decoded.
struct PictureHeader
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int32_t channels = 0;      // of the decoded result
    std::int64_t decodingBytes = 0; // the most the decoder holds at once, the result included
};

// Rows top to bottom, 8-bit samples of a pixel adjacent, rows packed.
struct DecodedPicture
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;
    std::unique_ptr<std::uint8_t[]> pixels;
};

// Why a picture is refused, or nothing when its header keeps within the
// limits: a text naming its size and the limit it exceeds.
std::optional<std::string> FindLimitRefusal(const PictureHeader& header, const DecodingLimits& limits);

// The result's block for a header within the limits, allocated once before
// any row is decoded; a refusal when the memory cannot be had.
std::expected<DecodedPicture, std::string> AllocatePicture(const PictureHeader& header);

// Damage a decoder read past, logged as a warning: the first it reported
// and how many there were.
void LogPictureWarnings(std::string_view first, int count);

// PNG and JPEG pictures, told apart by their signatures; anything else is
// refused with a reason naming its format where it is a known one.
std::expected<PictureHeader, std::string> ReadPictureHeader(EncodedPicture encoded);
std::expected<DecodedPicture, std::string> DecodePicture(EncodedPicture encoded, const DecodingLimits& limits);

} // namespace qel
