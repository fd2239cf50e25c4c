/*
 * Manages the single heap block behind a script string. Blocks are created in Allocate and
 * released in Free, and a null pointer stands for the empty string, so the accessors test for it.
 */
#include "RVL/KRT/KRTString.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace qel {

namespace {

constexpr std::size_t kHeader = sizeof(std::uint32_t);

} // namespace

KRTString::KRTString(std::string_view bytes)
{
    if (char* data = Allocate(bytes.size()))
        std::memcpy(data, bytes.data(), bytes.size());
}

KRTString::KRTString(const KRTString& other) : KRTString(other.View())
{
}

KRTString& KRTString::operator=(const KRTString& other)
{
    if (this != &other)
    {
        // Copying before the swap leaves this string intact if allocation throws; the old block
        // goes with the temporary.
        KRTString copy(other);
        std::swap(m_block, copy.m_block);
    }
    return *this;
}

KRTString& KRTString::operator=(KRTString&& other) noexcept
{
    if (this != &other)
    {
        Free();
        m_block = std::exchange(other.m_block, nullptr);
    }
    return *this;
}

KRTString::~KRTString()
{
    Free();
}

char* KRTString::Allocate(std::size_t length)
{
    if (length > kMaxSize)
        throw std::length_error("script string longer than 4294967295 bytes");
    // Runs after the length check, so an overlong request keeps the old string. If the allocation
    // below throws, the string is left empty.
    Free();
    if (length == 0)
        return nullptr;
    // operator new aligns for any fundamental type, which covers the length.
    void* block = ::operator new(kHeader + length + 1);
    m_block = static_cast<std::uint32_t*>(block);
    *m_block = static_cast<std::uint32_t>(length);
    char* data = reinterpret_cast<char*>(m_block + 1);
    // The NUL is not counted in the length: three bytes of text take 4 + 3 + 1 = 8.
    data[length] = '\0';
    return data;
}

const char* KRTString::Data() const noexcept
{
    return m_block ? reinterpret_cast<const char*>(m_block + 1) : nullptr;
}

std::size_t KRTString::Size() const noexcept
{
    return m_block ? *m_block : 0;
}

KRTString KRTString::Concat(const KRTString& other) const
{
    const std::size_t size = Size();
    // Compared by subtraction because the sum could wrap where size_t has 32 bits; Size never
    // exceeds kMaxSize.
    if (other.Size() > kMaxSize - size)
        throw std::length_error("script string longer than 4294967295 bytes");
    KRTString result;
    if (char* data = result.Allocate(size + other.Size()))
    {
        if (size != 0)
            std::memcpy(data, Data(), size);
        if (other.Size() != 0)
            std::memcpy(data + size, other.Data(), other.Size());
    }
    return result;
}

void KRTString::Free() noexcept
{
    if (m_block)
    {
        ::operator delete(m_block);
        m_block = nullptr;
    }
}

} // namespace qel
