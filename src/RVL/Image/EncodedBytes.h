#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// Reading the headers of encoded pictures: fields beyond the end read as 0,
// so a truncated header can only look like a picture of no size.
namespace qel::encoded {

using Bytes = std::span<const std::uint8_t>;

inline bool HoldsAt(Bytes d, std::size_t at, std::string_view text)
{
    return at <= d.size() && text.size() <= d.size() - at && std::memcmp(d.data() + at, text.data(), text.size()) == 0;
}
inline bool Starts(Bytes d, std::string_view magic) { return HoldsAt(d, 0, magic); }

// Softimage PIC pictures begin with these four bytes.
inline constexpr std::string_view kPicMagic{"\x53\x80\xF6\x34", 4};

inline std::uint32_t Le16(Bytes d, std::size_t at) { return at + 2 <= d.size() ? d[at] | (d[at + 1] << 8) : 0; }
inline std::uint32_t Le32(Bytes d, std::size_t at)
{
    return at + 4 <= d.size() ? Le16(d, at) | (static_cast<std::uint32_t>(Le16(d, at + 2)) << 16) : 0;
}
inline std::uint32_t Be16(Bytes d, std::size_t at) { return at + 2 <= d.size() ? (d[at] << 8) | d[at + 1] : 0; }
inline std::uint32_t Be32(Bytes d, std::size_t at)
{
    return at + 4 <= d.size() ? (static_cast<std::uint32_t>(Be16(d, at)) << 16) | Be16(d, at + 2) : 0;
}

} // namespace qel::encoded
