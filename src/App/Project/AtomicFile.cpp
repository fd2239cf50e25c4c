#include "App/Project/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Base/Serialization/ByteSink.h"
#include "RVL/Filesystem/Directory.h"

namespace qel {

namespace {

// Bytes gathered before they are written: large enough that a write costs
// little per byte, small enough to stay in the processor's caches.
constexpr std::size_t WriteBufferSize = 1 << 20;

[[noreturn]] void Fail(std::string_view what, std::string_view path, int code, std::source_location location)
{
    throw Error(fmt::format("{} \"{}\": {}", what, path, std::strerror(code)), location);
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& path, std::source_location location)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail("Could not write", path, errno, location);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

class FileSink final : public ByteSink
{
public:
    FileSink(int fd, const std::string& path, std::source_location location)
        : ByteSink(m_storage), m_fd(fd), m_path(path), m_location(location)
    {
        m_storage.reserve(WriteBufferSize + WriteBufferSize / 4);
    }

    void Checkpoint() override
    {
        if (Buffer().size() >= WriteBufferSize)
            Flush();
    }

    void Flush()
    {
        WriteAll(m_fd, m_storage.data(), m_storage.size(), m_path, m_location);
        Passed(m_storage.size());
        m_storage.clear();
    }

protected:
    void PatchPassed(std::uint64_t position, const char (&bytes)[4]) override
    {
        std::size_t done = 0;
        while (done < 4) {
            ssize_t n = ::pwrite(m_fd, bytes + done, 4 - done, static_cast<off_t>(position + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Fail("Could not write", m_path, errno, m_location);
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    std::string m_storage;
    int m_fd;
    const std::string& m_path;
    std::source_location m_location;
};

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

// The writer's process id in a new file's name ".NAME.PID.XXXXXX", or 0 when
// the name is not one of ours for that target.
pid_t WriterOf(std::string_view entry, std::string_view prefix)
{
    if (entry.size() <= prefix.size() + 7 || entry.substr(0, prefix.size()) != prefix)
        return 0;
    std::string_view rest = entry.substr(prefix.size());
    std::string_view random = rest.substr(rest.size() - 6);
    rest.remove_suffix(7);
    if (entry[entry.size() - 7] != '.' || rest.empty() || rest.size() > 10)
        return 0;
    for (char c : random) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return 0;
    }
    long long pid = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

// Removes the new files that saves of the target left behind when their
// process died before it could rename or remove them. A process id that has
// been given to another process keeps its file until that process ends.
void RemoveAbandoned(const std::filesystem::path& folder, const std::string& targetName)
{
    const std::string prefix = "." + targetName + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const pid_t self = ::getpid();
    while (const dirent* item = ::readdir(dir)) {
        const pid_t writer = WriterOf(item->d_name, prefix);
        if (writer == 0 || writer == self)
            continue;
        if (::kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        struct stat info{};
        if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), item->d_name, 0) == 0)
            LogInfo("Removed \"{}\", left behind by a save that did not finish", (folder / item->d_name).string());
    }
    ::closedir(dir);
}

} // namespace

std::size_t LongestNameReplacedAtomically(std::string_view folder)
{
    // ".NAME.PID.XXXXXX" without NAME.
    const std::size_t added = fmt::formatted_size("..{}.XXXXXX", std::numeric_limits<pid_t>::max());
    const std::size_t longest = fs::LongestFileName(folder);
    return longest > added ? longest - added : 0;
}

void ReplaceFileAtomically(std::string_view pathText, const std::function<void(ByteSink&)>& write,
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
    const std::size_t nameSize = target.filename().string().size();
    if (const std::size_t longest = LongestNameReplacedAtomically(folder.string()); nameSize > longest)
        throw Error(fmt::format("Could not write \"{}\": its name has {} bytes, and a file saved in its folder can "
                                "have at most {}",
                                target.string(), nameSize, longest),
                    location);
    // Renaming needs only the folder's permission; a file the user may not
    // write stays as protected as when it was written in place.
    if (::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        Fail("Could not write", target.string(), errno, location);

    RemoveAbandoned(folder, target.filename().string());

    TempFile temp((folder / fmt::format(".{}.{}.XXXXXX", target.filename().string(), ::getpid())).string());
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
    // Failures of the new file name the file the user chose: the new one
    // is hidden, and removed before they could look for it.
    const std::string chosen = target.string();
    if (::fchmod(temp.m_fd, mode) != 0)
        Fail("Could not set the permissions of", chosen, errno, location);

    {
        FileSink sink(temp.m_fd, chosen, location);
        write(sink);
        sink.Flush();
    }
    if (::fsync(temp.m_fd) != 0)
        Fail("Could not flush", chosen, errno, location);
    int fd = temp.m_fd;
    temp.m_fd = -1;
    if (::close(fd) != 0)
        Fail("Could not close", chosen, errno, location);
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
