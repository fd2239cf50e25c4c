#pragma once

#include "RVL/Base/Serialization/Serialization.h"

namespace qel {

// A positioner's progress through a scan. Read members of the family with
// DeserializeObjectAs<ScannerState, UnknownScannerState>.
class ScannerState : public ISerializable
{
public:
    // Writes the fraction done (0..1); false when unknown.
    virtual bool GetProgress(float& progress) const;
    // Back to the first position of the scan.
    virtual void Reset() {}

protected:
    ScannerState() = default;
    ScannerState(const ScannerState&) = default;
    ScannerState& operator=(const ScannerState&) = default;
};

} // namespace qel
