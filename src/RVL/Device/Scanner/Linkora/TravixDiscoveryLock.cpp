/*
 * Counts open connections and one running discovery under a single mutex, so that neither starts
 * while the other is active.
 */
#include "RVL/Device/Scanner/Linkora/TravixDiscoveryLock.h"

namespace qel {

TravixDiscoveryLock& TravixDiscoveryLock::Instance()
{
    static TravixDiscoveryLock lock;
    return lock;
}

void TravixDiscoveryLock::AcquireShared()
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked again after every wake-up, so a spurious one can't let a connection
    // through.
    m_released.wait(lock, [this] { return !m_discovering; });
    ++m_shared;
}

void TravixDiscoveryLock::ReleaseShared()
{
    std::lock_guard lock(m_mutex);
    if (m_shared > 0)
        --m_shared;
}

bool TravixDiscoveryLock::TryAcquireExclusive()
{
    std::lock_guard lock(m_mutex);
    if (m_shared != 0 || m_discovering)
        return false;
    m_discovering = true;
    return true;
}

void TravixDiscoveryLock::ReleaseExclusive()
{
    {
        std::lock_guard lock(m_mutex);
        m_discovering = false;
    }
    // Wakes all waiters, since any number of connections may proceed together.
    m_released.notify_all();
}

std::size_t TravixDiscoveryLock::SharedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_shared;
}

} // namespace qel
