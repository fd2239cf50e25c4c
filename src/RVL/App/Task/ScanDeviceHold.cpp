/*
 * Takes and gives back the locks of a scan task, with bounded waits for the devices, and carries
 * out the task's pauses.
 */
#include "RVL/App/Task/ScanDeviceHold.h"

#include <thread>

#include "RVL/App/Task/ApplicationServices.h"
#include "RVL/App/Task/ScanTaskTiming.h"
#include "RVL/Device/LegacyDevice.h"

namespace qel {

namespace {

// The device lock with a time limit. ThreadSanitizer (GCC 12) does not see
// the clock-based lock that std::timed_mutex::try_lock_for uses and then
// reports every unlock as foreign; under it the lock is polled instead.
std::unique_lock<std::timed_mutex> LockWithin(std::timed_mutex& mutex, std::chrono::milliseconds timeout)
{
#if defined(__SANITIZE_THREAD__)
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The first try comes before the deadline check, so a free lock is obtained even with a zero
    // timeout.
    std::unique_lock lock(mutex, std::try_to_lock);
    while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.try_lock();
    }
    return lock;
#else
    return std::unique_lock(mutex, timeout);
#endif
}

} // namespace

void ScanTaskTiming::Wait(std::chrono::milliseconds duration) const
{
    if (sleep)
        sleep(duration);
    else
        std::this_thread::sleep_for(duration);
}

void ScanDeviceHold::HoldApplication()
{
    // The old hold must go first: the assignment below acquires before it lets go, and a thread
    // may not lock a std::shared_mutex it already holds.
    if (m_application.owns_lock())
        m_application.unlock();
    m_application = AcquireSharedLock();
}

bool ScanDeviceHold::LockDevices(LegacyDevice& positioner, LegacyDevice& instrument,
                                 std::chrono::milliseconds timeout)
{
    if (m_positioner.owns_lock())
        m_positioner.unlock();
    if (m_instrument.owns_lock())
        m_instrument.unlock();
    m_positioner = LockWithin(positioner.GetDeviceLock(), timeout);
    // Tried even when the positioner's lock was missed, so with 500 ms a call can wait about 1000
    // ms. After false the caller still has to call Release.
    m_instrument = LockWithin(instrument.GetDeviceLock(), timeout);
    return m_positioner.owns_lock() && m_instrument.owns_lock();
}

void ScanDeviceHold::Release()
{
    // Unlocking a lock that is not owned throws; the checks let Release follow a partial
    // LockDevices or another Release.
    if (m_positioner.owns_lock())
        m_positioner.unlock();
    if (m_instrument.owns_lock())
        m_instrument.unlock();
    if (m_application.owns_lock())
        m_application.unlock();
}

} // namespace qel
