#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "qel/Export.h"

namespace qel {

// An exclusive, non-recursive lock for the threads of one process.
class QEL_API Mutex {
public:
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// A mutex shared by name between processes: one lock file per name in
// $XDG_RUNTIME_DIR (or the data folder), held with flock, so a holder that
// dies frees it. Ownership belongs to the thread that took it and is
// recursive for that thread. Without a name it excludes within the process.
class QEL_API SystemMutex {
public:
    SystemMutex();
    explicit SystemMutex(std::string_view name);
    ~SystemMutex();
    SystemMutex(SystemMutex&& other) noexcept;
    SystemMutex& operator=(SystemMutex&& other) noexcept;
    SystemMutex(const SystemMutex&) = delete;
    SystemMutex& operator=(const SystemMutex&) = delete;

    // Waits without limit; a failing wait is logged and returns without ownership.
    void lock();
    // False when another thread or process holds it, or when there is no mutex.
    bool try_lock();
    // Logged and ignored when the calling thread does not own it.
    void unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qel
