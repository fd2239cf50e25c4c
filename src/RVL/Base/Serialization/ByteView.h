#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace qel {

// Raises the reader's malformed-data failure: logs the assertion and throws
// Error "Deserialization ERROR" at the caller's location.
[[noreturn]] void ThrowDeserializationError(std::source_location location = std::source_location::current());

// A window over bytes owned by someone else. Every read takes bytes from the
// front and shortens the window; a read that needs more bytes than remain
// throws the deserialization error before touching memory, so a damaged file
// can never make a reader run past its end.
class ByteView
{
public:
    ByteView() = default;
    ByteView(const void* data, std::size_t size) : m_data(static_cast<const char*>(data)), m_size(size) {}
    explicit ByteView(std::string_view bytes) : m_data(bytes.data()), m_size(bytes.size()) {}
    // A view of a temporary string would dangle at the end of the statement.
    explicit ByteView(std::string&&) = delete;

    const char* Data() const noexcept { return m_data; }
    std::size_t Remaining() const noexcept { return m_size; }
    bool Empty() const noexcept { return m_size == 0; }
    std::string_view AsStringView() const noexcept { return {m_data, m_size}; }

    // Throws unless at least `count` bytes remain.
    void Require(std::size_t count, std::source_location location = std::source_location::current()) const
    {
        if (count > m_size)
            ThrowDeserializationError(location);
    }

    // The next `count` bytes, as a view into the same storage.
    std::string_view Take(std::size_t count, std::source_location location = std::source_location::current())
    {
        Require(count, location);
        std::string_view taken(m_data, count);
        m_data += count;
        m_size -= count;
        return taken;
    }

    void Skip(std::size_t count, std::source_location location = std::source_location::current())
    {
        Take(count, location);
    }

    void ReadBytes(void* destination, std::size_t count,
                   std::source_location location = std::source_location::current())
    {
        std::string_view bytes = Take(count, location);
        if (count != 0)
            std::memcpy(destination, bytes.data(), count);
    }

    // One little-endian number (or enumeration, or bool stored as one byte).
    template <class T>
        requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
    T Read(std::source_location location = std::source_location::current())
    {
        if constexpr (std::is_same_v<T, bool>) {
            return Read<std::uint8_t>(location) != 0;
        } else {
            T value;
            ReadBytes(&value, sizeof(T), location);
            if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1)
                value = FromLittleEndian(value);
            return value;
        }
    }

    // Fills `values` with as many little-endian numbers, read as one block.
    template <class T>
        requires std::is_arithmetic_v<T>
    void ReadValues(std::span<T> values, std::source_location location = std::source_location::current())
    {
        if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
            ReadBytes(values.data(), values.size_bytes(), location);
        } else {
            Require(values.size_bytes(), location);
            for (T& value : values)
                value = Read<T>(location);
        }
    }

    // Reads a 32-bit element count and checks that `count` elements of
    // `elementSize` bytes fit in what remains, before the caller allocates
    // anything. Counts stored as signed numbers must not be negative.
    std::size_t ReadCount(std::size_t elementSize, std::source_location location = std::source_location::current());
    std::size_t ReadSignedCount(std::size_t elementSize,
                                std::source_location location = std::source_location::current());
    // Checks that `count` elements of `elementSize` bytes remain, with the
    // multiplication guarded against overflow.
    void RequireElements(std::size_t count, std::size_t elementSize,
                         std::source_location location = std::source_location::current()) const;

private:
    template <class T>
    static T FromLittleEndian(T value)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    const char* m_data = nullptr;
    std::size_t m_size = 0;
};

// Appends one little-endian number (bool as one byte 0/1).
template <class T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
void SerializeValue(std::string& out, T value)
{
    if constexpr (std::is_same_v<T, bool>) {
        out.push_back(value ? '\1' : '\0');
    } else {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        }
        out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
    }
}

} // namespace qel
