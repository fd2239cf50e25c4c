/*
 * Works out a lower bound on the data an encoded picture must hold and returns a message when the
 * bytes fall short of it. The entry function at the end picks a check by the leading bytes and
 * falls through to TGA, which has no signature to match. Formats of fixed layout pass a byte count
 * to Short; JPEG compares coded bits with blocks, while GIF and HDR walk their codes or packets.
 * An empty string means no objection, and malformed input often gets one too, since the decoder
 * reports that itself.
 */
#include "RVL/Image/PictureBody.h"

#include "RVL/Image/EncodedBytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace qel {

namespace {

using namespace encoded;

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

std::string Short(std::uint64_t have, std::uint64_t need)
{
    if (have >= need)
        return {};
    return fmt::format("picture data ends before its pixels ({} bytes where at least {} are needed)", have, need);
}

// Whether a scan decodes with a Huffman table no table segment before it
// defined. The decoder would read such a table from memory it never set up
// (and stops the program on the check its build keeps).
bool ScanLacksTable(Bytes d, std::size_t segment, std::size_t end, bool progressive,
                    const std::array<bool, 4>& dc, const std::array<bool, 4>& ac)
{
    // The segment holds the component count, two bytes for each component (identifier, table
    // numbers), then first coefficient, last coefficient and approximation. Three components make
    // 1 + 6 + 3 = 10 bytes; the test below keeps later indices inside the segment.
    const std::size_t components = segment < end ? d[segment] : 0;
    if (segment + 1 + 2 * components + 3 > end)
        return false; // the decoder says what is wrong
    const std::uint8_t start = d[segment + 1 + 2 * components];
    const std::uint8_t approximation = d[segment + 3 + 2 * components];
    for (std::size_t c = 0; c < components; ++c) {
        const std::uint8_t tables = d[segment + 2 + 2 * c];
        const std::size_t dcTable = tables >> 4;
        const std::size_t acTable = tables & 15;
        if (dcTable > 3 || acTable > 3)
            return false;
        // A baseline scan uses both tables. A progressive scan that starts at coefficient 0 codes
        // DC values and needs a table only in its first pass, because refinement passes (high half
        // of approximation not 0) send raw bits; one that starts later codes AC values alone.
        const bool needsDc = !progressive || (start == 0 && (approximation >> 4) == 0);
        const bool needsAc = !progressive || start != 0;
        if ((needsDc && !dc[dcTable]) || (needsAc && !ac[acTable]))
            return true;
    }
    return false;
}

// Every 8 x 8 block of every component codes at least one bit (its DC
// difference), in baseline and progressive files alike.
std::string CheckJpeg(Bytes d)
{
    std::uint64_t blocks = 0;
    std::uint64_t entropyBytes = 0;
    bool progressive = false;
    std::array<bool, 4> dcTables{};
    std::array<bool, 4> acTables{};
    std::size_t pos = 2;
    while (pos + 1 < d.size()) {
        if (d[pos] != 0xFF)
            return {}; // not a marker: the decoder says what is wrong
        const std::uint8_t marker = d[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9)
            break;
        // The length counts its own two bytes but not the marker, so a segment whose marker is at
        // 2 and whose length is 16 ends before 2 + 2 + 16 = 20.
        const std::size_t length = Be16(d, pos + 2);
        const std::size_t segment = pos + 4;
        const std::size_t end = pos + 2 + length;
        // A cut segment ends the walk without an early return, so a frame already counted is still
        // compared with the coded bytes found so far.
        if (length < 2 || end > d.size())
            break;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            progressive = marker == 0xC2;
        if (marker == 0xC4) {
            // One segment may define several tables: a byte of class and number, 16 counts of
            // codes by length, then one byte for each code. A table with 12 codes thus takes 17 +
            // 12 = 29 bytes.
            for (std::size_t table = segment; table + 17 <= end;) {
                const std::size_t tableClass = d[table] >> 4;
                const std::size_t id = d[table] & 15;
                if (tableClass > 1 || id > 3)
                    break;
                (tableClass == 0 ? dcTables : acTables)[id] = true;
                std::size_t codes = 0;
                for (std::size_t i = 1; i <= 16; ++i)
                    codes += d[table + i];
                table += 17 + codes;
            }
        }
        if (marker == 0xDA && ScanLacksTable(d, segment, end, progressive, dcTables, acTables))
            return "picture data decodes with a Huffman table it does not define";
        if (frame && length >= 8 && blocks == 0) {
            const std::uint64_t h = Be16(d, segment + 1);
            const std::uint64_t w = Be16(d, segment + 3);
            const std::size_t components = d[segment + 5];
            if (segment + 6 + 3 * components > end)
                return {};
            std::uint32_t hMax = 1, vMax = 1;
            for (std::size_t c = 0; c < components; ++c) {
                hMax = std::max<std::uint32_t>(hMax, d[segment + 6 + 3 * c + 1] >> 4);
                vMax = std::max<std::uint32_t>(vMax, d[segment + 6 + 3 * c + 1] & 15);
            }
            // Each component is scaled by its sampling factors relative to the largest and rounded
            // up to whole blocks. A 16 x 16 picture with factors 2x2, 1x1 and 1x1 has 4 + 1 + 1 =
            // 6 blocks and so needs 6 bits, which one byte covers.
            for (std::size_t c = 0; c < components; ++c) {
                const std::uint32_t hc = std::max(1, d[segment + 6 + 3 * c + 1] >> 4);
                const std::uint32_t vc = std::max(1, d[segment + 6 + 3 * c + 1] & 15);
                blocks += CeilDiv(CeilDiv(w * hc, hMax), 8) * CeilDiv(CeilDiv(h * vc, vMax), 8);
            }
        }
        pos = end;
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker other than a restart.
            while (pos < d.size()) {
                if (d[pos] != 0xFF) {
                    ++entropyBytes;
                    ++pos;
                    continue;
                }
                if (pos + 1 >= d.size()) {
                    ++pos;
                    break;
                }
                const std::uint8_t next = d[pos + 1];
                // Inside coded data a 0xFF byte is written as 0xFF 0x00, so the pair counts as one
                // byte of data. Restart markers and fill bytes count as none.
                if (next == 0x00) {
                    ++entropyBytes;
                    pos += 2;
                } else if (next >= 0xD0 && next <= 0xD7) {
                    pos += 2;
                } else if (next == 0xFF) {
                    ++pos;
                } else {
                    break;
                }
            }
        }
    }
    if (blocks == 0 || entropyBytes * 8 >= blocks)
        return {};
    return fmt::format("picture data ends before its pixels ({} bits of coded data for {} blocks)",
                       entropyBytes * 8, blocks);
}

