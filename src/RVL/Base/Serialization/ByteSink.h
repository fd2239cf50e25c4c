#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qel {

// Where a writer puts its bytes: a string that grows to hold them all, or a
// file written through one reused buffer (see ReplaceFileAtomically). Small
// fields go straight into Buffer(); large blocks through Append, which may
// pass the buffer on. A byte string whose length is known only once its
// bytes are written is opened with BeginByteString and closed with
// EndByteString, which fills the length in, wherever those bytes went.
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    std::string& Buffer() noexcept { return *m_buffer; }

    // Bytes written so far, counting those already passed on.
    std::uint64_t Position() const noexcept { return m_passed + m_buffer->size(); }

    void Append(std::string_view bytes)
    {
        m_buffer->append(bytes);
        Checkpoint();
    }

    // Numbers as a block of little-endian values.
    template <class T>
        requires std::is_arithmetic_v<T>
    void AppendValues(std::span<const T> values)
    {
        if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
            Append({reinterpret_cast<const char*>(values.data()), values.size_bytes()});
        } else {
            for (T value : values) {
                unsigned char bytes[sizeof(T)];
                std::memcpy(bytes, &value, sizeof(T));
                for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
                    std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
                m_buffer->append(reinterpret_cast<const char*>(bytes), sizeof(T));
            }
            Checkpoint();
        }
    }

    // Room for `count` more bytes, when the sink keeps everything.
    virtual void Reserve(std::size_t count) { (void)count; }

    // A point between two records: a sink that writes passes its buffer on
    // here once it is full.
    virtual void Checkpoint() {}

    // Appends a placeholder for a 32-bit length; returns where it is.
    std::uint64_t BeginByteString();
    // The length of everything written since BeginByteString. Throws Error
    // when it does not fit in 32 bits: such a block cannot be read back.
    void EndByteString(std::uint64_t lengthAt, std::source_location location = std::source_location::current());

protected:
    explicit ByteSink(std::string& buffer) : m_buffer(&buffer) {}

    // Bytes that left the buffer (written to their destination).
    void Passed(std::size_t count) noexcept { m_passed += count; }
    // Overwrites four bytes at `position` that are no longer in the buffer.
    virtual void PatchPassed(std::uint64_t position, const char (&bytes)[4]);

private:
    std::string* m_buffer;
    std::uint64_t m_passed = 0;
};

// Keeps every byte in the given string.
class StringSink final : public ByteSink
{
public:
    explicit StringSink(std::string& out) : ByteSink(out) {}
    void Reserve(std::size_t count) override
    {
        std::string& out = Buffer();
        if (out.size() + count > out.capacity())
            out.reserve(std::max(out.size() + count, out.capacity() * 2));
    }
};

} // namespace qel
