/*
 * Works out per-user folders and the program's own folder from the environment and the system, as
 * text only. The getters that return views each keep their path in a static string behind a mutex.
 * Once filled, that string is not changed again, so the views stay valid after the lock is
 * released.
 */
#include "RVL/Filesystem/Locations.h"

#include "RVL/Base/Error.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

namespace qel {

namespace {

std::string UserDataBase()
{
    // A relative XDG_DATA_HOME counts as unset, as the XDG rules ask.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return xdg;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h)
        home = h;
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    if (home.empty())
        throw Error("Could not obtain known folder path: no home folder");
    return home + "/.local/share";
}

// Computed once; a failure on first use reaches that caller and the next
// call tries again.
std::string_view CachedPath(std::string& slot, std::mutex& m, std::string (*make)())
{
    // Held during make() too, so simultaneous first callers compute the path once.
    std::lock_guard lock(m);
    if (slot.empty())
        slot = make();
    return slot;
}

} // namespace

std::string GetMakerDirectory(std::string_view product)
{
    return fmt::format("{}/QEL Technologies/{}", UserDataBase(), product);
}

std::string_view GetAppDataDirectory()
{
    static std::string path;
    static std::mutex m;
    return CachedPath(path, m, [] { return GetMakerDirectory("Ravelin2"); });
}

std::string_view GetExecutableDirectory()
{
    static std::string path;
    static std::mutex m;
    std::lock_guard lock(m);
    if (path.empty()) {
        std::error_code ec;
        // The link names the executable: "/opt/app/bin/tool" gives "/opt/app/bin". On failure path
        // stays empty and the next call asks again.
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec)
            path = executable.parent_path().string();
    }
    return path;
}

std::string_view GetFontsDirectory()
{
    static std::string path;
    static std::mutex m;
    return CachedPath(path, m, [] { return UserDataBase() + "/fonts"; });
}

} // namespace qel
