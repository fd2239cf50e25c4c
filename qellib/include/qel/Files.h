#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/error_code.hpp>

#include "qel/Export.h"

namespace qel {

// Failures of these functions are reported through the error code (cleared on
// success, set to the system's error otherwise); nothing here throws.

// Creates the directory and every missing parent; an existing one is success.
QEL_API void MakeDirectory(std::string_view path, boost::system::error_code& ec);
// The names (not paths) of the files and directories in a directory, without
// "." and "..", in the order the system lists them. An empty list with the
// error set when the directory cannot be read; on success `ec` is not touched.
QEL_API std::vector<std::string> GetDirectoryItems(std::string_view path, boost::system::error_code& ec);
// The process's current directory; `ec` is set only when it cannot be read.
QEL_API std::string GetWorkingDirectory(boost::system::error_code& ec);
QEL_API void SetWorkingDirectory(std::string_view path, boost::system::error_code& ec);

// The library's file types live in their own inline namespace: the
// application has a File of its own in `qel`, and the two must not share
// symbol names across the library boundary.
inline namespace lib {

enum class FileMode : std::int32_t {
    Read = 0,     // must exist
    Write = 1,    // emptied when it exists, created otherwise
    WriteNew = 2, // must not exist yet
    None = 3,     // the mode of a closed File
};

// A file opened with an explicit mode; other openers may read it meanwhile.
class QEL_API File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes an open file first. On failure the File is closed with mode None.
    bool Open(std::string_view path, FileMode mode, boost::system::error_code& ec);
    // Leaves the mode as it was.
    void Close();
    bool IsOpen() const { return handle_ >= 0; }
    FileMode GetMode() const { return mode_; }

    std::uint64_t GetPosition(boost::system::error_code& ec) const;
    std::uint64_t GetSize(boost::system::error_code& ec) const;
    std::uint64_t GetRemainingBytes(boost::system::error_code& ec) const;

    // `count` bytes from the position (fewer at the end); 0 reads the rest.
    std::string Read(std::uint64_t count, boost::system::error_code& ec);
    // The number of bytes read into the buffer, 0 on failure.
    std::uint64_t Read(void* buffer, std::uint64_t count, boost::system::error_code& ec);
    // Writes every byte; true on success.
    bool Write(const void* data, std::uint64_t count, boost::system::error_code& ec);
    bool Write(std::string_view text, boost::system::error_code& ec);

private:
    int handle_ = -1;
    FileMode mode_ = FileMode::None;
};

} // namespace lib
} // namespace qel
