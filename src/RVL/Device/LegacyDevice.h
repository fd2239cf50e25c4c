#pragma once

#include <mutex>
#include <string>

namespace qel {

// The virtual base of every instrument and positioner: identity, connection
// and the device lock. Analyzer, Vna and Scanner derive from it virtually, so
// a driver that is several of them has one identity and one lock.
class LegacyDevice
{
public:
    LegacyDevice() = default;
    LegacyDevice(const LegacyDevice&) = delete;
    LegacyDevice& operator=(const LegacyDevice&) = delete;
    virtual ~LegacyDevice() = default;

    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() = 0;
    // Whether the device can be reached: true when connected; otherwise a
    // trial Connect followed by Disconnect (exceptions count as "no").
    virtual bool CheckConnection();
    // Fills model, manufacturer and serial.
    virtual void QueryInfo() {}

    // Serialises all use of the device across threads: scan tasks take it
    // with try_lock_for(0.5 s) and hold it until they release their
    // resources; the registry waits for it; the loader's check only tries it.
    std::timed_mutex& GetDeviceLock() noexcept { return m_deviceLock; }

    // Identity texts, empty until QueryInfo; they survive Disconnect.
    std::string model;
    std::string manufacturer;
    std::string serial;

private:
    std::timed_mutex m_deviceLock;
};

} // namespace qel
