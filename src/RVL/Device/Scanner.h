#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "RVL/Device/CellId.h"
#include "RVL/Device/LegacyDevice.h"
#include "RVL/Device/ScanStatus.h"

namespace qel {

class ScannerState;

// A positioner that steps a probe over the scan area.
class Scanner : public virtual LegacyDevice
{
public:
    // A scan that the user started when this device's emergency stops stood
    // at `stopMark` (its IEmergencyStop::StopMark) takes the device, before
    // Connect: from Connect until Disconnect the device sends nothing more
    // for that scan once a stop was pressed after the mark, and the scan
    // fails with the stop. Positioners without an emergency stop ignore it.
    virtual void BeginScan(std::uint64_t /*stopMark*/) {}
    virtual void InitScan() {}
    virtual void FinishScan() {}
    virtual ScanStatus NextScanPosition() = 0;
    // Probe position of the last Moved step: x, y, z in metres.
    virtual std::array<float, 3> GetCurrentPosition() = 0;
    // Probe orientation: 1 first, 2 turned by 90 degrees, 0 unknown.
    virtual int GetPhase() { return 0; }
    virtual std::optional<CellId> GetCellId() { return std::nullopt; }
    // Whether the positioner makes the interleaved second pass itself, so
    // that its records pair with the first pass by position, not by order.
    virtual bool IsMotorized() const { return false; }
    // The current state, owned by the positioner; null when none was given.
    virtual ScannerState* GetState() = 0;
    virtual const ScannerState* GetState() const = 0;
    // Continues from a copy of the given state; the caller keeps its object.
    virtual void RestoreState(const ScannerState* state) = 0;
    // Fraction of the scan done (0..1); false when unknown. The default asks
    // the current state.
    virtual bool GetProgress(float& progress);

    void SetMode(std::int32_t newMode) noexcept { mode = newMode; }
    std::int32_t GetMode() const noexcept { return mode; }

protected:
    std::int32_t mode = 1;
};

} // namespace qel
