#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qel {

// What a PNG's chunks tell before any pixel is inflated: the header, the
// chunks that change how the decoder lays out its pixels, and where the
// compressed pixel stream lies.
struct PngLayout
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;   // bits per sample
    std::uint32_t colour = 0;  // colour type
    bool interlaced = false;
    bool transparency = false; // a tRNS chunk before the pixels
    bool bareDeflate = false;  // Apple's variant: a stream without zlib header
    // The IDAT chunks as the decoder joins them, clipped to the bytes present:
    // offset and length of each.
    std::vector<std::pair<std::size_t, std::size_t>> streamParts;
    std::uint64_t streamBytes = 0;
    // An IDAT chunk claims more bytes than the file holds after it: the
    // decoder would make room for all of them before it reads any.
    bool streamCut = false;

    bool Palette() const { return colour == 3; }
    // Samples per pixel as the rows are stored (1 for a palette picture).
    std::uint32_t StoredChannels() const;
    // The inflated bytes every row of every pass needs, filter bytes included.
    std::uint64_t RowBytes() const;
    // The pixels of the largest interlacing pass; 0 for a picture without.
    std::uint64_t LargestPassPixels() const;
};

// The layout of a PNG with a header chunk; empty for anything else.
std::optional<PngLayout> ReadPngLayout(std::span<const std::uint8_t> encoded);

// Inflates the pixel stream into a buffer of exactly the size the rows need
// and says, if so, that it holds more or less than that; so a stream of a
// few bytes that inflates to gigabytes is refused as soon as it has filled
// what the declared size needs, and so is a chunk of it that claims more
// bytes than the file holds. An empty text when the stream fits, or when it
// is corrupt in a way the decoder reports itself.
std::string FindPngStreamMismatch(std::span<const std::uint8_t> encoded, const PngLayout& layout);

} // namespace qel
