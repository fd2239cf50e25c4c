#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// The string payload of a script value: one pointer, so that every value
// alternative fits eight bytes. The block it points to holds a 32-bit
// length, the bytes and a NUL; the empty string allocates nothing. Bytes are
// raw (embedded NULs allowed) and a block is never changed once filled.
class KRTString
{
public:
    // Longest string the length field can describe.
    static constexpr std::size_t kMaxSize = UINT32_MAX;

    KRTString() noexcept = default;
    KRTString(std::string_view bytes);
    KRTString(const std::string& bytes) : KRTString(std::string_view(bytes)) {}
    KRTString(const char* bytes) : KRTString(std::string_view(bytes)) {}
    KRTString(const KRTString& other);
    KRTString(KRTString&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    KRTString& operator=(const KRTString& other);
    KRTString& operator=(KRTString&& other) noexcept;
    ~KRTString();

    // Replaces the string with a new block of the given length whose bytes
    // the caller fills through the returned pointer (null for length 0).
    // Throws std::length_error past kMaxSize.
    char* Allocate(std::size_t length);

    std::string_view View() const noexcept { return {Data(), Size()}; }
    const char* Data() const noexcept;
    std::size_t Size() const noexcept;
    std::string ToString() const { return std::string(View()); }
    KRTString Concat(const KRTString& other) const;

    friend bool operator==(const KRTString& a, const KRTString& b) noexcept { return a.View() == b.View(); }

private:
    void Free() noexcept;

    std::uint32_t* m_block = nullptr;
};

} // namespace qel
