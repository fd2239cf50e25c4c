#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qel {

// Keeps discovery broadcasts away from open network scanners. An open
// connection holds it shared from its opening until its closing, which may
// happen on another thread, so it is a guarded count rather than a
// reader/writer mutex (those must be released by the thread that took them).
// Discovery never waits: it runs only while nothing holds it.
class TravixDiscoveryLock
{
public:
    static TravixDiscoveryLock& Instance();

    // Waits while a discovery runs, then counts one more open connection.
    void AcquireShared();
    void ReleaseShared();
    // True when no connection is open and no other discovery runs.
    bool TryAcquireExclusive();
    void ReleaseExclusive();

    std::size_t SharedCount() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::size_t m_shared = 0;
    bool m_discovering = false;
};

} // namespace qel
