#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "RVL/Device/AnalyzerParameters.h"
#include "RVL/Device/DecibelMilliwatts.h"
#include "RVL/Device/LegacyDevice.h"

namespace qel {


// A spectrum analyzer.
class Analyzer : public virtual LegacyDevice
{
public:
    // Configures the instrument for a scan from the parameters last given.
    virtual void InitAnalyzer() {}
    // End-of-scan step.
    virtual void ResetAnalyzer() {}
    // Start and stop frequency in Hz of the current parameters.
    virtual std::pair<double, double> GetFrequencyRange() = 0;
    // One spectrum, one amplitude per bin from start upwards. Throws on
    // failure; ScanCancelledException when the user cancelled.
    virtual std::vector<DecibelMilliwatts> GetMeasurement() = 0;
    // A new parameter record with the driver's defaults, or null.
    virtual std::unique_ptr<AnalyzerParameters> CreateDefaultParameters() { return nullptr; }
    // Keeps a copy of what the driver needs; the driver decides whether the
    // record's class fits.
    virtual void SetAnalyzerParameters(const AnalyzerParameters* parameters) = 0;
};

} // namespace qel
