#pragma once

#include <cstddef>
#include <string_view>

namespace qel::gerber_impl {

// Offset of the first byte that does not belong to well-formed UTF-8 (a
// stray continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, a sequence cut short), or npos when there is none. These are
// exactly the texts the parser runtime refuses to decode.
std::size_t FindInvalidUtf8(std::string_view text);

// Whether every byte is 7-bit ASCII.
bool IsAscii(std::string_view text);

// Throws Error, in words a user can act on, naming the line and the byte
// offset of the first byte that is not UTF-8.
void RequireUtf8(std::string_view text);

} // namespace qel::gerber_impl
