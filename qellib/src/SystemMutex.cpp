/*
 * A recursive lock between threads and, through flock on a file named after it, between processes.
 * lock reserves the owner under the inner mutex and then takes the file lock; unlock drops the
 * file lock first and the owner after it. depth counts nested locks, so only the outermost pair
 * touches the file. Without an open file, only threads that share the object are kept apart.
 */
#include "qel/Mutex.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "qel/Diagnostics.h"
#include "qel/Files.h"

namespace qel {
namespace {

std::string SystemMessage(int error)
{
    return std::system_category().message(error);
}

// Where the lock files live: the per-user runtime folder, or the data folder.
std::string LockFolder()
{
    // A variable that is set but empty counts as unset. An empty result means that no folder could
    // be had, and OpenLockFile then returns -1.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return runtime;
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        base = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        return {};
    std::string folder = base + "/QEL Technologies/Ravelin2";
    boost::system::error_code ec;
    MakeDirectory(folder, ec);
    return ec ? std::string() : folder;
}

// One file per name; characters that cannot stand in a file name become '_'.
std::string LockFileName(std::string_view name)
{
    std::string file;
    for (char c : name)
        file.push_back(c == '/' || c == '\0' ? '_' : c);
    return file + ".lock";
}

int OpenLockFile(std::string_view name)
{
    const std::string folder = LockFolder();
    if (folder.empty() || name.empty())
        return -1;
    const std::string path = folder + "/" + LockFileName(name);
    // The file stays in place after use: were it removed, two processes could hold locks on
    // different files of one name. O_CLOEXEC matters because a started program that inherited the
    // descriptor could keep the lock held.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

// Threads of this process take the object in turn through `owner`; the lock
// file, when there is one, then excludes other processes and other objects
// of the same name.
struct SystemMutex::Impl {
    int fd = -1;
    std::mutex lock;
    std::condition_variable released;
    std::thread::id owner;
    // Nested locks of the owner; 0 while it still waits for the file lock.
    unsigned depth = 0;

    ~Impl()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool LockFile(bool wait)
    {
        if (fd < 0)
            return true;
        for (;;) {
            if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0)
                return true;
            if (errno == EINTR)
                continue;
            // Without waiting, a refusal usually just means that the lock is held elsewhere, so it
            // is not logged.
            if (wait)
                LogMessage(fmt::format("sys mutex lock err: {}", SystemMessage(errno)), LogLevel::Error);
            return false;
        }
    }

    void Release(std::unique_lock<std::mutex>& guard)
    {
        // The guard must be held on entry and is free on return. Waking one thread is enough, as
        // only one can become the owner.
        owner = {};
        depth = 0;
        guard.unlock();
        released.notify_one();
    }
};

SystemMutex::SystemMutex() : impl_(std::make_unique<Impl>()) {}

SystemMutex::SystemMutex(std::string_view name) : impl_(std::make_unique<Impl>())
{
    impl_->fd = OpenLockFile(name);
    if (impl_->fd < 0)
        LogMessage("system mutex could not be constructed", LogLevel::Error);
}

SystemMutex::~SystemMutex() = default;
SystemMutex::SystemMutex(SystemMutex&& other) noexcept = default;
SystemMutex& SystemMutex::operator=(SystemMutex&& other) noexcept = default;

void SystemMutex::lock()
{
    if (!impl_)
        return;
    const auto me = std::this_thread::get_id();
    std::unique_lock guard(impl_->lock);
    if (impl_->owner == me) {
        ++impl_->depth;
        return;
    }
    impl_->released.wait(guard, [&] { return impl_->owner == std::thread::id(); });
    impl_->owner = me; // reserved while the file lock is waited for
    // Another process may hold the file for long. With the inner mutex free, try_lock in other
    // threads can still answer at once.
    guard.unlock();
    const bool locked = impl_->LockFile(true);
    guard.lock();
    if (!locked) {
        // Gives the reservation back; otherwise threads waiting on released would stay stuck.
        impl_->Release(guard);
        return;
    }
    impl_->depth = 1;
}

bool SystemMutex::try_lock()
{
    if (!impl_)
        return false;
    const auto me = std::this_thread::get_id();
    std::unique_lock guard(impl_->lock);
    if (impl_->owner == me) {
        ++impl_->depth;
        return true;
    }
    if (impl_->owner != std::thread::id())
        return false;
    // This does not wait for the holder, so the guard can stay held and no reservation is needed.
    if (!impl_->LockFile(false))
        return false;
    impl_->owner = me;
    impl_->depth = 1;
    return true;
}

void SystemMutex::unlock()
{
    if (!impl_)
        return;
    std::unique_lock guard(impl_->lock);
    if (impl_->owner != std::this_thread::get_id() || impl_->depth == 0) {
        LogMessage(fmt::format("sys mutex unlock err: {}", SystemMessage(EPERM)), LogLevel::Error);
        return;
    }
    if (--impl_->depth > 0)
        return;
    // Must come before Release: the next owner uses the same descriptor, so a late LOCK_UN would
    // drop the file lock it had just taken.
    if (impl_->fd >= 0)
        ::flock(impl_->fd, LOCK_UN);
    impl_->Release(guard);
}

} // namespace qel