// Runs the LZW decoder of the first frame without making pixels, counting
// what its codes would yield.
std::string CheckGif(Bytes d)
{
    if (d.size() < 13)
        return {};
    std::size_t pos = 13;
    if (d[10] & 0x80)
        pos += 3u * (2u << (d[10] & 7));
    for (;;) {
        if (pos >= d.size())
            return {};
        if (d[pos] == 0x21) { // extension: label, then sub-blocks
            pos += 2;
            while (pos < d.size() && d[pos] != 0)
                pos += 1 + d[pos];
            ++pos;
            continue;
        }
        if (d[pos] != 0x2C)
            return {};
        break;
    }
    if (pos + 10 > d.size())
        return {};
    // The count comes from the frame's own width and height, because a frame may be smaller than
    // the screen the header describes.
    const std::uint64_t need = static_cast<std::uint64_t>(Le16(d, pos + 5)) * Le16(d, pos + 7);
    const std::uint8_t flags = d[pos + 9];
    pos += 10;
    if (flags & 0x80)
        pos += 3u * (2u << (flags & 7));
    if (pos >= d.size())
        return Short(0, 1);
    const int lzwSize = d[pos++];
    if (lzwSize > 12)
        return {};

    const int clear = 1 << lzwSize;
    // Only the length of each code's string is kept, since counting pixels needs no colours. Root
    // codes stand for one pixel, and a new entry is one longer than the string of the previous
    // code.
    std::vector<std::uint32_t> lengths(8192, 1);
    // Codes start one bit wider than the roots to make room for clear and end. With lzwSize 2,
    // clear is 4, end is 5, the first free code is 6 and codes start at 3 bits.
    int codeSize = lzwSize + 1;
    int codeMask = (1 << codeSize) - 1;
    int avail = clear + 2;
    int oldCode = -1;
    std::uint64_t pixels = 0;
    std::uint32_t bits = 0;
    int validBits = 0;
    std::size_t blockLeft = 0;
    while (pixels < need) {
        // Bytes are added above the bits still unused until a whole code is there. A code may span
        // two sub-blocks; a sub-block of length 0 ends the data.
        if (validBits < codeSize) {
            if (blockLeft == 0) {
                if (pos >= d.size())
                    break;
                blockLeft = d[pos++];
                if (blockLeft == 0)
                    break;
            }
            if (pos >= d.size())
                break;
            --blockLeft;
            bits |= static_cast<std::uint32_t>(d[pos++]) << validBits;
            validBits += 8;
            continue;
        }
        const int code = static_cast<int>(bits & static_cast<std::uint32_t>(codeMask));
        bits >>= codeSize;
        validBits -= codeSize;
        if (code == clear) {
            codeSize = lzwSize + 1;
            codeMask = (1 << codeSize) - 1;
            avail = clear + 2;
            oldCode = -1;
        } else if (code == clear + 1) {
            break;
        } else if (code <= avail) {
            // The new entry is made before the code is looked up, because code may equal avail,
            // the very entry being defined. The first code after a clear has no predecessor and
            // adds none.
            if (oldCode >= 0) {
                if (avail >= 8192)
                    return {}; // the decoder refuses this
                lengths[static_cast<std::size_t>(avail++)] = lengths[static_cast<std::size_t>(oldCode)] + 1;
            }
            pixels += lengths[static_cast<std::size_t>(code)];
            // Codes widen when avail reaches the next power of two, so 3-bit codes become 4-bit at
            // avail 8. From 4096 on the width no longer grows, though avail still can.
            if ((avail & codeMask) == 0 && avail <= 0x0FFF) {
                ++codeSize;
                codeMask = (1 << codeSize) - 1;
            }
            oldCode = code;
        } else {
            return {}; // the decoder refuses this
        }
    }
    if (pixels >= need)
        return {};
    return fmt::format("picture data ends before its pixels ({} of {} pixels coded)", pixels, need);
}

