#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Text is UTF-8 everywhere inside the program; UTF-16 only where an outside
// interface wants it. Both conversions are strict: unpaired surrogates,
// encoded surrogates, overlong forms and code points past U+10FFFF raise
// Error instead of being replaced, so nothing is silently altered.
std::string NarrowString(std::u16string_view text);
std::u16string WidenString(std::string_view text);

// value rounded to `digits` significant digits, in fixed notation without
// trailing zeros after the decimal point ("1230", "0.0123", "-2.5").
// Magnitudes below 1e-4 print as "0".
std::string FormatSignificant(float value, std::int32_t digits);

// Cuts text at every delimiter; the views point into text. There is always
// one element more than there are delimiters.
std::vector<std::string_view> SplitString(std::string_view text, char delimiter);

// Hashes any string-like key, so that maps keyed by std::string look up by
// string_view without building a string (with std::equal_to<>).
struct StringViewHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

} // namespace qel
