/*
 * Stands in for a device in tests: connecting takes a set time and succeeds only while `reachable`
 * is set, and the calls are counted. Static counters shared by the instances record how many
 * connects overlap, which tells parallel connecting from serial. The arm variant adds an emergency
 * stop that can fail.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <stdexcept>
#include <thread>

#include "RVL/Device/IEmergencyStop.h"
#include "RVL/Device/LegacyDevice.h"

namespace qel::test {

// A device that answers as told, after a set connect time, and counts what
// it was asked.
class FakeDevice : public LegacyDevice
{
public:
    explicit FakeDevice(std::string serialNumber, std::chrono::milliseconds connectTime = {})
        : m_serial(std::move(serialNumber)), m_connectTime(connectTime)
    {
    }

    bool Connect() override
    {
        const int now = ++s_concurrentConnects;
        // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends
        // once the stored value is at least `now`: with two overlapping connects it goes from 1 to
        // 2.
        for (int seen = s_maxConcurrentConnects.load(); now > seen && !s_maxConcurrentConnects.compare_exchange_weak(seen, now);)
        {
        }
        if (m_connectTime.count() > 0)
            std::this_thread::sleep_for(m_connectTime);
        --s_concurrentConnects;
        ++connects;
        // Read after the wait, so a change made during the connect still decides its result.
        m_connected = reachable.load();
        return m_connected;
    }
    void Disconnect() override { m_connected = false; }
    bool IsConnected() override { return m_connected; }
    bool CheckConnection() override
    {
        ++checks;
        return reachable.load();
    }
    void QueryInfo() override
    {
        ++identified;
        model = "Fake";
        manufacturer = "QEL Test";
        serial = m_serial;
    }

    std::atomic<bool> reachable{true};
    std::atomic<int> connects{0};
    std::atomic<int> checks{0};
    std::atomic<int> identified{0};

    // Nothing in the class resets these, so earlier connects count too.
    static inline std::atomic<int> s_concurrentConnects{0};
    static inline std::atomic<int> s_maxConcurrentConnects{0};

private:
    std::string m_serial;
    std::chrono::milliseconds m_connectTime;
    bool m_connected = false;
};

// A fake arm with an emergency stop that may refuse it.
class FakeArm : public FakeDevice, public IEmergencyStop
{
public:
    using FakeDevice::FakeDevice;
    void EmergencyStop() override
    {
        // Counted before the throw, so StopMark advances for a refused stop as well.
        ++stops;
        if (failStop)
            throw std::runtime_error("arm did not answer");
    }
    std::uint64_t StopMark() const override { return static_cast<std::uint64_t>(stops.load()); }
    std::atomic<int> stops{0};
    bool failStop = false;
};

} // namespace qel::test
