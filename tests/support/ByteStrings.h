#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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

// Floats as an instrument sends them in a native float32 block.
inline std::string Floats(const std::vector<float>& values)
{
    std::string out(values.size() * sizeof(float), '\0');
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// A byte string written as numbers, as protocol frames are documented.
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

} // namespace qel::test
