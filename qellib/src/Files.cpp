/*
 * Wraps POSIX directory and file calls so that system failures come back as Boost error codes. The
 * free functions work on paths, while File owns one descriptor, moves it between objects and
 * closes it on destruction. Its transfers loop over partial system calls, and the text overloads
 * build on the raw ones.
 */
#include "qel/Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {
namespace {

// Must be called before anything else that can change errno.
boost::system::error_code LastError()
{
    return {errno, boost::system::system_category()};
}

// Moves of more than this are split; the system may move less per call anyway.
constexpr std::uint64_t MaxChunk = 1u << 30;

} // namespace

void MakeDirectory(std::string_view path, boost::system::error_code& ec)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(std::string(path)), error);
    // Success has to mean that a directory is there, so the result is checked again in case the
    // path names something else.
    if (!error && !std::filesystem::is_directory(std::filesystem::path(std::string(path)), error))
        error = std::make_error_code(std::errc::not_a_directory);
    ec = error ? boost::system::error_code(error.value(), boost::system::system_category())
               : boost::system::error_code();
}

// Entries come in the order the system gives them, without "." and "..". The error code is written
// on failure only, so callers pass it in cleared.
std::vector<std::string> GetDirectoryItems(std::string_view path, boost::system::error_code& ec)
{
    std::vector<std::string> items;
    DIR* dir = ::opendir(std::string(path).c_str());
    if (!dir) {
        ec = LastError();
        return items;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, zeroed before each
        // call, tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            items.emplace_back(name);
    }
    if (errno != 0) {
        // Taken before closedir, which may overwrite errno. A partial listing is dropped rather
        // than returned.
        ec = LastError();
        items.clear();
    }
    ::closedir(dir);
    return items;
}

std::string GetWorkingDirectory(boost::system::error_code& ec)
{
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    if (error) {
        ec = boost::system::error_code(error.value(), boost::system::system_category());
        return {};
    }
    return path.string();
}

// The working directory belongs to the whole process, so this changes how relative paths resolve
// in every thread.
void SetWorkingDirectory(std::string_view path, boost::system::error_code& ec)
{
    ec = ::chdir(std::string(path).c_str()) == 0 ? boost::system::error_code() : LastError();
}

inline namespace lib {

File::~File()
{
    Close();
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), mode_(std::exchange(other.mode_, FileMode::None))
{
}

File& File::operator=(File&& other) noexcept
{
    // Without this test a self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        mode_ = std::exchange(other.mode_, FileMode::None);
    }
    return *this;
}

// A file already open is closed first, even if the new open then fails. Write empties an existing
// file, while WriteNew fails if the path exists.
bool File::Open(std::string_view path, FileMode mode, boost::system::error_code& ec)
{
    Close();
    mode_ = FileMode::None;
    int flags = O_CLOEXEC;
    switch (mode) {
    case FileMode::Read: flags |= O_RDONLY; break;
    case FileMode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileMode::WriteNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    default: ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument); return false;
    }
    const int fd = ::open(std::string(path).c_str(), flags, 0666);
    if (fd < 0) {
        ec = LastError();
        return false;
    }
    handle_ = fd;
    mode_ = mode;
    ec.clear();
    return true;
}

void File::Close()
{
    // The handle becomes -1 along with the close, so a second Close cannot hit a descriptor number
    // the system has since reused.
    if (handle_ >= 0)
        ::close(std::exchange(handle_, -1));
}

// With no file open the handle is -1 and the system reports a bad descriptor, so the methods here
// need no check of their own. Pipes fail too, as they have no position.
std::uint64_t File::GetPosition(boost::system::error_code& ec) const
{
    const off_t position = ::lseek(handle_, 0, SEEK_CUR);
    if (position < 0) {
        ec = LastError();
        return 0;
    }
    ec.clear();
    return static_cast<std::uint64_t>(position);
}

std::uint64_t File::GetSize(boost::system::error_code& ec) const
{
    struct stat info {};
    if (::fstat(handle_, &info) != 0) {
        ec = LastError();
        return 0;
    }
    ec.clear();
    return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t File::GetRemainingBytes(boost::system::error_code& ec) const
{
    const std::uint64_t size = GetSize(ec);
    if (ec)
        return 0;
    const std::uint64_t position = GetPosition(ec);
    if (ec)
        return 0;
    // The position can lie past the end, for instance after the file was shortened; at size 10 and
    // position 12 the unsigned difference would wrap, so 0 is returned.
    return size > position ? size - position : 0;
}

// A count of 0 means the rest of the file: at position 40 of 100 bytes it reads 60. The buffer is
// allocated at full count first, then cut to what was read, which is nothing after an error.
std::string File::Read(std::uint64_t count, boost::system::error_code& ec)
{
    if (count == 0) {
        count = GetRemainingBytes(ec);
        if (ec)
            return {};
    }
    std::string text(count, '\0');
    text.resize(Read(text.data(), count, ec));
    return text;
}

// Returns less than count without an error only at the end of the file. On failure it returns 0,
// though earlier rounds may have filled part of the buffer and advanced the position.
std::uint64_t File::Read(void* buffer, std::uint64_t count, boost::system::error_code& ec)
{
    auto* bytes = static_cast<char*>(buffer);
    std::uint64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(handle_, bytes + done, std::min(count - done, MaxChunk));
        // A signal interrupted the call before any byte moved, so the same chunk is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ec = LastError();
            return 0;
        }
        if (n == 0)
            break; // end of file
        done += static_cast<std::uint64_t>(n);
    }
    ec.clear();
    return done;
}

// Loops because the system may accept fewer bytes than offered. After a failure, part of the data
// may already be in the file.
bool File::Write(const void* data, std::uint64_t count, boost::system::error_code& ec)
{
    const auto* bytes = static_cast<const char*>(data);
    std::uint64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle_, bytes + done, std::min(count - done, MaxChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ec = LastError();
            return false;
        }
        done += static_cast<std::uint64_t>(n);
    }
    ec.clear();
    return true;
}

bool File::Write(std::string_view text, boost::system::error_code& ec)
{
    return Write(text.data(), text.size(), ec);
}

} // namespace lib
} // namespace qel
