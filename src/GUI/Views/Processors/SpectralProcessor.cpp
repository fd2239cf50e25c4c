#include "GUI/Views/Processors/SpectralProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <shared_mutex>

#include "GUI/Views/Processors/ProcessorBaseImpl.h"
#include "GUI/Views/Processors/ProcessorOutput.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/Base/Log.h"
#include "RVL/Util/SpinningLock.h"

namespace qel {

namespace {

bool Inside(const std::array<float, 3>& p, const std::array<float, 3>& minimum, const std::array<float, 3>& maximum)
{
    for (std::size_t k = 0; k < 3; ++k)
        if (!(minimum[k] <= p[k] && p[k] <= maximum[k]))
            return false;
    return true;
}

} // namespace

template class ProcessorBase<SpectralProcessorSettings, SpectralProcessorData>;

SpectralProcessor::SpectralProcessor() : ProcessorBase("RVL2: Spectral Processor", "Spectral processor") {}

SpectralProcessor::~SpectralProcessor()
{
    m_regionConnection.disconnect();
    Stop();
}

void SpectralProcessor::SetViewOptions(const std::shared_ptr<DataViewOptions>& options)
{
    if (AdoptViewOptions(options))
        FollowPart(m_regionConnection, dynamic_cast<ISpatialDataViewOptions*>(options.get()), &OnRegion);
}

void SpectralProcessor::OnRegion(Shared& shared, ProcessorWake& wake, const ISpatialDataViewOptions& part)
{
    std::lock_guard lock(shared.settingsMutex);
    Settings& pending = shared.pending;
    const auto& cell = part.selectedCell;
    bool same = cell ? pending.regionSet && cell->minimum == pending.regionMinimum &&
                           cell->maximum == pending.regionMaximum
                     : !pending.regionSet;
    if (same)
        return;
    pending.regionSet = cell.has_value();
    if (cell)
    {
        pending.regionMinimum = cell->minimum;
        pending.regionMaximum = cell->maximum;
    }
    pending.regionChanged = true;
    wake.Wake();
}

void SpectralProcessor::DropState()
{
    // The traces may be half folded: drop them so the next pass rebuilds
    // them from all records.
    m_composite = {};
    m_region = {};
    m_regionPresent = false;
    m_processed = -1;
}

void SpectralProcessor::RunPass()
{
    TakeSettings();
    auto* sa = dynamic_cast<SAScanData*>(m_working.scanData.get());
    if (sa && UpdateCompensationTable(*sa))
    {
        // Every held bin was compensated by the old table (or by none):
        // folded spectra are read again so that all of them change at once.
        m_composite.probe.clear();
        m_composite.compensation.clear();
        m_region.probe.clear();
        m_region.compensation.clear();
        m_working.fullRecompute = true;
    }
    bool any = true;
    if (auto* spectral = dynamic_cast<const SpectralScanData*>(sa))
        any = ReadSpectral(*spectral);
    else if (auto* combined = dynamic_cast<const CombinedScanData*>(sa))
        any = ReadCombined(*combined);
    Publish(any && !m_composite.values.empty() ? BuildResult() : nullptr);
}

bool SpectralProcessor::ReadSpectral(const SpectralScanData& data)
{
    // The scan task needs the data's lock to store, so only the copies are
    // made under it; the compensation look-ups come after.
    {
        std::shared_lock lock(data.dataLock);
        m_spectrum.assign(data.spectrum.begin(), data.spectrum.end());
        m_start = data.startFrequency;
        m_step = data.frequencyStep;
        m_count = data.pointCount;
        m_peaks = data.peakFrequencies;
        m_probes.assign(data.probeIndices.begin(), data.probeIndices.end());
    }
    m_composite.probe.resize(m_probes.size(), NoProbe);
    m_composite.compensation.resize(m_probes.size(), 0.0f);
    m_region.probe.clear();
    m_region.compensation.clear();
    for (std::size_t i = 0; i < m_probes.size(); ++i)
    {
        auto probe = static_cast<std::uint32_t>(m_probes[i]);
        if (probe == m_composite.probe[i])
            continue;
        m_composite.probe[i] = probe;
        if (m_table)
            m_composite.compensation[i] = GetAmplitude(*m_table, m_probes[i], m_start + static_cast<double>(i) * m_step);
    }
    m_region.values.clear();
    m_regionPresent = false;
    if (m_spectrum.empty())
        return false;
    m_composite.values.swap(m_spectrum);
    return true;
}

bool SpectralProcessor::ReadCombined(const CombinedScanData& data)
{
    {
        std::shared_lock lock(data.peakLock);
        m_peaks = data.peakFrequencies;
    }
    const bool full = m_working.fullRecompute;
    if (full)
    {
        // Nothing of the previous data may mix with the new.
        m_composite = {};
        m_region = {};
        m_regionPresent = false;
    }

    // The scan task needs the data's lock to store every record, so the lock
    // is held only to copy the records a pass needs, and never for more than
    // a batch of spectra: a rebuild from a large scan lets the task in
    // between. Folding and compensation look-ups come after letting go.
    // A pass follows the change signal, which fires under the write lock:
    // the writer is usually about to let go, and a short spin costs less
    // than sleeping on the lock.
    auto lockData = [&] { return SpinThenLockShared(data.GetLock()); };
    auto lock = lockData();
    const auto begin = data.GetMeasurementsBegin();
    const auto length = static_cast<std::uint64_t>(data.GetMeasurementsEnd() - begin);
    const std::uint64_t writePosition = std::min(data.recordIndex, length);
    const std::uint64_t passCount = data.passCounter;
    // A new repetition, even one the last pass missed whole, is read from its
    // start; max-hold makes reading records again harmless.
    const bool restart = full || m_processed < 0 || passCount != m_passCount ||
                         writePosition < static_cast<std::uint64_t>(m_processed);
    const std::uint64_t first = restart ? 0 : static_cast<std::uint64_t>(m_processed);
    const std::uint64_t end = restart ? length : writePosition;
    m_processed = static_cast<std::int64_t>(writePosition);
    m_passCount = passCount;
    auto record = [&](std::uint64_t i) -> const FullScanMeasurement& { return *begin[static_cast<std::ptrdiff_t>(i)]; };

    const bool composite = first < end;
    if (full || composite)
    {
        if (!composite)
            return false;
        const FullScanMeasurement& head = record(first);
        m_start = head.startFrequency;
        m_step = head.frequencyStep;
        m_count = head.pointCount;
        if (m_composite.values.size() != head.pointCount || full)
        {
            m_composite.values.assign(head.pointCount, Unmeasured);
            m_composite.probe.clear();
            m_composite.compensation.clear();
            m_regionPresent = false;
        }
        m_composite.probe.resize(m_composite.values.size(), NoProbe);
        m_composite.compensation.resize(m_composite.values.size(), 0.0f);
    }

    std::uint64_t regionFirst = first;
    std::uint64_t regionEnd = end;
    if (m_working.regionChanged)
    {
        regionFirst = 0;
        regionEnd = length;
    }
    bool region = regionFirst < regionEnd;
    if (region && !m_working.regionSet)
    {
        m_regionPresent = false;
        m_region.values.clear();
        region = false;
    }
    if (region)
    {
        const FullScanMeasurement& head = record(regionFirst);
        if (m_region.values.size() != head.pointCount || m_working.regionChanged)
        {
            m_regionPresent = false;
            m_region.values.assign(head.pointCount, Unmeasured);
            m_region.probe.clear();
            m_region.compensation.clear();
        }
        m_region.probe.resize(m_composite.values.size(), NoProbe);
        m_region.compensation.resize(m_composite.values.size(), 0.0f);
    }
    if (!composite && !region)
        return true;

    // The region's range holds the composite's whenever both have work.
    std::uint64_t next = region ? regionFirst : first;
    const std::uint64_t last = region ? regionEnd : end;
    // A batch ends after this many amplitudes copied or records looked at.
    constexpr std::size_t kBatchValues = std::size_t{1} << 20;
    constexpr std::uint64_t kBatchRecords = 65536;
    while (true)
    {
        m_copiedCount = 0;
        std::size_t values = 0;
        const auto currentBegin = data.GetMeasurementsBegin();
        const auto currentLength = static_cast<std::uint64_t>(data.GetMeasurementsEnd() - currentBegin);
        const std::uint64_t stop = std::min({last, currentLength, next + kBatchRecords});
        for (; next < stop && (values < kBatchValues || m_copiedCount == 0); ++next)
        {
            const FullScanMeasurement& r = *currentBegin[static_cast<std::ptrdiff_t>(next)];
            const bool forComposite = composite && next >= first && next < end;
            const bool forRegion = region && Inside(r.position, m_working.regionMinimum, m_working.regionMaximum);
            if (!forComposite && !forRegion)
                continue;
            if (m_copied.size() == m_copiedCount)
                m_copied.emplace_back();
            Copied& copy = m_copied[m_copiedCount++];
            copy.position = r.position;
            copy.probeIndex = r.probeIndex;
            copy.amplitudes.assign(r.amplitudes.begin(), r.amplitudes.end());
            copy.composite = forComposite;
            copy.region = forRegion;
            values += r.amplitudes.size();
        }
        if (next < std::min(last, currentLength))
        {
            lock.unlock();
            FoldCopied();
            lock = lockData();
            continue;
        }
        lock.unlock();
        FoldCopied();
        return true;
    }
}

void SpectralProcessor::FoldCopied()
{
    for (std::size_t i = 0; i < m_copiedCount; ++i)
    {
        const Copied& copy = m_copied[i];
        if (copy.composite)
            Fold(m_composite, copy.probeIndex, copy.amplitudes);
        if (copy.region)
        {
            m_regionPresent = true;
            Fold(m_region, copy.probeIndex, copy.amplitudes);
        }
    }
    m_copiedCount = 0;
}

void SpectralProcessor::Fold(Trace& trace, std::int32_t probeIndex, const std::vector<float>& amplitudes)
{
    const auto probe = static_cast<std::uint32_t>(probeIndex);
    const std::size_t n = std::min({trace.values.size(), trace.probe.size(), trace.compensation.size(),
                                    amplitudes.size()});
    for (std::size_t i = 0; i < n; ++i)
    {
        const float a = amplitudes[i];
        if (trace.values[i] > a)
            continue;
        trace.values[i] = a;
        if (probe == trace.probe[i])
            continue;
        trace.probe[i] = probe;
        if (m_table)
            trace.compensation[i] = GetAmplitude(*m_table, probeIndex, m_start + static_cast<double>(i) * m_step);
    }
}

std::shared_ptr<const SpectralProcessor::Data> SpectralProcessor::BuildResult() const
{
    auto data = std::make_shared<Data>();
    const std::int32_t mode = m_working.compensationMode;
    const float threshold = LowestValue(m_composite.values) + ThresholdMargin;
    if (!Compensate(m_composite.values, m_composite.compensation, mode, threshold, data->composite))
        return nullptr; // a mode this program does not know shows nothing
    if (m_regionPresent)
        Compensate(m_region.values, m_region.compensation, mode, threshold, data->selected);
    ApplyResultUnit(data->composite, m_working.resultUnit);
    ApplyResultUnit(data->selected, m_working.resultUnit);

    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    for (const auto* values : {&data->composite, &data->selected})
        for (float v : *values)
        {
            if (std::isnan(v))
                continue;
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    data->minimum = std::isinf(minimum) ? -1.0f : minimum;
    data->maximum = std::isinf(maximum) ? 1.0f : maximum;
    data->startFrequency = m_start;
    data->frequencyStep = m_step;
    data->pointCount = m_count;
    data->peakFrequencies = m_peaks;
    return data;
}

} // namespace qel
