#pragma once

#include "RVL/Device/LegacyDevice.h"
#include "RVL/Device/VnaMeasurement.h"
#include "RVL/Device/VnaParameters.h"

namespace qel {


// A vector network analyzer.
class Vna : public virtual LegacyDevice
{
public:
    // Configures the sweep from the kept parameters and measurement mode.
    virtual void InitVna() {}
    virtual void ResetVna() {}
    // One sweep; throws on failure.
    virtual VnaMeasurement GetVnaMeasurement() = 0;
    // Kept for the next InitVna.
    virtual void SetMeasurementMode(int mode) = 0;
    virtual void SetVnaParameters(const VnaParameters* parameters) = 0;
};

} // namespace qel
