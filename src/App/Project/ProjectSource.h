#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "RVL/Base/Error.h"
#include "RVL/Base/Serialization/ByteView.h"

namespace qel {

class File;

// A failure of the file itself while it is read (not of its contents).
class FileReadError : public Error
{
public:
    explicit FileReadError(const Error& error) : Error(error) {}
};

// The bytes of a project file, read front to back: either all of them in
// memory, or a file read on demand through one reused buffer, so that a
// large file is never whole in memory. Reads check what is left of the file
// and throw the deserialization error before they run past its end, as
// ByteView does.
class ProjectSource
{
public:
    explicit ProjectSource(std::string_view bytes);
    // Reads `size` bytes from the file's current position on.
    ProjectSource(File& file, std::uint64_t size);
    ~ProjectSource();

    ProjectSource(const ProjectSource&) = delete;
    ProjectSource& operator=(const ProjectSource&) = delete;

    std::uint64_t Remaining() const noexcept { return m_window.Remaining() + m_unread; }
    bool Empty() const noexcept { return Remaining() == 0; }

    // The next `count` bytes in one piece. The view stays valid until the
    // next read from this source.
    std::string_view Take(std::size_t count, std::source_location location = std::source_location::current());
    void Skip(std::uint64_t count, std::source_location location = std::source_location::current());

    template <class T>
        requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
    T Read(std::source_location location = std::source_location::current())
    {
        if (m_window.Remaining() < sizeof(T))
            Fill(sizeof(T), location);
        return m_window.Read<T>(location);
    }

    // A 32-bit count whose elements of `elementSize` bytes must fit in what
    // is left (see ByteView::ReadCount).
    std::size_t ReadCount(std::size_t elementSize, std::source_location location = std::source_location::current());
    std::size_t ReadSignedCount(std::size_t elementSize,
                                std::source_location location = std::source_location::current());

    // Moves past the first occurrence of `needle`; false, with everything
    // consumed, when there is none.
    bool SkipPast(std::string_view needle);

private:
    // Makes at least `count` bytes available in the window.
    void Fill(std::size_t count, std::source_location location);
    void RequireElements(std::size_t count, std::size_t elementSize, std::source_location location) const;

    ByteView m_window;
    std::uint64_t m_unread = 0;
    File* m_file = nullptr;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
};

} // namespace qel
