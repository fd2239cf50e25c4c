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
#include "RVL/App/Task/PositionerTask.h"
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
class SpatialScanData;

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
class GenericScanTask : public PositionerTask
{
public:
    GenericScanTask(const std::shared_ptr<SAScanData>& scanData, const std::shared_ptr<DataViewOptions>& viewOptions,
                    const GenericScanArguments& arguments);
    ~GenericScanTask() override;

    bool LockResources() override;
    void Finish(bool aborted) override;
    std::vector<std::shared_ptr<IScanData>> GetScanData() override;

    bool IsInterleaved() const noexcept { return m_interleaved; }

private:

    // What one position gives before it becomes a record.
    struct Reading
    {
        std::array<float, 3> position{};
        std::optional<CellId> cell;
        double start = 0.0;
        double stop = 0.0;
        std::vector<float> amplitudes;
    };

    std::shared_ptr<LegacyDevice> GetInstrument() const override;
    IScanData* GetHeldScanData() const override;
    void DropHeldScanData() override
    {
        m_scanData.reset();
        m_spatialData = nullptr;
    }
    void MeasurePosition() override;
    void RetryMeasurement() override;
    void OnNewPass() override { m_merge.Reset(); }
    // The measurement into `reading`; false with `failure` set when it failed.
    // A cancellation by the user passes through.
    bool TryMeasure(Reading& reading, bool readRange, std::string& failure);
    void Store(Reading& reading);
    void LogStart();
    void LogCell(const std::array<float, 3>& position, float peakAmplitude, double peakFrequency);

    std::string m_analyzerKey;
    std::unique_ptr<AnalyzerParameters> m_analyzerParameters;
    std::int32_t m_peakCount;
    std::weak_ptr<SAScanData> m_scanDataRef;
    std::weak_ptr<DataViewOptions> m_viewOptions;
    RepeatingBehavior m_repeatingBehavior;
    std::uint8_t m_positionerMode;
    bool m_orthogonalPower;
    bool m_interleaved = false;

    std::shared_ptr<Analyzer> m_analyzer;
    std::shared_ptr<SAScanData> m_scanData;
    // The held scan data when they are spatial data.
    SpatialScanData* m_spatialData = nullptr;
    std::string m_cellLine;
    OrthogonalPowerMerge m_merge;
};

} // namespace qel
