#pragma once

// Pictures written byte by byte, of any size at no cost: headers alone,
// pixel streams of zeros.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <zlib.h>

namespace qel::test {

inline void AppendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

inline void AppendBigEndian16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

inline void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Bits packed least significant first, as deflate and LZW store them.
class PackedBits
{
public:
    void Put(std::uint32_t value, int count)
    {
        m_pending |= static_cast<std::uint64_t>(value) << m_count;
        m_count += count;
        for (; m_count >= 8; m_count -= 8, m_pending >>= 8)
            m_bytes.push_back(static_cast<char>(m_pending & 0xFF));
    }
    // Huffman codes go in from their most significant bit.
    void PutCode(std::uint32_t code, int length)
    {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((code >> i) & 1u) << (length - 1 - i);
        Put(reversed, length);
    }
    std::size_t BitCount() const { return m_bytes.size() * 8 + static_cast<std::size_t>(m_count); }
    std::string Take()
    {
        if (m_count > 0)
            m_bytes.push_back(static_cast<char>(m_pending & 0xFF));
        m_pending = 0;
        m_count = 0;
        return std::move(m_bytes);
    }

private:
    std::string m_bytes;
    std::uint64_t m_pending = 0;
    int m_count = 0;
};

// A zlib stream that inflates to the given number of zero bytes: one
// literal, then copies of the longest length from one byte back, 13 bits
// for every 258 bytes.
inline std::string ZeroStream(std::uint64_t bytes)
{
    PackedBits bits;
    bits.Put(1, 1); // the last block,
    bits.Put(1, 2); // with the fixed codes
    std::uint64_t left = bytes;
    if (left > 0) {
        bits.PutCode(0x30, 8); // literal 0
        --left;
    }
    for (; left >= 258; left -= 258) {
        bits.PutCode(0xC5, 8); // length 258
        bits.PutCode(0, 5);    // distance 1
    }
    for (; left > 0; --left)
        bits.PutCode(0x30, 8);
    bits.PutCode(0, 7); // end of block
    std::string stream("\x78\x01", 2);
    stream += bits.Take();
    AppendBigEndian(stream, static_cast<std::uint32_t>(((bytes % 65521) << 16) | 1)); // Adler-32 of zeros
    return stream;
}

// A PNG chunk with its checksum.
inline std::string PngChunk(std::string_view type, std::string_view data)
{
    std::string chunk;
    AppendBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    const auto* checked = reinterpret_cast<const Bytef*>(chunk.data() + 4);
    AppendBigEndian(chunk, static_cast<std::uint32_t>(crc32(0, checked, static_cast<uInt>(chunk.size() - 4))));
    return chunk;
}

// A PNG signature and header chunk claiming the given size, and no pixels.
inline std::string PngHeader(std::uint32_t width, std::uint32_t height, char colourType = '\x06', char depth = 8,
                             bool interlaced = false)
{
    std::string header;
    AppendBigEndian(header, width);
    AppendBigEndian(header, height);
    header += {depth, colourType, '\0', '\0', interlaced ? '\x01' : '\0'};
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header);
}

// A whole PNG: header, the chunks given (palette, transparency), the
// stream in one chunk, the end.
inline std::string PngPicture(const std::string& header, const std::string& stream, const std::string& chunks = {})
{
    return header + chunks + PngChunk("IDAT", stream) + PngChunk("IEND", "");
}

// A Windows bitmap file and info header claiming the given size, 24 bits;
// a negative height stores the rows top-down.
inline std::string BmpHeader(std::uint32_t width, std::int32_t height)
{
    std::string bmp = "BM";
    AppendLittleEndian(bmp, 54, 4); // file size (not checked)
    AppendLittleEndian(bmp, 0, 4);
    AppendLittleEndian(bmp, 54, 4); // pixel offset
    AppendLittleEndian(bmp, 40, 4); // info header size
    AppendLittleEndian(bmp, width, 4);
    AppendLittleEndian(bmp, static_cast<std::uint32_t>(height), 4);
    AppendLittleEndian(bmp, 1, 2);  // planes
    AppendLittleEndian(bmp, 24, 2); // bits per pixel
    bmp += std::string(24, '\0');
    return bmp;
}

// A Softimage PIC header with one 8-bit packet holding the given channels
// (0x80 red, 0x40 green, 0x20 blue, 0x10 alpha) and the given coding (0
// plain, 2 mixed runs), no pixels.
inline std::string PicHeader(std::uint32_t width, std::uint32_t height, char channelBits, char coding = '\0')
{
    std::string pic("\x53\x80\xF6\x34", 4);
    pic += std::string(84, '\0');
    pic += "PICT";
    AppendBigEndian16(pic, width);
    AppendBigEndian16(pic, height);
    pic += std::string(8, '\0'); // aspect ratio, fields, padding
    pic += std::string{'\0', '\x08', coding, channelBits};
    return pic;
}

} // namespace qel::test
