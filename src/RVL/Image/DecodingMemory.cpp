#include "RVL/Image/DecodingMemory.h"

#include "RVL/Image/EncodedBytes.h"
#include "RVL/Image/PngLayout.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace qel {

namespace {

using namespace encoded;

// More than any format costs a pixel (an interlaced 16-bit PNG with alpha
// takes 20 bytes): counted, with the encoded bytes, when a header reads
// here otherwise than the decoder read it.
constexpr std::int64_t kWorstBytesPerPixel = 24;
// The decoder takes no side longer than this.
constexpr std::int64_t kLongestSide = std::int64_t{1} << 24;

// The decoder takes a JPEG after any number of fill bytes before its start.
bool IsJpeg(Bytes d)
{
    std::size_t pos = 0;
    while (pos < d.size() && d[pos] == 0xFF)
        ++pos;
    return pos > 0 && pos < d.size() && d[pos] == 0xD8;
}

struct JpegFrame
{
    bool progressive = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> sampling; // per component, horizontal and vertical
};

// The frame header the decoder reads: the first of the three codings it
// knows, reached over whole segments and stray bytes between them.
std::optional<JpegFrame> ReadJpegFrame(Bytes d)
{
    std::size_t pos = 0;
    while (pos < d.size() && d[pos] == 0xFF)
        ++pos;
    ++pos; // the start of image
    while (pos < d.size()) {
        if (d[pos] != 0xFF) {
            ++pos;
            continue;
        }
        while (pos < d.size() && d[pos] == 0xFF)
            ++pos;
        if (pos + 2 >= d.size())
            return std::nullopt;
        const std::uint8_t marker = d[pos++];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (pos + 8 > d.size())
                return std::nullopt;
            JpegFrame frame;
            frame.progressive = marker == 0xC2;
            frame.height = Be16(d, pos + 3);
            frame.width = Be16(d, pos + 5);
            const std::size_t components = d[pos + 7];
            if (components == 0 || components > 4 || pos + 8 + 3 * components > d.size())
                return std::nullopt;
            for (std::size_t c = 0; c < components; ++c) {
                const std::uint8_t factors = d[pos + 8 + 3 * c + 1];
                frame.sampling.emplace_back(std::max(factors >> 4, 1), std::max(factors & 15, 1));
            }
            return frame;
        }
        pos += Be16(d, pos);
    }
    return std::nullopt;
}

// Each component is decoded into a plane padded to whole units of the
// largest sampling (a progressive picture keeps 2-byte coefficients for it
// besides), then all planes are converted at once into the result: grey or
// colour, the fourth component of CMYK and YCCK pictures folded in.
std::optional<std::int64_t> JpegBytes(Bytes d, std::int64_t width, std::int64_t height)
{
    const auto frame = ReadJpegFrame(d);
    if (!frame || frame->width != width || frame->height != height)
        return std::nullopt;
    std::int64_t hMax = 1, vMax = 1;
    for (const auto& [h, v] : frame->sampling) {
        hMax = std::max(hMax, h);
        vMax = std::max(vMax, v);
    }
    const std::int64_t unitsAcross = (width + 8 * hMax - 1) / (8 * hMax);
    const std::int64_t unitsDown = (height + 8 * vMax - 1) / (8 * vMax);
    const auto components = static_cast<std::int64_t>(frame->sampling.size());
    std::int64_t bytes = 0;
    for (const auto& [h, v] : frame->sampling) {
        const std::int64_t plane = unitsAcross * h * 8 * unitsDown * v * 8;
        bytes += plane + 15;
        if (frame->progressive)
            bytes += 2 * plane + 15;
        bytes += width + 3; // a line buffer for resampling
    }
    return bytes + (components >= 3 ? 3 : 1) * width * height + 1;
}

// The compressed stream is gathered in a buffer that doubles as it grows,
// inflated in full, unfiltered into the pixels (through one pass at a time
// when interlaced), and only then let go of; a palette is expanded into a
// new buffer, 16-bit samples are narrowed into one.
std::optional<std::int64_t> PngBytes(Bytes d, std::int64_t width, std::int64_t height)
{
    const auto layout = ReadPngLayout(d);
    if (!layout || layout->width != width || layout->height != height)
        return std::nullopt;
    std::int64_t gathered = 0;
    if (!layout->streamParts.empty()) {
        gathered = std::max<std::int64_t>(static_cast<std::int64_t>(layout->streamParts.front().second), 4096);
        while (gathered < static_cast<std::int64_t>(layout->streamBytes))
            gathered *= 2;
    }
    const auto rows = static_cast<std::int64_t>(layout->RowBytes());
    const std::int64_t sampleBytes = layout->depth == 16 ? 2 : 1;
    const std::int64_t channels =
        layout->Palette() ? 1 : layout->StoredChannels() + (layout->transparency ? 1 : 0);
    const std::int64_t pixels = width * height;
    const std::int64_t out = pixels * channels * sampleBytes;
    const auto pass = static_cast<std::int64_t>(layout->LargestPassPixels()) * channels * sampleBytes;
    std::int64_t bytes = std::max(gathered + rows, rows + out + pass);
    if (layout->Palette())
        bytes = std::max(bytes, rows + out + pixels * (layout->transparency ? 4 : 3));
    if (sampleBytes == 2)
        bytes = std::max(bytes, out + out / 2);
    return bytes;
}

} // namespace

std::int64_t EstimateDecodingBytes(std::span<const std::uint8_t> d, std::int64_t width, std::int64_t height,
                                   std::int32_t channels)
{
    if (width > kLongestSide || height > kLongestSide)
        return std::numeric_limits<std::int64_t>::max();
    width = std::max<std::int64_t>(width, 0);
    height = std::max<std::int64_t>(height, 0);
    const std::int64_t pixels = width * height;
    const std::int64_t samples = pixels * std::clamp(channels, 1, 4);
    std::optional<std::int64_t> bytes;
    // In the order the decoder tries the formats.
    if (Starts(d, "\x89PNG"))
        bytes = PngBytes(d, width, height);
    else if (Starts(d, "BM"))
        bytes = samples;
    else if (Starts(d, "GIF8"))
        bytes = pixels * 9; // the frame, the background it is drawn on (4 bytes each) and its history
    else if (Starts(d, "8BPS"))
        bytes = pixels * 4; // always decoded with four channels
    else if (Starts(d, kPicMagic))
        bytes = pixels * 4 + (channels == 4 ? 0 : samples); // four channels, then converted into a copy
    else if (IsJpeg(d))
        bytes = JpegBytes(d, width, height);
    else if (Starts(d, "P5") || Starts(d, "P6"))
        // 16-bit samples are narrowed into a copy.
        bytes = d.size() <= static_cast<std::size_t>(INT_MAX) &&
                        stbi_is_16_bit_from_memory(d.data(), static_cast<int>(d.size()))
                    ? samples * 3
                    : samples;
    else if (Starts(d, "#?RADIANCE\n") || Starts(d, "#?RGBE\n"))
        bytes = pixels * 15 + width * 4; // three floats a pixel, then their 8-bit copy; one coded row
    else
        bytes = samples; // TGA
    return bytes.value_or(pixels * kWorstBytesPerPixel + static_cast<std::int64_t>(d.size()));
}

} // namespace qel
