#include "RVL/App/Task/ScanDeviceHold.h"

#include <thread>

#include "RVL/App/Task/ApplicationServices.h"
#include "RVL/App/Task/ScanTaskTiming.h"
#include "RVL/Device/LegacyDevice.h"

namespace qel {

void ScanTaskTiming::Wait(std::chrono::milliseconds duration) const
{
    if (sleep)
        sleep(duration);
    else
        std::this_thread::sleep_for(duration);
}

void ScanDeviceHold::HoldApplication()
{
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
    m_positioner = std::unique_lock(positioner.GetDeviceLock(), timeout);
    m_instrument = std::unique_lock(instrument.GetDeviceLock(), timeout);
    return m_positioner.owns_lock() && m_instrument.owns_lock();
}

void ScanDeviceHold::Release()
{
    if (m_positioner.owns_lock())
        m_positioner.unlock();
    if (m_instrument.owns_lock())
        m_instrument.unlock();
    if (m_application.owns_lock())
        m_application.unlock();
}

} // namespace qel
