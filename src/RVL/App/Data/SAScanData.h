#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>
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

    // The compensation table of the scanner board, implied by bodies written
    // before scans recorded their own.
    static constexpr std::string_view LegacyCompensationId = "Travix";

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
    // The stored compensation id; bodies before version 18 hold none and
    // imply the legacy table.
    static std::string DeserializeCompensationId(ByteView& view, std::int32_t version);

    // Copies of records [first, first + count), count < 0 meaning to the end,
    // cut to the records there are.
    template <class Record>
    static std::vector<Record> CopyRecords(const std::vector<std::shared_ptr<Record>>& records, std::size_t first,
                                           std::int64_t count)
    {
        std::size_t begin = std::min(first, records.size());
        std::size_t end =
            count < 0 ? records.size() : std::min(records.size(), begin + static_cast<std::size_t>(count));
        std::vector<Record> result;
        result.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i)
            result.push_back(*records[i]);
        return result;
    }
};

// Grows a bounding box by one position.
void WidenBoundingBox(std::array<float, 3>& minimum, std::array<float, 3>& maximum, const std::array<float, 3>& position);
// A bounding box as stored: minimum x, y, z, then maximum x, y, z.
void SerializeBoundingBox(std::string& out, const std::array<float, 3>& minimum, const std::array<float, 3>& maximum);
void DeserializeBoundingBox(ByteView& view, std::array<float, 3>& minimum, std::array<float, 3>& maximum);

} // namespace qel
