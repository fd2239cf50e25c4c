#pragma once

#include <array>
#include <memory>

#include "RVL/Base/Serialization/Serialization.h"

namespace qel {

class ScannerState;

// A positioner's settings. Read members of the family with
// DeserializeObjectAs<ScannerParameters, UnknownScannerParameters>.
class ScannerParameters : public ISerializable
{
public:
    static constexpr float DefaultCellSize = 0.0075f;

    // Fills the minimum and maximum corner (x, y, z, metres) and returns true
    // when the positioner has a bounded area.
    virtual bool GetScanArea(std::array<float, 3>& minimum, std::array<float, 3>& maximum) const;
    // Cell pitch in metres.
    virtual float GetCellSize() const { return DefaultCellSize; }
    // True when the scan is done twice, the second time with the probe
    // turned by 90 degrees.
    virtual bool IsOrthogonal() const { return false; }
    // A new state at the start of the scan, or null.
    virtual std::unique_ptr<ScannerState> CreateState() const;

protected:
    ScannerParameters() = default;
    ScannerParameters(const ScannerParameters&) = default;
    ScannerParameters& operator=(const ScannerParameters&) = default;
};

} // namespace qel
