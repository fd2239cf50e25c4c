#include "RVL/App/Data/SpectralScanData.h"

#include "RVL/App/Data/PeakFinder.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace qel {

std::unique_ptr<ISerializable> SpectralScanData::Clone() const
{
    auto copy = std::make_unique<SpectralScanData>();
    CopyStateTo(*copy);
    std::shared_lock lock(dataLock);
    copy->startFrequency = startFrequency;
    copy->frequencyStep = frequencyStep;
    copy->pointCount = pointCount;
    copy->spectrum = spectrum;
    copy->probeIndices = probeIndices;
    copy->peakFrequencies = peakFrequencies;
    return copy;
}

void SpectralScanData::BeginPass()
{
    std::unique_lock lock(dataLock);
    newPass = 1;
}

bool SpectralScanData::IsEmpty() const
{
    std::shared_lock lock(dataLock);
    return spectrum.empty();
}

void SpectralScanData::AddMeasurement(const FullScanMeasurement& m, RepeatingBehavior behavior)
{
    RequireAmplitudes(m);
    // The amplitudes are indexed by the point count; a record whose two
    // counts disagree is refused before it can reset anything.
    if (m.amplitudes.size() != m.pointCount)
        throw Error("attempted to add a measurement to spectral data of a different size");
    {
        std::unique_lock lock(dataLock);
        if (spectrum.empty() || (newPass && behavior == RepeatingBehavior::Overwrite))
        {
            startFrequency = m.startFrequency;
            frequencyStep = m.frequencyStep;
            pointCount = m.pointCount;
            spectrum.assign(pointCount, std::numeric_limits<float>::lowest());
            probeIndices.assign(pointCount, -1);
        }
        bool sameShape = startFrequency == m.startFrequency && frequencyStep == m.frequencyStep &&
                         pointCount == m.pointCount;
        if (!sameShape)
        {
            lock.unlock();
            throw Error("attempted to add a measurement to spectral data of a different size");
        }
        for (std::size_t i = 0; i < pointCount; ++i)
        {
            if (m.amplitudes[i] > spectrum[i])
            {
                spectrum[i] = m.amplitudes[i];
                probeIndices[i] = m.probeIndex;
            }
        }
        RenewChangeStamp();
        newPass = 0;
    }
    changeSignal();
}

void SpectralScanData::FindPeaks(std::int32_t count)
{
    std::span<const std::size_t> indices;
    {
        std::shared_lock lock(dataLock);
        indices = PeakFinder::ForThisThread().Find(spectrum, count);
    }
    {
        std::unique_lock lock(dataLock);
        peakFrequencies.clear();
        peakFrequencies.reserve(indices.size());
        for (std::size_t index : indices)
            peakFrequencies.push_back(startFrequency + static_cast<double>(index) * frequencyStep);
    }
    changeSignal();
}

std::string SpectralScanData::GetPeaksCsv() const
{
    std::shared_lock lock(dataLock);
    std::string out = PeaksCsvHeader;
    // A stored point count may exceed the bins actually held; a peak takes
    // the nearest bin that exists, and without bins there is no amplitude.
    std::uint64_t bins = std::min<std::uint64_t>(pointCount, spectrum.size());
    if (bins == 0)
        return out;
    for (double f : peakFrequencies)
    {
        std::size_t bin = 0;
        if (frequencyStep != 0.0)
        {
            double last = startFrequency + static_cast<double>(bins - 1) * frequencyStep;
            double clamped = std::clamp(f, std::min(startFrequency, last), std::max(startFrequency, last));
            double position = std::round((clamped - startFrequency) / frequencyStep);
            if (position > 0.0)
                bin = std::min<std::size_t>(static_cast<std::size_t>(position), bins - 1);
        }
        AppendPeakLine(out, f, spectrum[bin]);
    }
    return out;
}

std::string SpectralScanData::SerializeBinary() const
{
    std::string out;
    SerializeHeader(out);
    std::shared_lock lock(dataLock);
    SerializeValue(out, startFrequency);
    SerializeValue(out, frequencyStep);
    SerializeValue(out, static_cast<std::uint32_t>(pointCount));
    SerializeValue(out, static_cast<std::uint32_t>(spectrum.size()));
    for (float a : spectrum)
        SerializeValue(out, a);
    for (std::size_t i = 0; i < spectrum.size(); ++i)
        SerializeValue(out, i < probeIndices.size() ? probeIndices[i] : std::int32_t{-1});
    SerializePeakFrequencies(out, peakFrequencies);
    SerializeString(out, GetCompensationId());
    SerializeString(out, description, 50000);
    return out;
}

void SpectralScanData::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    const std::int32_t v = info.version;
    std::unique_lock lock(dataLock);
    DeserializeHeader(view, v >= 5 ? HeaderForm::WithIdentity : HeaderForm::WithoutIdentity);
    double start = view.Read<double>();
    double step = view.Read<double>();
    std::uint64_t points = view.Read<std::uint32_t>();
    std::size_t n = view.ReadCount(v >= 17 ? 8 : 4);
    std::vector<float> bins(n);
    for (float& a : bins)
        a = view.Read<float>();
    std::vector<std::int32_t> probes(n, -1);
    if (v >= 17)
        for (std::int32_t& p : probes)
            p = view.Read<std::int32_t>();
    std::vector<double> peaks;
    if (v >= 9)
        peaks = DeserializePeakFrequencies(view);
    std::string compensation = DeserializeCompensationId(view, v);
    std::string text = (v >= 24 && !view.Empty()) ? ViewDeserializeString(view) : std::string();

    startFrequency = start;
    frequencyStep = step;
    pointCount = points;
    spectrum = std::move(bins);
    probeIndices = std::move(probes);
    peakFrequencies = std::move(peaks);
    newPass = 0;
    SetCompensationId(std::move(compensation));
    description = std::move(text);
}

static const TypeRegistrar<SpectralScanData> registerSpectralScanData;

} // namespace qel
