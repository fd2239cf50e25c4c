/*
 * Walks the chunks of a PNG held in memory, gathers the header fields and the place of the pixel
 * stream, and works out how many inflated bytes the declared size needs. ReadPngLayout comes
 * first; its result must go to FindPngStreamMismatch with the same bytes, because the stream's
 * parts are kept as offsets into them. That function inflates the stream with stb_image into a
 * buffer of the needed size and compares the two. For interlaced pictures the need is summed over
 * the seven passes.
 */
#include "RVL/Image/PngLayout.h"

#include "RVL/Image/EncodedBytes.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace qel {

namespace {

using namespace encoded;

// Columns and rows of one of the seven passes of Adam7 interlacing.
std::pair<std::uint64_t, std::uint64_t> PassSize(int pass, std::uint64_t width, std::uint64_t height)
{
    static constexpr std::uint32_t kOrigin[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static constexpr std::uint32_t kSpacing[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    // Rounds up the pixels left after the pass's origin. No origin exceeds its spacing less one,
    // so the unsigned sum cannot wrap: width 1 in the second pass gives (1 + 8 - 1 - 4) / 8 = 0
    // columns.
    const auto count = [&](std::uint64_t size, int axis) {
        return (size + kSpacing[pass][axis] - 1 - kOrigin[pass][axis]) / kSpacing[pass][axis];
    };
    return {count(width, 0), count(height, 1)};
}

} // namespace

std::uint32_t PngLayout::StoredChannels() const
{
    // Colour type 3 has bit 2 set as well, so without this return a palette picture would count
    // three samples.
    if (Palette())
        return 1;
    return (colour & 2 ? 3 : 1) + (colour & 4 ? 1 : 0);
}

std::uint64_t PngLayout::RowBytes() const
{
    const std::uint64_t bitsPerPixel = std::uint64_t{StoredChannels()} * depth;
    // A row is rounded up to whole bytes and led by one filter byte: ten 1-bit pixels take (10 +
    // 7) / 8 + 1 = 3 bytes.
    const auto rows = [&](std::uint64_t x, std::uint64_t y) { return ((x * bitsPerPixel + 7) / 8 + 1) * y; };
    if (!interlaced)
        return rows(width, height);
    std::uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const auto [x, y] = PassSize(pass, width, height);
        if (x != 0 && y != 0) // an empty pass has no rows, not even filter bytes
            total += rows(x, y);
    }
    return total;
}

// Compares all seven passes, as the last is not the largest at every size: 8 x 8 gives 32 from the
// last pass, 1 x 1 gives 1 from the first.
std::uint64_t PngLayout::LargestPassPixels() const
{
    std::uint64_t largest = 0;
    for (int pass = 0; interlaced && pass < 7; ++pass) {
        const auto [x, y] = PassSize(pass, width, height);
        largest = std::max(largest, x * y);
    }
    return largest;
}

// Walks the chunks the way the decoder does: Apple's marker chunk may come
// before the header, the header must come first otherwise, and the pixel
// stream is every IDAT chunk up to the end chunk, joined.
std::optional<PngLayout> ReadPngLayout(std::span<const std::uint8_t> d)
{
    if (!Starts(d, std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return std::nullopt;
    PngLayout layout;
    bool header = false;
    for (std::size_t pos = 8; pos + 8 <= d.size();) {
        const std::size_t length = Be32(d, pos);
        const std::size_t data = pos + 8;
        // Clipped so that a length beyond the end leads to no read there; the loop condition keeps
        // `data` within the size, so the subtraction cannot wrap.
        const std::size_t present = std::min(length, d.size() - data);
        if (HoldsAt(d, pos + 4, "CgBI")) {
            layout.bareDeflate = true;
        } else if (HoldsAt(d, pos + 4, "IHDR")) {
            // A second header or one cut short ends the walk, which keeps the fixed offsets below
            // inside the 13 bytes.
            if (header || length != 13 || present != 13)
                return std::nullopt;
            header = true;
            layout.width = Be32(d, data);
            layout.height = Be32(d, data + 4);
            layout.depth = d[data + 8];
            layout.colour = d[data + 9];
            layout.interlaced = d[data + 12] != 0;
        } else if (!header) {
            return std::nullopt;
        } else if (HoldsAt(d, pos + 4, "tRNS")) {
            layout.transparency = layout.transparency || layout.streamParts.empty();
        } else if (HoldsAt(d, pos + 4, "IDAT")) {
            layout.streamParts.emplace_back(data, present);
            layout.streamBytes += present;
            // Can be true for the last part only, since the walk stops at a cut chunk; the
            // mismatch text relies on this when it reports the last part.
            layout.streamCut = present < length;
        } else if (HoldsAt(d, pos + 4, "IEND")) {
            break;
        }
        if (present < length)
            break;
        pos = data + length + 4;
    }
    if (!header)
        return std::nullopt;
    return layout;
}

std::string FindPngStreamMismatch(std::span<const std::uint8_t> d, const PngLayout& layout)
{
    if (layout.streamCut)
        return fmt::format("picture data ends before its pixels (a chunk of {} bytes of it holds only {})",
                           Be32(d, layout.streamParts.back().first - 8), layout.streamParts.back().second);
    const std::uint64_t need = layout.RowBytes();
    if (need == 0 || need > static_cast<std::uint64_t>(INT_MAX) || layout.streamParts.empty() ||
        layout.streamBytes > static_cast<std::uint64_t>(INT_MAX))
        return {}; // beyond what the decoder takes: it refuses the picture itself
    std::string joined;
    // One part is inflated in place. Several are copied together, as stb_image takes a single
    // contiguous run, and `joined` has to live until the call is done.
    const char* stream = reinterpret_cast<const char*>(d.data() + layout.streamParts.front().first);
    if (layout.streamParts.size() > 1) {
        joined.reserve(static_cast<std::size_t>(layout.streamBytes));
        for (const auto& [offset, length] : layout.streamParts)
            joined.append(reinterpret_cast<const char*>(d.data() + offset), length);
        stream = joined.data();
    }
    // Only pages the stream fills become resident: a short stream costs
    // what it holds, a long one no more than the rows need.
    const auto rows = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(need));
    const int streamLength = static_cast<int>(layout.streamBytes);
    const int inflated =
        layout.bareDeflate
            ? stbi_zlib_decode_noheader_buffer(rows.get(), static_cast<int>(need), stream, streamLength)
            : stbi_zlib_decode_buffer(rows.get(), static_cast<int>(need), stream, streamLength);
    if (inflated < 0) {
        // Only a full buffer means too much data; other failures are left to the decoder to
        // report.
        const char* reason = stbi_failure_reason();
        if (reason == nullptr || std::string_view(reason) != "output buffer limit")
            return {};
        return fmt::format("picture data inflates to more than the {} bytes its {} x {} pixels need", need,
                           layout.width, layout.height);
    }
    if (static_cast<std::uint64_t>(inflated) < need)
        return fmt::format("picture data ends before its pixels ({} of {} bytes of rows inflated)", inflated, need);
    return {};
}

} // namespace qel
