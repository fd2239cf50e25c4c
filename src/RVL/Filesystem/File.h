#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace qel {

// How File::Open opens a file. Every mode lets other openers read it.
enum class FileMode : std::int32_t
{
    Read = 0,     // must exist
    Write = 1,    // emptied when it exists, created otherwise
    WriteNew = 2, // must not exist yet
    None = 3,     // not a mode to open with
};

// One open file, read or written whole. Owns its descriptor; every failure
// raises Error naming the path.
class File
{
public:
    File(std::string_view path, FileMode mode, std::source_location location = std::source_location::current());
    ~File();

    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes the file first when one is open.
    void Open(FileMode mode, std::source_location location = std::source_location::current());

    // Up to count bytes at the current position; fewer only at the end.
    std::size_t Read(void* buffer, std::size_t count,
                     std::source_location location = std::source_location::current());
    // count bytes, or everything from the position to the end when count is 0.
    std::string Read(std::size_t count, std::source_location location = std::source_location::current());

    // Writes all of bytes at the current position or raises Error.
    void Write(std::string_view bytes, std::source_location location = std::source_location::current());

    std::uint64_t GetPosition(std::source_location location = std::source_location::current()) const;
    // From the descriptor when open, from the path otherwise.
    std::uint64_t GetSize(std::source_location location = std::source_location::current()) const;

    static void SetWorkingDirectory(std::string_view path,
                                    std::source_location location = std::source_location::current());

private:
    [[noreturn]] void ThrowReadError(std::source_location location) const;
    void Close() noexcept;

    std::string m_path;
    int m_handle = -1;
    FileMode m_mode = FileMode::None;
};

} // namespace qel
