#include "RVL/Filesystem/Directory.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace qel::fs {

namespace {

[[noreturn]] void ThrowMakeDirectory(int code, std::string_view path, std::source_location location)
{
    throw Error(fmt::format("Failed to create save directory: {}\nFILE: {}", GetSystemErrorText(code), path),
                location);
}

[[noreturn]] void ThrowFind(int code, std::string_view path, std::source_location location)
{
    throw Error(fmt::format("Failed to find directory items: \"{}\"\nReason: {}", path, GetSystemErrorText(code)),
                location);
}

// What the end of xdg-open says, in the words of its exit statuses; none
// when it opened the path.
std::optional<std::string> DescribeOpenerEnd(int status)
{
    if (WIFSIGNALED(status))
        return fmt::format("the desktop's opener (xdg-open) was ended by signal {}", WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 0)
        return std::nullopt;
    const int code = WEXITSTATUS(status);
    const char* meaning = nullptr;
    switch (code)
    {
    case 1: meaning = "the desktop's opener refused the request"; break;
    case 2: meaning = "it does not exist"; break;
    case 3: meaning = "the desktop has no program to open it"; break;
    case 4: meaning = "the program that should open it failed"; break;
    default: meaning = "the desktop's opener failed"; break;
    }
    return fmt::format("{} (xdg-open ended with status {})", meaning, code);
}

// Openers started and not yet collected with their outcome reported.
std::atomic<std::size_t> g_pendingOpeners{0};

bool IsFolder(const char* path)
{
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void MakeDirectory(std::string_view path, std::source_location location)
{
    MakeDirectory(path, 0777, location);
}

void MakeDirectory(std::string_view path, unsigned mode, std::source_location location)
{
    const std::string full(path);
    if (full.empty())
        ThrowMakeDirectory(ENOENT, path, location);

    // Create each level from the top; levels that exist already are fine,
    // as long as they are folders.
    std::size_t end = 0;
    while (end != std::string::npos)
    {
        end = full.find('/', end + 1);
        const std::string level = full.substr(0, end);
        if (level.empty() || level.back() == '/')
            continue; // doubled slashes
        if (::mkdir(level.c_str(), static_cast<mode_t>(mode)) == 0)
            continue;
        const int code = errno;
        if (code == EEXIST && IsFolder(level.c_str()))
            continue;
        ThrowMakeDirectory(code == EEXIST ? ENOTDIR : code, path, location);
    }
}

std::vector<std::string> GetDirectoryItems(std::string_view path, std::source_location location)
{
    // The system cannot take a path this long.
    if (path.size() >= PATH_MAX)
        throw Error("Directory is too long", location);

    const std::string folder(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        ThrowFind(errno, path, location);

    std::vector<std::string> items;
    for (;;)
    {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
        {
            const int code = errno;
            ::closedir(dir);
            if (code != 0)
                ThrowFind(code, path, location);
            return items;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        items.emplace_back(entry->d_name);
    }
}

void Delete(std::string_view path, std::source_location location)
{
    if (::unlink(std::string(path).c_str()) != 0)
        throw MakeLastError(location);
}

bool Exists(std::string_view path)
{
    struct stat info;
    return ::stat(std::string(path).c_str(), &info) == 0;
}

bool IsDirectory(std::string_view path)
{
    return IsFolder(std::string(path).c_str());
}

std::size_t LongestFileName(std::string_view folder)
{
    const std::string asked = folder.empty() ? std::string(".") : std::string(folder);
    const long longest = ::pathconf(asked.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

void ShellOpen(std::string_view path, std::function<void(const std::string& reason)> failed)
{
    auto report = [target = std::string(path), failed = std::move(failed)](const std::string& reason) {
        LogError("\"{}\" could not be opened: {}", target, reason);
        if (failed)
            failed(reason);
    };
    // The path is one argument of the desktop's opener, never shell text.
    std::string program = "xdg-open";
    std::string argument(path);
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The opener, and a program it starts in the foreground, may outlive
    // every connection of ours: it gets none of our descriptors but the
    // standard three, so that a socket closed here (many are not
    // close-on-exec) is closed for its peer too, whatever the opener does.
    posix_spawn_file_actions_t actions;
    if (const int code = ::posix_spawn_file_actions_init(&actions); code != 0)
    {
        report(fmt::format("the desktop's opener (xdg-open) could not be started: {}", GetSystemErrorText(code)));
        return;
    }
    pid_t pid;
    int code = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (code == 0)
        code = ::posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (code != 0)
    {
        report(fmt::format("the desktop's opener (xdg-open) could not be started: {}", GetSystemErrorText(code)));
        return;
    }
    ++g_pendingOpeners;
    // The opener's status says whether the desktop found a program for the
    // path, so it is collected, on a thread of its own: the opener may stay
    // until the opened program closes. Collecting it also leaves no zombie.
    std::thread([pid, report = std::move(report)] {
        int status = 0;
        pid_t ended;
        while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR)
        {
        }
        if (ended == pid)
            if (auto reason = DescribeOpenerEnd(status))
                report(*reason);
        --g_pendingOpeners;
    }).detach();
}

std::size_t PendingShellOpens()
{
    return g_pendingOpeners.load();
}

} // namespace qel::fs
