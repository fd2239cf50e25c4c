/*
 * Creates, parses and prints 16-byte identifiers. The bytes are kept in the order of the text
 * form, so the first two hex digits are byte 0. Random ones draw on a single generator shared by
 * the process behind a lock, while md5 and v5 depend on their input alone.
 */
#include "qel/UUID.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include <md5.h>

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/uuid.hpp>
#include <fmt/format.h>

#include "qel/Diagnostics.h"

namespace qel {
namespace {

// The generator changes with each draw and does no locking of its own: hold the lock while using
// it.
struct RandomSource {
    std::mutex lock;
    std::mt19937 generator{std::random_device{}()};
};

RandomSource& Random()
{
    // Built on first use, so a static initialiser elsewhere that asks for an identifier early
    // still finds it ready.
    static RandomSource source;
    return source;
}

// Seeded when the library is loaded, so the first v4 pays nothing.
[[maybe_unused]] const bool RandomSeeded = (Random(), true);

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

UUID FromBoost(const boost::uuids::uuid& u)
{
    return UUID::from_bytes(u.data);
}

} // namespace

// False when all 16 bytes are zero, as in the result of a malformed literal.
UUID::operator bool() const
{
    return std::any_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b != 0; });
}

std::string UUID::to_string() const
{
    const auto& b = bytes_;
    return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
                       "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                       b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                       b[14], b[15]);
}

// Takes exactly 36 characters with dashes at the four fixed places and hex digits of either case.
// The version and variant bits are not checked.
std::optional<UUID> UUID::from_uuid_str(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    UUID result;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = HexValue(text[i]);
        // Stays in range: the digit groups have even lengths, so a pair never straddles a dash and
        // the last one starts at 34. The 32 digits fill exactly 16 bytes.
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        result.bytes_[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return result;
}

// Reads exactly 16 bytes, which the caller must provide; they need no alignment.
UUID UUID::from_bytes(const void* bytes16)
{
    UUID result;
    std::memcpy(result.bytes_.data(), bytes16, 16);
    return result;
}

UUID UUID::md5(const void* data, std::size_t size)
{
    MD5_CTX context;
    MD5Init(&context);
    if (size > 0)
        MD5Update(&context, static_cast<const std::uint8_t*>(data), size);
    UUID result;
    // The digest fills all 16 bytes unchanged: no version or variant bits are set, unlike in v4
    // and v5.
    MD5Final(result.bytes_.data(), &context);
    return result;
}

UUID UUID::v4()
{
    std::uint32_t words[4];
    {
        RandomSource& source = Random();
        std::lock_guard lock(source.lock);
        for (auto& w : words)
            w = source.generator();
    }
    UUID result;
    // Takes each word's lowest byte first: byte 6 is words[1] shifted right by 16.
    for (int i = 0; i < 16; ++i)
        result.bytes_[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    // Puts version 4 in the high half of byte 6 (0xAB becomes 0x4B) and the variant in the top two
    // bits of byte 8 (0xFF becomes 0xBF), leaving 122 random bits.
    result.bytes_[6] = (result.bytes_[6] & 0x0F) | 0x40;
    result.bytes_[8] = (result.bytes_[8] & 0x3F) | 0x80;
    return result;
}

UUID UUID::v5(const UUID& nameSpace, const void* data, std::size_t size)
{
    boost::uuids::uuid ns;
    std::memcpy(ns.data, nameSpace.bytes_.data(), 16);
    boost::uuids::name_generator_sha1 generate(ns);
    // The same namespace and data give the same result each time. With size 0 the data pointer is
    // not used, so it may be null.
    return FromBoost(generate(size > 0 ? data : "", size));
}

UUID UUID::v5(const UUID& nameSpace, std::string_view name)
{
    return v5(nameSpace, name.data(), name.size());
}

inline namespace literals {

// Parsed at run time: a malformed literal is logged and gives the zero UUID, which tests false.
UUID operator""_uuid(const char* text, std::size_t length)
{
    if (auto parsed = UUID::from_uuid_str(std::string_view(text, length)))
        return *parsed;
    LogMessage("UUID literal is malformed", LogLevel::Error);
    return UUID();
}

} // namespace literals
} // namespace qel
