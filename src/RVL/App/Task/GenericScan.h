#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RVL/App/Data/FullScanMeasurement.h"
#include "RVL/App/Task/OrthogonalPowerMerge.h"
#include "RVL/App/Task/ScanDeviceHold.h"
#include "RVL/App/Task/ScanTaskTiming.h"
#include "RVL/App/Task/Task.h"
#include "RVL/Device/AnalyzerParameters.h"
#include "RVL/Device/CellId.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/ScannerState.h"
#include "RVL/Device/UnitText.h"

namespace qel {

class Analyzer;
class DataViewOptions;
class SAScanData;
class Scanner;

struct GenericScanArguments
{
    std::string_view scannerKey;
    std::int32_t scannerKind = 0; // 0 registered positioner, 1 live-tracking camera
    const ScannerParameters* scannerParameters = nullptr;
    std::string_view analyzerKey;
    const AnalyzerParameters* analyzerParameters = nullptr;
    RepeatingBehavior repeatingBehavior = RepeatingBehavior::Overwrite;
    std::uint8_t positionerMode = 1; // 1 spatial and combined, 0 spectral
    std::int32_t peakCount = 0;
    std::uint8_t orthogonalPower = 0;
};

// Drives a positioner and a spectrum analyzer over the scan area and stores
// one record per measured position in the scan data.
class GenericScanTask : public Task
{
public:
    // Attempts at one position: the first measurement and its retries.
    static constexpr std::int32_t MeasurementAttempts = 20;

    GenericScanTask(const std::shared_ptr<SAScanData>& scanData, const std::shared_ptr<DataViewOptions>& viewOptions,
                    const GenericScanArguments& arguments);
    ~GenericScanTask() override;

    bool LockResources() override;
    bool ReleaseResources() override;
    bool Step() override;
    void SaveState() override;
    void RestoreState() override;
    void Finish(bool aborted) override;
    std::vector<std::shared_ptr<LegacyDevice>> GetDevices() override;
    std::vector<std::shared_ptr<IScanData>> GetScanData() override;

    void SetTiming(ScanTaskTiming timing) { m_timing = std::move(timing); }
    bool IsInterleaved() const noexcept { return m_interleaved; }
    bool IsRetrying() const noexcept { return m_retryMode; }

private:
    struct Setup
    {
        std::int32_t scannerKind = 0;
        std::string analyzerKey;
        std::string scannerKey;
        std::unique_ptr<ScannerParameters> scannerParameters;
        std::unique_ptr<AnalyzerParameters> analyzerParameters;
        std::int32_t peakCount = 0;
    };

    // What one position gives before it becomes a record.
    struct Reading
    {
        std::array<float, 3> position{};
        std::optional<CellId> cell;
        double start = 0.0;
        double stop = 0.0;
        std::vector<float> amplitudes;
    };

    void Measure();
    void Retry();
    // The measurement into `reading`; false with `failure` set when it failed.
    // A cancellation by the user passes through.
    bool TryMeasure(Reading& reading, bool readRange, std::string& failure);
    void Store(Reading& reading);
    void LogStart();
    void CopyProgress();

    Setup m_setup;
    std::weak_ptr<SAScanData> m_scanDataRef;
    std::weak_ptr<DataViewOptions> m_viewOptions;
    RepeatingBehavior m_repeatingBehavior;
    std::uint8_t m_positionerMode;
    bool m_orthogonalPower;
    bool m_interleaved = false;

    std::shared_ptr<Scanner> m_positioner;
    std::shared_ptr<Analyzer> m_analyzer;
    ScanDeviceHold m_hold;
    std::shared_ptr<SAScanData> m_scanData;
    std::unique_ptr<ScannerState> m_savedState;
    bool m_retryMode = false;
    std::int32_t m_retriesLeft = 0;
    OrthogonalPowerMerge m_merge;
    ScanTaskTiming m_timing;
};

} // namespace qel
