#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

// A uniformly mid-grey JPEG of the given size whose components have the
// given sampling factors (horizontal, vertical; at most four components),
// baseline or progressive. Written by hand rather than encoded: with one-bit
// Huffman codes for "no change" and "end of block" every 8 x 8 block takes
// two bits (one in the single DC scan of a progressive picture), so a
// picture of any size costs no time to make and only its decoding to read.
inline std::string FlatJpeg(int width, int height, const std::vector<std::pair<int, int>>& sampling,
                            bool progressive = false)
{
    std::string jpeg("\xFF\xD8", 2);
    const auto u16 = [&](std::size_t value) {
        jpeg.push_back(static_cast<char>((value >> 8) & 0xFF));
        jpeg.push_back(static_cast<char>(value & 0xFF));
    };
    jpeg += "\xFF\xDB"; // quantisation table 0: all ones
    u16(67);
    jpeg.push_back('\0');
    jpeg.append(64, '\x01');
    jpeg += progressive ? "\xFF\xC2" : "\xFF\xC0";
    u16(8 + 3 * sampling.size());
    jpeg.push_back('\x08');
    u16(static_cast<std::size_t>(height));
    u16(static_cast<std::size_t>(width));
    jpeg.push_back(static_cast<char>(sampling.size()));
    int hMax = 1, vMax = 1, unitBlocks = 0;
    for (std::size_t c = 0; c < sampling.size(); ++c) {
        const auto [h, v] = sampling[c];
        jpeg += {static_cast<char>(c + 1), static_cast<char>((h << 4) | v), '\0'};
        hMax = std::max(hMax, h);
        vMax = std::max(vMax, v);
        unitBlocks += h * v;
    }
    for (const char tableClass : {'\x00', '\x10'}) { // DC and AC table 0: symbol 0 coded as "0"
        jpeg += "\xFF\xC4";
        u16(20);
        jpeg.push_back(tableClass);
        jpeg.push_back('\x01');
        jpeg.append(15, '\0');
        jpeg.push_back('\0');
    }
    jpeg += "\xFF\xDA"; // one scan of every component
    u16(6 + 2 * sampling.size());
    jpeg.push_back(static_cast<char>(sampling.size()));
    for (std::size_t c = 0; c < sampling.size(); ++c)
        jpeg += {static_cast<char>(c + 1), '\0'};
    jpeg += progressive ? std::string("\x00\x00\x00", 3) : std::string("\x00\x3F\x00", 3);
    // A scan of one component goes block by block, one of several unit by unit.
    if (sampling.size() == 1)
        hMax = vMax = unitBlocks = 1;
    const std::size_t units = static_cast<std::size_t>((width + 8 * hMax - 1) / (8 * hMax)) *
                              static_cast<std::size_t>((height + 8 * vMax - 1) / (8 * vMax));
    const std::size_t bitsPerBlock = progressive ? 1 : 2;
    jpeg.append((units * static_cast<std::size_t>(unitBlocks) * bitsPerBlock + 7) / 8, '\0');
    jpeg += "\xFF\xD9";
    return jpeg;
}

// A baseline colour JPEG of the given size with the chroma halved both ways,
// as phones write them; uniformly mid-grey.
inline std::string PhoneJpeg(int width, int height)
{
    return FlatJpeg(width, height, {{2, 2}, {1, 1}, {1, 1}});
}

} // namespace qel::test
