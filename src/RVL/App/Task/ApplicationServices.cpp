/*
 * Provides one process-wide reader/writer lock, created on first use, and shared holds on it.
 */
#include "RVL/App/Task/ApplicationServices.h"

namespace qel {

std::shared_mutex& GetApplicationDeviceLock() noexcept
{
    static std::shared_mutex lock;
    return lock;
}

std::shared_lock<std::shared_mutex> AcquireSharedLock()
{
    return std::shared_lock(GetApplicationDeviceLock());
}

} // namespace qel
