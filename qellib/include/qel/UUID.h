#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel/Export.h"

namespace qel {

// A 16-byte identifier, bytes in text order (byte 0 gives the first two
// hexadecimal digits). Default-constructed it is the nil UUID.
class QEL_API UUID {
public:
    constexpr UUID() = default;

    bool operator==(const UUID&) const = default;
    auto operator<=>(const UUID&) const = default;
    // False only for the nil UUID.
    explicit operator bool() const;

    static constexpr std::size_t size() { return 16; }
    const std::uint8_t* data() const { return bytes_.data(); }

    // 36 characters, lower-case hexadecimal, 8-4-4-4-12.
    std::string to_string() const;
    // Exactly the 8-4-4-4-12 form (either case); nothing else is accepted.
    static std::optional<UUID> from_uuid_str(std::string_view text);
    static UUID from_bytes(const void* bytes16);
    // The MD5 digest of the data, unaltered (no version or variant bits).
    static UUID md5(const void* data, std::size_t size);
    // A random version-4 UUID.
    static UUID v4();
    // The name-based version-5 (SHA-1) UUID of the data in the namespace.
    static UUID v5(const UUID& nameSpace, const void* data, std::size_t size);
    static UUID v5(const UUID& nameSpace, std::string_view name);

private:
    std::array<std::uint8_t, 16> bytes_{};
};

inline namespace literals {
// The parsed UUID; nil, after the log line "UUID literal is malformed", when
// the text is malformed.
QEL_API UUID operator""_uuid(const char* text, std::size_t length);
} // namespace literals

} // namespace qel
