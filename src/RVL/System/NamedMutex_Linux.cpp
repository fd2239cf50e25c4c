#include "RVL/System/NamedMutex.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "RVL/Base/Error.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Filesystem/Locations.h"

namespace qel {

namespace {

[[noreturn]] void ThrowCreateError(int code, std::source_location location)
{
    throw Error(fmt::format("failed to create mutex object: {}", GetSystemErrorText(code)), location);
}

// The runtime folder is private to the user and emptied at log-out; without
// one the lock files live in the data folder.
std::string LockFolder(std::source_location location)
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return runtime;
    std::string folder(GetAppDataDirectory());
    fs::MakeDirectory(folder, location);
    return folder;
}

} // namespace

InterprocessNamedMutex::InterprocessNamedMutex(std::string_view name, std::source_location location)
{
    // The name becomes a file name: anything that would leave the folder is refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        ThrowCreateError(EINVAL, location);
    const std::string path = fmt::format("{}/{}.lock", LockFolder(location), name);
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        ThrowCreateError(errno, location);
    struct stat info{};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int code = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(m_fd);
        m_fd = -1;
        ThrowCreateError(code, location);
    }
}

InterprocessNamedMutex::~InterprocessNamedMutex()
{
    // Closing lets go of the lock. The file stays: removing it would let a
    // newcomer lock a fresh file while another process holds the old one.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InterprocessNamedMutex::try_lock(std::source_location location)
{
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return false;
        throw Error(location);
    }
}

void InterprocessNamedMutex::unlock()
{
    ::flock(m_fd, LOCK_UN);
}

} // namespace qel
