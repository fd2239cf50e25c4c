#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qel::test {

// Pieces of hand-built files: one little-endian number, and a byte string
// (32-bit length, then the bytes).
template <class T>
std::string Le(T value)
{
    std::string out(sizeof(T), '\0');
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

inline std::string Str(std::string_view bytes)
{
    return Le(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}

} // namespace qel::test
