/*
 * Finds the first place where a text stops being well-formed UTF-8 and turns it into an error the
 * user can locate. FindInvalidUtf8 alternates between skipping 7-bit runs with SkipAscii and
 * checking one multi-byte sequence. RequireUtf8 works out line and column from the offset only
 * after a failure, so good text costs a single pass.
 */
#include "RVL/App/Gerber/GerberUtf8.h"

#include "RVL/Base/Error.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qel::gerber_impl {

namespace {

constexpr bool IsContinuation(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

// Skips runs of 7-bit text, the whole of most layers, eight bytes at a time.
std::size_t SkipAscii(const unsigned char* bytes, std::size_t i, std::size_t size)
{
    // Keeps the eight-byte read inside the text; the loop below takes the remaining bytes.
    while (i + 8 <= size)
    {
        std::uint64_t word;
        // Copied because bytes + i need not be aligned for a 64-bit read.
        std::memcpy(&word, bytes + i, sizeof word);
        // Tests the top bit of all eight bytes at once, whatever the byte order. The loop below
        // then finds which byte it was.
        if (word & 0x8080808080808080ull)
            break;
        i += 8;
    }
    while (i < size && bytes[i] < 0x80)
        ++i;
    return i;
}

} // namespace

std::size_t FindInvalidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while ((i = SkipAscii(bytes, i, size)) < size)
    {
        const unsigned char lead = bytes[i];
        std::size_t length = 0;
        unsigned char low = 0x80; // bounds of the second byte
        unsigned char high = 0xbf;
        // 0xC0 and 0xC1 could only begin overlong forms of 7-bit characters, so they are refused
        // below together with stray continuation bytes and leads above 0xF4.
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0; // overlong
            else if (lead == 0xed)
                high = 0x9f; // surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            if (lead == 0xf0)
                low = 0x90; // overlong
            else if (lead == 0xf4)
                high = 0x8f; // past U+10FFFF
        }
        else
            return i;
        // The sequence is bad from its lead byte on: that is the byte an
        // editor shows out of place.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return i;
        for (std::size_t k = 2; k < length; ++k)
            if (!IsContinuation(bytes[i + k]))
                return i;
        i += length;
    }
    return std::string_view::npos;
}

bool IsAscii(std::string_view text)
{
    return SkipAscii(reinterpret_cast<const unsigned char*>(text.data()), 0, text.size()) == text.size();
}

void RequireUtf8(std::string_view text)
{
    const std::size_t bad = FindInvalidUtf8(text);
    if (bad == std::string_view::npos)
        return;
    const std::string_view before = text.substr(0, bad);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    throw Error(fmt::format("the file is not UTF-8 text: byte 0x{:02X} on line {} (column {} in bytes, offset {} "
                            "in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text",
                            static_cast<unsigned char>(text[bad]), line, bad - lineStart + 1, bad));
}

} // namespace qel::gerber_impl
