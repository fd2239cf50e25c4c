#pragma once

#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace qel {

class LegacyDevice;

// The locks a scan task holds while it runs: a shared hold on the
// application's device lock, then the positioner's device lock, then the
// instrument's, always in that order.
class ScanDeviceHold
{
public:
    // Replaces any earlier hold on the application's device lock; waits
    // while the device loader refreshes.
    void HoldApplication();
    // Tries the positioner's and then the instrument's device lock, each for
    // at most `timeout`; locks still owned from an earlier call are given
    // back first. True when both are owned. A lock that was obtained stays
    // owned either way.
    bool LockDevices(LegacyDevice& positioner, LegacyDevice& instrument, std::chrono::milliseconds timeout);

    bool OwnsPositioner() const noexcept { return m_positioner.owns_lock(); }
    bool OwnsInstrument() const noexcept { return m_instrument.owns_lock(); }

    // Unlocks the positioner, then the instrument, then drops the
    // application hold.
    void Release();

private:
    std::shared_lock<std::shared_mutex> m_application;
    std::unique_lock<std::timed_mutex> m_positioner;
    std::unique_lock<std::timed_mutex> m_instrument;
};

} // namespace qel
