#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "GUI/Views/Processors/ProcessorBase.h"

namespace qel {

class CombinedScanData;
class ISpectralDataViewOptions;
class SpatialScanData;

struct SpatialProcessorSettings
{
    static constexpr float DefaultCellSize = 0.0075f; // m

    std::shared_ptr<IScanData> scanData;
    std::shared_ptr<DataViewOptions> viewOptions;
    std::int32_t compensationMode = 0;
    std::optional<double> selectedFrequency; // Hz
    std::uint8_t resultUnit = 0;
    float cellSize = DefaultCellSize; // m
    bool cellSizeEnlarged = false;
    std::array<std::int32_t, 2> gridOrigin{}; // cells
    std::array<std::int32_t, 2> gridSize{};   // width, height in cells
    bool fullRecompute = false;
};

// One published grid. Cell (column, row) is at row * width + column.
struct SpatialProcessorData
{
    std::array<std::int32_t, 2> origin{};
    std::array<std::int32_t, 2> size{};
    float cellSize = 0.0f;
    std::vector<float> frequency; // MHz, NaN where nothing was measured
    std::vector<float> amplitude; // compensated, in the result unit
    float minimum = 0.0f;
    float maximum = 0.0f;
    bool cellSizeEnlarged = false;
};

// Bins the cell measurements of a spatial or combined scan into the grid a
// colour map shows. Its own thread folds what arrived since the last pass
// into the grid and publishes an immutable result that any thread may read.
class SpatialProcessor final : public ProcessorBase<SpatialProcessorSettings, SpatialProcessorData>
{
public:
    // The largest side of the grid, in cells; larger areas get coarser cells.
    static constexpr std::int32_t MaxSide = 8192;
    static constexpr float DefaultCellSize = Settings::DefaultCellSize;

    SpatialProcessor();
    ~SpatialProcessor();

    // Follows the general part (compensation, unit) and the spectral part
    // (selected frequency) of the options.
    void SetViewOptions(const std::shared_ptr<DataViewOptions>& options);
    // The grid over the box from `minimum` to `maximum` (x, y in metres) in
    // cells of `cellSize` metres, doubled until each side fits in MaxSide
    // cells. Bounds or a size that give no grid leave a 0 x 0 grid.
    void SetGridBounds(std::array<float, 2> minimum, std::array<float, 2> maximum, float cellSize);

    // Requests a pass and blocks until the next pass ends, then returns its
    // result (empty before the first pass over a valid grid and after a pass
    // that had nothing to show). Must not be called from a data-ready slot.
    std::shared_ptr<const Data> AwaitSpatialData() { return AwaitData(); }

private:
    void RunPass() override;
    void DropState() override;
    void ResetGrid(std::size_t cells);
    // The one value of a record that the map shows, copied out of the scan.
    struct Point
    {
        float x = 0.0f;
        float y = 0.0f;
        float frequency = 0.0f; // MHz
        float amplitude = 0.0f;
        std::uint32_t probe = 0;
    };
    // Records [begin, end) in order, the first of them starting a new
    // generation when `newGeneration` is set.
    struct Segment
    {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        bool newGeneration = false;
    };

    void ReadSpatial(const SpatialScanData& data);
    void ReadCombined(const CombinedScanData& data);
    // Plans what to take of a repetition the last pass may not have seen
    // whole: [writePosition, length) finish the generation in progress,
    // [0, writePosition) start the next one (replace), or all records form
    // one generation (keep maximum).
    void Follow(std::uint64_t writePosition, std::uint64_t passCount, std::uint64_t length, bool keepMaximum);
    void Rebuild(std::uint64_t writePosition, std::uint64_t length, bool keepMaximum);
    // Copies the planned records' points under the data's lock, a bounded
    // number per hold, and bins each batch after letting go. `lockData()`
    // locks the data, `view()` gives the records' begin, length, write
    // position and pass count, `extract(record, point)` fills a point.
    template <class LockData, class View, class Extract>
    void Read(LockData&& lockData, View&& view, bool keepMaximum, Extract&& extract);
    void BinCopied();
    void StoreMeasurement(const Point& point);
    std::shared_ptr<const Data> BuildResult() const;

    static void OnSpectralOptions(Shared& shared, ProcessorWake& wake, const ISpectralDataViewOptions& part);

    boost::signals2::scoped_connection m_spectralConnection;

    // Grid state, the processor thread's alone.
    std::vector<float> m_frequency;
    std::vector<float> m_amplitude;
    std::vector<float> m_compensation;
    std::vector<std::uint32_t> m_probe;
    std::vector<std::uint64_t> m_cellGeneration;
    std::uint64_t m_generation = 1;
    std::int64_t m_processed = -1;
    std::uint64_t m_passCount = 0;

    // The plan of the pass and the points copied but not yet binned; a
    // generation starts before each point index in m_newGenerationAt.
    std::vector<Segment> m_segments;
    std::vector<Point> m_copied;
    std::vector<std::size_t> m_newGenerationAt;
};

} // namespace qel
