#include "App/Project/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "RVL/Base/Error.h"

namespace qel {

namespace {

[[noreturn]] void Fail(std::string_view what, std::string_view path, int code, std::source_location location)
{
    throw Error(fmt::format("{} \"{}\": {}", what, path, std::strerror(code)), location);
}

class TempFile
{
public:
    explicit TempFile(std::string pattern) : m_path(std::move(pattern)) {}
    ~TempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed && m_created)
            ::unlink(m_path.c_str());
    }

    std::string m_path;
    int m_fd = -1;
    bool m_created = false;
    bool m_renamed = false;
};

} // namespace

void ReplaceFileAtomically(std::string_view pathText, std::span<const std::string> pieces,
                           std::source_location location)
{
    namespace stdfs = std::filesystem;
    stdfs::path target(pathText);
    std::error_code ec;
    if (stdfs::is_symlink(target, ec)) {
        stdfs::path resolved = stdfs::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    stdfs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // Renaming needs only the folder's permission; a file the user may not
    // write stays as protected as when it was written in place.
    if (::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        Fail("Could not write", target.string(), errno, location);

    TempFile temp((folder / ("." + target.filename().string() + ".XXXXXX")).string());
    temp.m_fd = ::mkostemp(temp.m_path.data(), O_CLOEXEC);
    if (temp.m_fd < 0)
        Fail("Could not create a file beside", target.string(), errno, location);
    temp.m_created = true;

    // The new file gets the old one's permissions, or those a new file gets.
    struct stat old{};
    mode_t mode;
    if (::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(temp.m_fd, mode) != 0)
        Fail("Could not set the permissions of", temp.m_path, errno, location);

    for (const std::string& piece : pieces) {
        const char* data = piece.data();
        std::size_t left = piece.size();
        while (left > 0) {
            ssize_t written = ::write(temp.m_fd, data, left);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                Fail("Could not write", temp.m_path, errno, location);
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    if (::fsync(temp.m_fd) != 0)
        Fail("Could not flush", temp.m_path, errno, location);
    int fd = temp.m_fd;
    temp.m_fd = -1;
    if (::close(fd) != 0)
        Fail("Could not close", temp.m_path, errno, location);
    if (::rename(temp.m_path.c_str(), target.c_str()) != 0)
        Fail("Could not replace", target.string(), errno, location);
    temp.m_renamed = true;

    // Makes the rename itself durable; a folder that cannot be synced (some
    // network file systems) still holds the complete new file.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace qel
