#include "GUI/Views/Processors/SpatialProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <shared_mutex>
#include <tuple>
#include <utility>

#include "GUI/Views/Processors/ProcessorBaseImpl.h"
#include "GUI/Views/Processors/ProcessorOutput.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ISpectralDataViewOptions.h"
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/Base/Log.h"
#include "RVL/Util/SpinningLock.h"

namespace qel {

namespace {

// A whole cell number from a floor or ceiling, or none when it does not fit.
std::optional<std::int32_t> CellNumber(float value)
{
    if (!(value >= static_cast<float>(std::numeric_limits<std::int32_t>::min()) &&
          value < static_cast<float>(std::numeric_limits<std::int32_t>::max())))
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The point of a record that the map shows: the peak, or the point nearest
// the selected frequency.
std::optional<std::size_t> PointOf(const FullScanMeasurement& record, const std::optional<double>& selected)
{
    std::size_t point = record.peakIndex;
    if (selected)
    {
        point = 0;
        if (record.frequencyStep != 0.0 && record.pointCount > 0)
        {
            double last = record.startFrequency + static_cast<double>(record.pointCount - 1) * record.frequencyStep;
            double f = std::clamp(*selected, std::min(record.startFrequency, last),
                                  std::max(record.startFrequency, last));
            double index = std::round((f - record.startFrequency) / record.frequencyStep);
            point = index > 0.0 ? static_cast<std::size_t>(index) : 0;
        }
    }
    if (point >= record.amplitudes.size())
        return std::nullopt;
    return point;
}

} // namespace

template class ProcessorBase<SpatialProcessorSettings, SpatialProcessorData>;

SpatialProcessor::SpatialProcessor() : ProcessorBase("RVL2: Spatial Processor", "Spatial processor") {}

SpatialProcessor::~SpatialProcessor()
{
    m_spectralConnection.disconnect();
    Stop();
}

void SpatialProcessor::SetViewOptions(const std::shared_ptr<DataViewOptions>& options)
{
    if (AdoptViewOptions(options))
        FollowPart(m_spectralConnection, dynamic_cast<ISpectralDataViewOptions*>(options.get()), &OnSpectralOptions);
}

void SpatialProcessor::OnSpectralOptions(Shared& shared, ProcessorWake& wake, const ISpectralDataViewOptions& part)
{
    std::lock_guard lock(shared.settingsMutex);
    std::optional<double> selected;
    if (part.frequencySelected)
        selected = part.selectedFrequency;
    if (selected == shared.pending.selectedFrequency)
        return;
    shared.pending.selectedFrequency = selected;
    shared.pending.fullRecompute = true;
    wake.Wake();
}

void SpatialProcessor::SetGridBounds(std::array<float, 2> minimum, std::array<float, 2> maximum, float cellSize)
{
    std::array<std::int32_t, 2> origin{};
    std::array<std::int32_t, 2> size{};
    bool enlarged = false;
    float size0 = cellSize;
    bool valid = std::isfinite(minimum[0]) && std::isfinite(minimum[1]) && std::isfinite(maximum[0]) &&
                 std::isfinite(maximum[1]) && std::isfinite(cellSize) && cellSize > 0.0f;
    while (valid)
    {
        float low[2] = {std::floor(minimum[0] / cellSize), std::floor(minimum[1] / cellSize)};
        float high[2] = {std::ceil(maximum[0] / cellSize), std::ceil(maximum[1] / cellSize)};
        // Sides are compared before anything becomes an integer: a tiny cell
        // over a wide box gives quotients no integer holds.
        double width = static_cast<double>(high[0]) - static_cast<double>(low[0]);
        double height = static_cast<double>(high[1]) - static_cast<double>(low[1]);
        if (!std::isfinite(width) || !std::isfinite(height) || width > MaxSide || height > MaxSide)
        {
            cellSize *= 2.0f;
            enlarged = true;
            valid = std::isfinite(cellSize);
            continue;
        }
        auto x = CellNumber(low[0]);
        auto y = CellNumber(low[1]);
        valid = x && y;
        if (valid)
        {
            origin = {*x, *y};
            size = {static_cast<std::int32_t>(std::max(width, 0.0)), static_cast<std::int32_t>(std::max(height, 0.0))};
        }
        break;
    }

    std::unique_lock lock(m_shared->settingsMutex);
    Settings& pending = m_shared->pending;
    if (!valid)
    {
        LogWarning("Spatial Graph: no grid for bounds ({}, {}) to ({}, {}) with cells of {} m", minimum[0],
                   minimum[1], maximum[0], maximum[1], size0);
        origin = {};
        size = {};
        cellSize = pending.cellSize;
        enlarged = false;
    }
    if (origin == pending.gridOrigin && size == pending.gridSize && cellSize == pending.cellSize)
        return;
    pending.gridOrigin = origin;
    pending.gridSize = size;
    pending.cellSize = cellSize;
    pending.cellSizeEnlarged = enlarged;
    pending.fullRecompute = true;
    lock.unlock();
    Wake();
}

void SpatialProcessor::DropState()
{
    // Running out of memory near the grid cap lands here too. The grid may be
    // half updated: drop it so the next pass rebuilds it whole.
    m_frequency = {};
    m_amplitude = {};
    m_compensation = {};
    m_probe = {};
    m_cellGeneration = {};
    m_processed = -1;
}

void SpatialProcessor::ResetGrid(std::size_t cells)
{
    m_frequency.assign(cells, Unmeasured);
    m_amplitude.assign(cells, Unmeasured);
    m_cellGeneration.assign(cells, 0);
    m_generation = 1;
    m_processed = -1;
}

void SpatialProcessor::RunPass()
{
    TakeSettings();
    const auto [width, height] = m_working.gridSize;
    if (width < 1 || height < 1)
    {
        Publish(nullptr);
        return;
    }
    const std::size_t cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    auto* sa = dynamic_cast<SAScanData*>(m_working.scanData.get());
    if (sa && UpdateCompensationTable(*sa))
    {
        // Every held cell was compensated by the old table (or by none):
        // turning compensation on must change the whole map at once.
        m_probe.clear();
        m_compensation.clear();
        m_working.fullRecompute = true;
    }
    if (m_amplitude.size() != cells || m_working.fullRecompute)
        ResetGrid(cells);
    m_probe.resize(cells, NoProbe);
    m_compensation.resize(cells, 0.0f);

    if (auto* spatial = dynamic_cast<const SpatialScanData*>(sa))
        ReadSpatial(*spatial);
    else if (auto* combined = dynamic_cast<const CombinedScanData*>(sa))
        ReadCombined(*combined);

    Publish(BuildResult());
}

void SpatialProcessor::Rebuild(std::uint64_t writePosition, std::uint64_t length, bool keepMaximum)
{
    const bool fresh = m_processed < 0;
    if (keepMaximum)
    {
        m_segments.push_back({0, length, !fresh});
        return;
    }
    m_segments.push_back({writePosition, length, false});
    m_segments.push_back({0, writePosition, true});
}

void SpatialProcessor::Follow(std::uint64_t writePosition, std::uint64_t passCount, std::uint64_t length,
                              bool keepMaximum)
{
    m_segments.clear();
    // A new repetition, even one begun and ended between two passes, is
    // taken from the records as they are now.
    if (m_processed < 0 || passCount != m_passCount || writePosition < static_cast<std::uint64_t>(m_processed))
        Rebuild(writePosition, length, keepMaximum);
    else
        m_segments.push_back({static_cast<std::uint64_t>(m_processed), keepMaximum ? length : writePosition, false});
    m_processed = static_cast<std::int64_t>(writePosition);
    m_passCount = passCount;
}

template <class LockData, class View, class Extract>
void SpatialProcessor::Read(LockData&& lockData, View&& view, bool keepMaximum, Extract&& extract)
{
    // The scan task needs the data's lock to store every record, so the lock
    // is held only to copy one point per record, and never for more than a
    // batch: a full recompute of a large scan lets the task in between. A
    // record a later batch reads may have been measured again meanwhile; the
    // next pass, which that store wakes, takes it again.
    constexpr std::uint64_t kBatch = 65536;
    std::size_t segment = 0;
    std::uint64_t next = 0;
    bool planned = false;
    do
    {
        m_copied.clear();
        m_copied.reserve(kBatch);
        m_newGenerationAt.clear();
        {
            auto lock = lockData();
            const auto [begin, length, writePosition, passCount] = view();
            if (!planned)
            {
                Follow(writePosition, passCount, length, keepMaximum);
                planned = true;
                next = m_segments.empty() ? 0 : m_segments.front().begin;
            }
            std::uint64_t budget = kBatch;
            while (segment < m_segments.size() && budget > 0)
            {
                const Segment& s = m_segments[segment];
                if (next == s.begin && s.newGeneration)
                    m_newGenerationAt.push_back(m_copied.size());
                const std::uint64_t stop = std::min(s.end, length);
                const std::uint64_t from = next;
                const std::uint64_t end = std::min(stop, next + budget);
                for (; next < end; ++next)
                {
                    Point point;
                    if (extract(*begin[static_cast<std::ptrdiff_t>(next)], point))
                        m_copied.push_back(point);
                }
                budget -= end > from ? end - from : 0;
                if (next >= stop && ++segment < m_segments.size())
                    next = m_segments[segment].begin;
            }
        }
        BinCopied();
    } while (segment < m_segments.size());
}

void SpatialProcessor::BinCopied()
{
    std::size_t generationMark = 0;
    for (std::size_t i = 0; i < m_copied.size(); ++i)
    {
        while (generationMark < m_newGenerationAt.size() && m_newGenerationAt[generationMark] == i)
        {
            ++m_generation;
            ++generationMark;
        }
        StoreMeasurement(m_copied[i]);
    }
    for (; generationMark < m_newGenerationAt.size(); ++generationMark)
        ++m_generation;
}

void SpatialProcessor::ReadSpatial(const SpatialScanData& data)
{
    const bool keepMaximum = data.GetRepeatingBehavior() != RepeatingBehavior::Overwrite;
    Read([&] { return std::shared_lock(data.GetLock()); },
         [&] {
             const auto begin = data.GetMeasurementsBegin();
             const auto length = static_cast<std::uint64_t>(data.GetMeasurementsEnd() - begin);
             const auto writePosition = std::min(static_cast<std::uint64_t>(std::max(data.recordIndex, 0)), length);
             return std::tuple{begin, length, writePosition, data.passCounter};
         },
         keepMaximum,
         [](const SpatialScanMeasurement& r, Point& point) {
             point = {r.position[0], r.position[1], static_cast<float>(r.frequency * 1e-6), r.amplitude,
                      static_cast<std::uint32_t>(r.probeIndex)};
             return true;
         });
}

void SpatialProcessor::ReadCombined(const CombinedScanData& data)
{
    // Only the one point of each record that the map shows is copied: whole
    // spectra would cost far more.
    const bool keepMaximum = data.GetRepeatingBehavior() != RepeatingBehavior::Overwrite;
    const std::optional<double>& selected = m_working.selectedFrequency;
    // A pass follows the change signal, which fires under the write lock:
    // the writer is usually about to let go, and a short spin costs less
    // than sleeping on the lock.
    Read([&] { return SpinThenLockShared(data.GetLock()); },
         [&] {
             const auto begin = data.GetMeasurementsBegin();
             const auto length = static_cast<std::uint64_t>(data.GetMeasurementsEnd() - begin);
             return std::tuple{begin, length, std::min(data.recordIndex, length), data.passCounter};
         },
         keepMaximum,
         [&](const FullScanMeasurement& r, Point& point) {
             auto index = PointOf(r, selected);
             if (!index)
                 return false;
             point = {r.position[0], r.position[1],
                      static_cast<float>((static_cast<double>(*index) * r.frequencyStep + r.startFrequency) * 1e-6),
                      r.amplitudes[*index], static_cast<std::uint32_t>(r.probeIndex)};
             return true;
         });
}

void SpatialProcessor::StoreMeasurement(const Point& point)
{
    const auto [x, y, frequency, amplitude, probe] = point;
    const float cellSize = m_working.cellSize;
    auto cx = CellNumber(std::floor(x / cellSize));
    auto cy = CellNumber(std::floor(y / cellSize));
    if (!cx || !cy)
        return;
    const auto [width, height] = m_working.gridSize;
    std::int64_t column = static_cast<std::int64_t>(*cx) - m_working.gridOrigin[0];
    std::int64_t row = static_cast<std::int64_t>(*cy) - m_working.gridOrigin[1];
    // A point exactly on the far edge belongs to the last cell.
    if (column == width && width > 0)
        column = width - 1;
    if (row == height && height > 0)
        row = height - 1;
    if (column < 0 || row < 0 || column >= width || row >= height)
        return;

    if (m_cellGeneration.size() != m_amplitude.size())
        m_cellGeneration.assign(m_amplitude.size(), 0);
    const auto cell = static_cast<std::size_t>(row * width + column);
    const std::uint64_t previous = std::exchange(m_cellGeneration[cell], m_generation);
    if (previous == m_generation && !(amplitude > m_amplitude[cell]))
        return;
    m_frequency[cell] = frequency;
    m_amplitude[cell] = amplitude;
    m_probe[cell] = probe;
    if (m_table)
        m_compensation[cell] =
            GetAmplitude(*m_table, static_cast<std::int32_t>(probe), static_cast<double>(frequency) * 1e6);
}

std::shared_ptr<const SpatialProcessor::Data> SpatialProcessor::BuildResult() const
{
    auto data = std::make_shared<Data>();
    if (!Compensate(m_amplitude, m_compensation, m_working.compensationMode,
                    LowestValue(m_amplitude) + ThresholdMargin, data->amplitude))
        return nullptr; // a mode this program does not know shows nothing
    ApplyResultUnit(data->amplitude, m_working.resultUnit);
    data->origin = m_working.gridOrigin;
    data->size = m_working.gridSize;
    data->cellSize = m_working.cellSize;
    data->cellSizeEnlarged = m_working.cellSizeEnlarged;
    data->frequency = m_frequency;
    if (!data->amplitude.empty())
    {
        data->minimum = std::numeric_limits<float>::infinity();
        data->maximum = -std::numeric_limits<float>::infinity();
        for (float v : data->amplitude)
        {
            if (std::isnan(v))
                continue;
            data->minimum = std::min(data->minimum, v);
            data->maximum = std::max(data->maximum, v);
        }
    }
    return data;
}

} // namespace qel
