#pragma once

#include <cstddef>
#include <string>

namespace qel::test {

// A baseline colour JPEG of the given size with the chroma halved both ways,
// as phones write them; uniformly mid-grey. Written by hand rather than
// encoded: with one-bit Huffman codes for "no change" and "end of block"
// every 8 x 8 block takes two bits, so a 108-megapixel picture costs no time
// to make and only its decoding to read.
inline std::string PhoneJpeg(int width, int height)
{
    std::string jpeg("\xFF\xD8", 2);
    const auto u16 = [&](int value) {
        jpeg.push_back(static_cast<char>(value >> 8));
        jpeg.push_back(static_cast<char>(value & 0xFF));
    };
    jpeg += "\xFF\xDB"; // quantisation table 0: all ones
    u16(67);
    jpeg.push_back('\0');
    jpeg.append(64, '\x01');
    jpeg += "\xFF\xC0"; // baseline frame: Y at 2 x 2, Cb and Cr at 1 x 1
    u16(17);
    jpeg.push_back('\x08');
    u16(height);
    u16(width);
    jpeg += std::string("\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 10);
    for (const char tableClass : {'\x00', '\x10'}) { // DC and AC table 0: symbol 0 coded as "0"
        jpeg += "\xFF\xC4";
        u16(20);
        jpeg.push_back(tableClass);
        jpeg.push_back('\x01');
        jpeg.append(15, '\0');
        jpeg.push_back('\0');
    }
    jpeg += "\xFF\xDA"; // one scan of the three components
    u16(12);
    jpeg += std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 10);
    // Six blocks of two bits for each 16 x 16 unit.
    const std::size_t units =
        static_cast<std::size_t>((width + 15) / 16) * static_cast<std::size_t>((height + 15) / 16);
    jpeg.append((units * 12 + 7) / 8, '\0');
    jpeg += "\xFF\xD9";
    return jpeg;
}

} // namespace qel::test
