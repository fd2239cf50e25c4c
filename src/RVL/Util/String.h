#pragma once

#include <cstdint>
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

} // namespace qel
