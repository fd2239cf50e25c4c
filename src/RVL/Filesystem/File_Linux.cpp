/*
 * Wraps one POSIX descriptor for reading and writing a file. The constructor opens the path at
 * once, and the transfers that follow share the descriptor's position, so a second read goes on
 * where the first ended. Reading and writing loop until the request is met, repeat calls that a
 * signal broke off, and turn other failures into Error with the path.
 */
#include "RVL/Filesystem/File.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace qel {

File::File(std::string_view path, FileMode mode, std::source_location location)
    : m_path(path)
{
    Open(mode, location);
}

File::~File()
{
    Close();
}

void File::Close() noexcept
{
    if (m_handle >= 0)
    {
        ::close(m_handle);
        m_handle = -1;
    }
}

void File::Open(FileMode mode, std::source_location location)
{
    Assert(mode != FileMode::None, fmt::format("invalid file mode ({})", static_cast<std::int32_t>(mode)), location);
    // Leaves m_handle at -1, so when the open below fails, the destructor has nothing to close.
    Close();

    // Keeps the descriptor from being inherited by programs started through exec.
    int flags = O_CLOEXEC;
    switch (mode)
    {
    case FileMode::Write:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case FileMode::WriteNew:
        // O_EXCL makes the system check and create in one step, so a file that appears in between
        // is not overwritten.
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        break;
    default: // Read, and any value that is no mode
        flags |= O_RDONLY;
        break;
    }

    int handle;
    do
        handle = ::open(m_path.c_str(), flags, 0666);
    while (handle < 0 && errno == EINTR);

    // A folder opens for reading here, but it is no file to read.
    struct stat info;
    if (handle >= 0 && (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)))
    {
        ::close(handle);
        handle = -1;
    }
    if (handle < 0)
        throw Error(fmt::format("Failed to open file with path: \"{}\"", m_path), location);

    m_handle = handle;
    m_mode = mode;
}

void File::ThrowReadError(std::source_location location) const
{
    const std::string reason = GetLastErrorText();
    throw Error(fmt::format("Failed to read file: {}\nFILE: {}", reason, m_path), location);
}

std::size_t File::Read(void* buffer, std::size_t count, std::source_location location)
{
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count)
    {
        // One call may give less than asked: of 100 bytes wanted, 60 arrive, and the next call
        // asks for 40 at out + 60.
        const ssize_t n = ::read(m_handle, out + done, count - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            ThrowReadError(location);
        }
        if (n == 0)
            break; // end of file
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::string File::Read(std::size_t count, std::source_location location)
{
    if (count == 0)
    {
        const std::uint64_t size = GetSize(location);
        const std::uint64_t position = GetPosition(location);
        // At position 200 of 1000 bytes this asks for 800. A position at or past the end gives 0,
        // where the unsigned subtraction would wrap.
        count = size > position ? static_cast<std::size_t>(size - position) : 0;
    }
    std::string bytes(count, '\0');
    // Cuts off the zero bytes left over when the file ends before count.
    bytes.resize(Read(bytes.data(), count, location));
    return bytes;
}

void File::Write(std::string_view bytes, std::source_location location)
{
    // write() may take only part of the bytes (a full disk, a file size
    // limit, a signal); go on until all is written or the system refuses.
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(m_handle, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A result of 0 sets no errno; EIO gives the message a reason, and raising Error keeps
            // the loop from spinning.
            if (n == 0)
                errno = EIO;
            const std::string reason = GetLastErrorText();
            throw Error(fmt::format("Failed to write file: {}\nFILE: {}", reason, m_path), location);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::uint64_t File::GetPosition(std::source_location location) const
{
    // Moving by 0 from the current place reports the position without changing it. Pipes have
    // none, so they raise Error here.
    const off_t position = ::lseek(m_handle, 0, SEEK_CUR);
    if (position < 0)
        ThrowReadError(location);
    return static_cast<std::uint64_t>(position);
}

std::uint64_t File::GetSize(std::source_location location) const
{
    struct stat info;
    const int result = m_handle >= 0 ? ::fstat(m_handle, &info) : ::stat(m_path.c_str(), &info);
    if (result != 0)
        ThrowReadError(location);
    return static_cast<std::uint64_t>(info.st_size);
}

void File::SetWorkingDirectory(std::string_view path, std::source_location location)
{
    // The working directory belongs to the whole process: relative paths opened later, on any
    // thread, start from it.
    const std::string p(path);
    if (::chdir(p.c_str()) != 0)
    {
        const std::string reason = GetLastErrorText();
        throw Error(fmt::format("Failed to set working directory: {}\nFILE: {}", reason, p), location);
    }
}

} // namespace qel
