#pragma once

#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <string>

#include "RVL/App/Data/FullScanMeasurement.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/AnalyzerParameters.h"
#include "RVL/Device/ScannerParameters.h"

namespace qel {

// Scan data of spectrum-analyzer scans: the settings the scan ran with and
// the measurements the generic scan task hands over.
class SAScanData : public IScanData
{
public:
    SAScanData() = default;
    ~SAScanData() override;

    AnalyzerParameters* GetAnalyzerParameters() const noexcept { return analyzerParameters.get(); }
    ScannerParameters* GetScannerParameters() const noexcept { return scannerParameters.get(); }
    // Store a copy of the given record (none for null).
    void SetAnalyzerParameters(const AnalyzerParameters* parameters);
    void SetScannerParameters(const ScannerParameters* parameters);

    RepeatingBehavior GetRepeatingBehavior() const noexcept { return repeatingBehavior.load(); }
    void SetRepeatingBehavior(RepeatingBehavior behavior) noexcept { repeatingBehavior.store(behavior); }

    std::string GetCompensationId() const;
    void SetCompensationId(std::string id);

    virtual void AddMeasurement(FullScanMeasurement&& measurement, RepeatingBehavior behavior);
    virtual void AddMeasurement(const FullScanMeasurement& measurement, RepeatingBehavior behavior);
    virtual void AddMeasurements(const FullScanMeasurement* measurements, std::size_t count, RepeatingBehavior behavior);

    std::unique_ptr<AnalyzerParameters> analyzerParameters;
    std::unique_ptr<ScannerParameters> scannerParameters;
    std::atomic<RepeatingBehavior> repeatingBehavior{RepeatingBehavior::Overwrite};
    mutable std::shared_mutex compensationLock;
    std::string compensationId;

protected:
    // What every clone of an analyzer kind takes over besides the base state.
    void CopyStateTo(SAScanData& target) const;
    // A measurement without amplitudes is a failed measurement, not a result.
    static void RequireAmplitudes(const FullScanMeasurement& measurement,
                                  std::source_location location = std::source_location::current());
};

} // namespace qel
