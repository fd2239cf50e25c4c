/*
 * Keeps the simulated devices' shared state: an atomic connected flag, and a mutex-guarded record
 * of the last connected positioner and a coupled flag. SourceLevel turns that positioner's
 * position into a signal strength. The record holds a plain pointer, so a positioner must report
 * its destruction before it goes.
 */
#include "RVL/Device/SimulatedDevices.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "RVL/Device/Scanner/NullScanner.h"

namespace qel {

namespace {

std::atomic<bool> g_connected{true};

struct Coupling
{
    std::mutex mutex;
    NullScanner* scanner = nullptr;
    bool coupled = false;
};

Coupling& GetCoupling() noexcept
{
    static Coupling coupling;
    return coupling;
}

} // namespace

bool GetSimulatedDevicesConnected() noexcept
{
    return g_connected.load();
}

void SetNullDevicesConnected(bool connected) noexcept
{
    g_connected.store(connected);
}

namespace SimulatedCoupling {

void OnScannerConnected(NullScanner* scanner) noexcept
{
    Coupling& coupling = GetCoupling();
    std::lock_guard lock(coupling.mutex);
    coupling.scanner = scanner;
    coupling.coupled = !coupling.coupled;
}

void OnScannerDestroyed(NullScanner* scanner) noexcept
{
    Coupling& coupling = GetCoupling();
    std::lock_guard lock(coupling.mutex);
    // An older positioner going away must not detach a newer one. The coupled flag stays, so the
    // parity of connections is kept.
    if (coupling.scanner == scanner)
        coupling.scanner = nullptr;
}

bool IsCoupled() noexcept
{
    Coupling& coupling = GetCoupling();
    std::lock_guard lock(coupling.mutex);
    return coupling.coupled;
}

float SourceLevel() noexcept
{
    Coupling& coupling = GetCoupling();
    std::lock_guard lock(coupling.mutex);
    if (!coupling.coupled || !coupling.scanner)
        return 0.0f;
    // Read under the lock, so OnScannerDestroyed waits until the snapshot is done.
    const std::array<float, 3> position = coupling.scanner->PositionSnapshot();
    // At 48 mm, 49 mm the offsets are 3 and 4, the distance 5 and the level 95.
    const float dx = (position[0] - 0.045f) * 1000.0f;
    const float dy = (position[1] - 0.045f) * 1000.0f;
    const float distance = std::sqrt(dx * dx + dy * dy);
    return std::max(100.0f - distance, 0.0f);
}

void Reset() noexcept
{
    Coupling& coupling = GetCoupling();
    std::lock_guard lock(coupling.mutex);
    coupling.scanner = nullptr;
    coupling.coupled = false;
}

} // namespace SimulatedCoupling

} // namespace qel
