#pragma once

#include <array>

namespace qel {

class NullScanner;

// Process-wide switches of the simulated devices. The connected flag decides
// what both simulated devices report (true at start); a developer command of
// the application flips it to simulate a lost connection.
bool GetSimulatedDevicesConnected() noexcept;
void SetNullDevicesConnected(bool connected) noexcept;

// The simulated emission source follows the null positioner that connected
// last. Each of its connections flips the coupling, so the source is present
// after an odd number of connections and absent after an even number.
namespace SimulatedCoupling {

void OnScannerConnected(NullScanner* scanner) noexcept;
// Called by a null positioner that goes away, so the source never reads a
// destroyed positioner.
void OnScannerDestroyed(NullScanner* scanner) noexcept;
bool IsCoupled() noexcept;
// Strength of the source in dB at the coupled positioner's position: 100 at
// 45 mm, 45 mm, falling by 1 dB per millimetre; 0 when not coupled.
float SourceLevel() noexcept;
// Back to the start-up state: no positioner, not coupled.
void Reset() noexcept;

} // namespace SimulatedCoupling

} // namespace qel