std::string CheckBmp(Bytes d, std::uint64_t w, std::uint64_t h)
{
    const std::uint32_t headerSize = Le32(d, 14);
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    if (headerSize == 12) {
        bitsPerPixel = Le16(d, 24);
    } else {
        bitsPerPixel = Le16(d, 28);
        compression = Le32(d, 30);
    }
    if ((compression != 0 && compression != 3) || bitsPerPixel == 0 || h == 0)
        return {};
    // Rows are padded to four bytes, but the last one is counted without its padding. Two rows of
    // 3 pixels at 24 bits need 12 + 9 = 21 bytes after the headers.
    const std::uint64_t row = CeilDiv(w * bitsPerPixel, 32) * 4;
    return Short(d.size(), 14 + std::uint64_t{headerSize} + row * (h - 1) + CeilDiv(w * bitsPerPixel, 8));
}

std::string CheckPsd(Bytes d, std::uint64_t w, std::uint64_t h)
{
    const std::uint64_t channels = Be16(d, 12);
    const std::uint64_t depth = Be16(d, 22);
    std::uint64_t pos = 26;
    for (int section = 0; section < 3; ++section) {
        if (pos + 4 > d.size())
            return {};
        pos += 4 + std::uint64_t{Be32(d, static_cast<std::size_t>(pos))};
    }
    if (pos + 2 > d.size())
        return {};
    const std::uint32_t compression = Be16(d, static_cast<std::size_t>(pos));
    pos += 2;
    const std::uint64_t read = std::min<std::uint64_t>(channels, 4);
    if (compression == 0)
        return Short(d.size(), pos + read * w * h * std::max<std::uint64_t>(depth / 8, 1));
    // Run-length data opens with a two-byte length for every row of every channel. After that, two
    // bytes can stand for at most 128 samples, so 256 x 1 pixels in 3 channels need 6 + 3 * 2 * 2
    // = 18 bytes.
    if (compression == 1)
        return Short(d.size(), pos + h * channels * 2 + read * CeilDiv(w * h, 128) * 2);
    return {};
}

// Walks the run-length scanlines as the decoder reads them. A packet of no
// pixels would keep the decoder in place for ever, so it is refused too.
std::string CheckHdr(Bytes d, std::uint64_t w, std::uint64_t h)
{
    // The pixels follow the line that gives the size, after the line that
    // ends the header: for the decoder, one that is empty or begins with a
    // NUL byte.
    const std::string_view text(reinterpret_cast<const char*>(d.data()), d.size());
    std::size_t line = text.find('\n'); // past the magic line
    // Each turn moves line from a newline to the start of the next line, then to that line's end,
    // so the loop leaves it on the newline that closes the header.
    for (bool headerEnds = false; !headerEnds;) {
        if (line == std::string_view::npos || ++line >= text.size())
            return {};
        headerEnds = text[line] == '\n' || text[line] == '\0';
        line = text.find('\n', line);
    }
    if (line == std::string_view::npos)
        return {};
    std::size_t sizeLineEnd = text.find('\n', line + 1);
    if (sizeLineEnd == std::string_view::npos)
        return {};
    std::uint64_t pos = sizeLineEnd + 1;
    if (w < 8 || w >= 32768)
        return Short(d.size(), pos + w * h * 4);
    for (std::uint64_t row = 0; row < h; ++row) {
        if (pos + 4 > d.size())
            return Short(d.size(), pos + 4);
        const auto at = static_cast<std::size_t>(pos);
        if (d[at] != 2 || d[at + 1] != 2 || (d[at + 2] & 0x80)) {
            // The rest is read as flat pixels, starting over at the first row.
            return Short(d.size(), pos + w * h * 4);
        }
        if (((std::uint64_t{d[at + 2]} << 8) | d[at + 3]) != w)
            return {}; // the decoder refuses this
        pos += 4;
        for (int component = 0; component < 4; ++component) {
            std::uint64_t filled = 0;
            while (filled < w) {
                if (pos >= d.size())
                    return Short(d.size(), pos + 1);
                std::uint64_t count = d[static_cast<std::size_t>(pos++)];
                std::uint64_t bytes = count;
                // Above 128 the packet is a run: 133 stands for 5 pixels and is followed by one
                // byte. Otherwise count literal bytes follow, 128 included.
                if (count > 128) {
                    count -= 128;
                    bytes = 1;
                }
                if (count > w - filled)
                    return {}; // the decoder refuses this
                if (count == 0)
                    return "picture data holds a run of no pixels";
                pos += bytes;
                filled += count;
            }
        }
    }
    // The last packet can carry pos past the end without another test in the loop, so the total is
    // compared once more here.
    return Short(d.size(), pos);
}

