#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "GUI/Views/Processors/ProcessorBase.h"

namespace qel {

class CombinedScanData;
class ISpatialDataViewOptions;
class SpectralScanData;
struct FullScanMeasurement;

struct SpectralProcessorSettings
{
    std::shared_ptr<IScanData> scanData;
    std::shared_ptr<DataViewOptions> viewOptions;
    std::int32_t compensationMode = 0;
    std::uint8_t resultUnit = 0;
    bool regionSet = false;
    std::array<float, 3> regionMinimum{}; // m
    std::array<float, 3> regionMaximum{}; // m
    bool fullRecompute = false;
    // The pass that takes it rebuilds the region trace from all records;
    // later passes fold only new records into it.
    bool regionChanged = false;
};

struct SpectralProcessorData
{
    double startFrequency = 0.0; // Hz
    double frequencyStep = 0.0;  // Hz
    std::uint64_t pointCount = 0;
    std::vector<float> composite; // compensated, in the result unit
    // Empty when no region is set or no record lies inside it.
    std::vector<float> selected;
    std::vector<double> peakFrequencies; // Hz
    float minimum = 0.0f;
    float maximum = 0.0f;
};

// Turns the spectra of a spectral or combined scan into the traces a
// spectrum view draws: the composite (the highest level seen at each point
// over the scan) and the trace of the region selected on the map. Its own
// thread folds new records in and publishes an immutable result.
class SpectralProcessor final : public ProcessorBase<SpectralProcessorSettings, SpectralProcessorData>
{
public:
    SpectralProcessor();
    ~SpectralProcessor();

    // Follows the general part (compensation, unit) and the spatial part
    // (the selected cell as the region) of the options.
    void SetViewOptions(const std::shared_ptr<DataViewOptions>& options);

    // Requests a pass and blocks until the next pass ends, then returns its
    // result. Must not be called from a data-ready slot.
    std::shared_ptr<const Data> AwaitSpectralData() { return AwaitData(); }

private:
    // The held values and probes of one trace.
    struct Trace
    {
        std::vector<float> values;
        std::vector<float> compensation;
        std::vector<std::uint32_t> probe;
    };

    void RunPass() override;
    void DropState() override;
    // False when the pass has nothing to show.
    bool ReadSpectral(const SpectralScanData& data);
    bool ReadCombined(const CombinedScanData& data);
    // What a pass needs of one combined record, copied out of the scan.
    struct Copied
    {
        std::array<float, 3> position{};
        std::int32_t probeIndex = -1;
        std::vector<float> amplitudes;
        bool composite = false;
        bool region = false;
    };
    void Fold(Trace& trace, std::int32_t probeIndex, const std::vector<float>& amplitudes);
    // Folds m_copied[0, m_copiedCount) into the traces they were copied for.
    void FoldCopied();
    std::shared_ptr<const Data> BuildResult() const;

    static void OnRegion(Shared& shared, ProcessorWake& wake, const ISpatialDataViewOptions& part);

    boost::signals2::scoped_connection m_regionConnection;

    // Working state, the processor thread's alone.
    double m_start = 0.0;
    double m_step = 0.0;
    std::uint64_t m_count = 0;
    Trace m_composite;
    Trace m_region;
    bool m_regionPresent = false;
    std::vector<double> m_peaks;
    std::int64_t m_processed = -1;
    std::uint64_t m_passCount = 0;
    // Kept between passes so that the spectra's buffers are reused.
    std::vector<Copied> m_copied;
    std::size_t m_copiedCount = 0;
    std::vector<float> m_spectrum;
    std::vector<std::int32_t> m_probes;
};

} // namespace qel
