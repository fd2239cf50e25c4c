/*
 * Converts text between UTF-8 and UTF-16, prints floats with a given number of significant digits
 * and splits strings. The two converters mirror each other: each decodes one code point at a time,
 * checks it and encodes it in the other form. Invalid input ends either of them with an EILSEQ
 * error from a shared helper, so no partial result reaches the caller. The functions keep no state
 * between calls.
 */
#include "RVL/Util/String.h"

#include "RVL/Base/Error.h"

#include <cerrno>
#include <cmath>

#include <fmt/format.h>

namespace qel {

namespace {

constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The conversion failed on invalid input: the same text the system gives
// for an illegal byte sequence.
[[noreturn]] void ThrowInvalidText(std::source_location location = std::source_location::current())
{
    throw MakeSystemError(EILSEQ, location);
}

} // namespace

std::string NarrowString(std::u16string_view text)
{
    std::string out;
    if (text.empty())
        return out;
    // Three bytes per unit is the worst case, as a surrogate pair takes four bytes for two units;
    // the string never has to grow.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        if (IsHighSurrogate(c))
        {
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1]))
                ThrowInvalidText();
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // increment consumes the low half, so the loop does not meet it as an unpaired one.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        else if (IsLowSurrogate(c))
        {
            ThrowInvalidText();
        }

        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c));
        }
        else if (c < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            // Four, six and six bits: U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string WidenString(std::string_view text)
{
    std::u16string out;
    if (text.empty())
        return out;
    // UTF-16 never needs more units than UTF-8 needs bytes, so this is enough for every input.
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size())
    {
        const unsigned char lead = byte(i);
        if (lead < 0x80)
        {
            out.push_back(lead);
            ++i;
            continue;
        }

        // Length and the smallest code point that needs this length; a
        // smaller one is an overlong form.
        std::size_t length;
        char32_t c;
        char32_t minimum;
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            c = lead & 0x1F;
            minimum = 0x80;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            c = lead & 0x0F;
            minimum = 0x800;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            c = lead & 0x07;
            minimum = 0x10000;
        }
        else
        {
            ThrowInvalidText(); // continuation byte, C0/C1 or F5..FF
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end raises
        // instead of reading past the text.
        if (text.size() - i < length)
            ThrowInvalidText();
        for (std::size_t k = 1; k < length; ++k)
        {
            const unsigned char b = byte(i + k);
            if ((b & 0xC0) != 0x80)
                ThrowInvalidText();
            c = (c << 6) | (b & 0x3F);
        }
        // The lead byte alone does not rule these out: E0 80 80 is an overlong zero, ED A0 80
        // decodes to the surrogate D800, and F4 90 80 80 to 0x110000.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            ThrowInvalidText();
        i += length;

        if (c >= 0x10000)
        {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
        else
        {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string FormatSignificant(float value, std::int32_t digits)
{
    if (!std::isfinite(value))
        return fmt::format("{}", value); // "nan", "inf": no digits to count
    if (std::fabs(value) < 1e-4f)
        return "0";
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    // Negative when the integer part has more digits than asked for, which rounds in front of the
    // decimal point. 1234 with 3 digits has exponent 3, so decimals is -1, the scale 0.1 and the
    // result 1230; 0.01234 has exponent -2, so decimals is 4 and the result 0.0123.
    const int decimals = digits - (exponent + 1);
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(static_cast<double>(value) * scale) / scale;
    std::string text = fmt::format("{:.{}f}", rounded, decimals > 0 ? decimals : 0);
    if (text.find('.') != std::string::npos)
    {
        // Done only after a decimal point was found, or 1230 would lose its last zero. "2.00"
        // shrinks to "2." and then to "2".
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty view. The
// views are valid only as long as the characters behind text.
std::vector<std::string_view> SplitString(std::string_view text, char delimiter)
{
    std::vector<std::string_view> parts;
    std::size_t position = 0;
    for (;;)
    {
        const std::size_t next = text.find(delimiter, position);
        if (next == std::string_view::npos)
        {
            parts.push_back(text.substr(position));
            return parts;
        }
        parts.push_back(text.substr(position, next - position));
        position = next + 1;
    }
}

} // namespace qel