std::string CheckTga(Bytes d, std::uint64_t w, std::uint64_t h)
{
    if (d.size() < 18)
        return {};
    const std::uint64_t type = d[2];
    std::uint64_t start = 18 + std::uint64_t{d[0]};
    if (d[1] == 1)
        start += CeilDiv(std::uint64_t{Le16(d, 5)} * d[7], 8);
    const std::uint64_t pixelBytes = std::max<std::uint64_t>(CeilDiv(d[16], 8), 1);
    if (type == 1 || type == 2 || type == 3)
        return Short(d.size(), start + w * h * pixelBytes);
    // Run-length types need one count byte and one pixel for at most 128 pixels: 256 x 256 at 24
    // bits gives 512 packets of 4 bytes, 2048 in all.
    if (type == 9 || type == 10 || type == 11)
        return Short(d.size(), start + CeilDiv(w * h, 128) * (1 + pixelBytes));
    return {};
}

// Binary PNM: a text header of three numbers, one white-space byte, then
// every sample (two bytes each when the largest value exceeds 255).
std::string CheckPnm(Bytes d, std::uint64_t w, std::uint64_t h)
{
    const std::uint64_t channels = d[1] == '6' ? 3 : 1;
    std::size_t pos = 2;
    std::uint64_t numbers[3] = {};
    for (std::uint64_t& number : numbers) {
        for (;;) {
            // strchr also matches the terminating NUL of its list, so a zero byte has to be
            // excluded separately.
            while (pos < d.size() && std::strchr(" \t\n\v\f\r", d[pos]) != nullptr && d[pos] != 0)
                ++pos;
            if (pos < d.size() && d[pos] == '#') {
                while (pos < d.size() && d[pos] != '\n' && d[pos] != '\r')
                    ++pos;
                continue;
            }
            break;
        }
        if (pos >= d.size() || d[pos] < '0' || d[pos] > '9')
            return {};
        // Digits stop being taken once the number reaches 2^20, which keeps the arithmetic from
        // overflowing.
        while (pos < d.size() && d[pos] >= '0' && d[pos] <= '9' && number < (1u << 20))
            number = number * 10 + (d[pos++] - '0');
    }
    const std::uint64_t sampleBytes = numbers[2] > 255 ? 2 : 1;
    return Short(d.size(), pos + 1 + w * h * channels * sampleBytes);
}

} // namespace

std::string FindShortPictureBody(std::span<const std::uint8_t> d, std::int64_t width, std::int64_t height)
{
    // The sides become unsigned below, where a negative one would turn into a huge size.
    if (width <= 0 || height <= 0)
        return {};
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    if (Starts(d, "\xFF\xD8"))
        return CheckJpeg(d);
    if (Starts(d, "\x89PNG"))
        return {}; // its inflated stream is checked against the rows on its own
    if (Starts(d, "GIF8"))
        return CheckGif(d);
    if (Starts(d, "BM"))
        return CheckBmp(d, w, h);
    if (Starts(d, "8BPS"))
        return CheckPsd(d, w, h);
    if (Starts(d, "#?RADIANCE\n") || Starts(d, "#?RGBE\n"))
        return CheckHdr(d, w, h);
    if (Starts(d, "P5") || Starts(d, "P6"))
        return CheckPnm(d, w, h);
    if (Starts(d, kPicMagic))
        return {}; // run-length packets of any length: caught when the decoder reads past the end
    return CheckTga(d, w, h);
}

} // namespace qel
