/*
 * Collects spectra pass after pass, searches them for peaks, and saves and restores the whole
 * scan. BeginPass sends the index back to the first record; Store then replaces or merges the
 * record at the index, or appends one when the index lies past the end, and moves on. FindPeaks
 * reduces the records to one spectrum of maxima and publishes its peaks in lists that GetPeaksCsv
 * and the serializer read. Without BeginPass between passes, a repeated cell would be appended as
 * a new record.
 */
#include "RVL/App/Data/CombinedScanData.h"

#include "RVL/App/Data/PeakFinder.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/UnknownAnalyzerParameters.h"
#include "RVL/Device/UnknownScannerParameters.h"
#include "RVL/Util/SpinningLock.h"

#include <algorithm>
#include <mutex>

namespace qel {

std::unique_ptr<ISerializable> CombinedScanData::Clone() const
{
    auto copy = std::make_unique<CombinedScanData>();
    CopyStateTo(*copy);
    std::shared_lock lock(dataLock);
    copy->records.reserve(records.size());
    // Records are copied, not shared: a peak-hold pass changes them in place, and the clone would
    // otherwise change with the source.
    for (const auto& record : records)
        copy->records.push_back(std::make_shared<FullScanMeasurement>(*record));
    copy->boundingBoxMin = boundingBoxMin;
    copy->boundingBoxMax = boundingBoxMax;
    copy->recordIndex = recordIndex;
    copy->passCounter = passCounter;
    copy->orthogonalMode = orthogonalMode;
    return copy;
}

void CombinedScanData::BeginPass()
{
    // Follows the last record of a pass, whose readers may still be looking.
    auto lock = SpinThenLock(dataLock);
    ++passCounter;
    recordIndex = 0;
}

bool CombinedScanData::IsEmpty() const
{
    std::shared_lock lock(dataLock);
    return records.empty();
}

void CombinedScanData::AddMeasurement(const FullScanMeasurement& measurement, RepeatingBehavior behavior)
{
    Store(measurement, behavior);
}

void CombinedScanData::AddMeasurement(FullScanMeasurement&& measurement, RepeatingBehavior behavior)
{
    Store(std::move(measurement), behavior);
}

// A record read from the caller is copied only when it is kept whole; a
// peak-hold pass over known cells merely reads it.
template <class Measurement>
void CombinedScanData::Store(Measurement&& m, RepeatingBehavior behavior)
{
    // Both checks come before the lock and the bounding box, so a measurement rejected by an
    // exception changes nothing.
    RequireAmplitudes(m);
    // Stored records must read back: the file refuses a point count that
    // differs from the amplitudes.
    if (m.pointCount != m.amplitudes.size())
        throw Error("attempted to add a measurement whose point count differs from its amplitudes");
    auto lock = SpinThenLock(dataLock);
    WidenBoundingBox(boundingBoxMin, boundingBoxMax, m.position);

    // During the first pass the index equals the number of records and everything is appended.
    // With three records and a new pass, the next three measurements meet slots 0, 1 and 2, and a
    // fourth is appended.
    if (recordIndex < records.size())
    {
        auto& slot = records[recordIndex];
        // Overwriting puts a new object into the slot, so a holder of the old pointer keeps the
        // old spectrum. Peak hold edits the shared object itself and relies on the exclusive lock
        // to keep readers out.
        if (behavior == RepeatingBehavior::Overwrite)
            slot = std::make_shared<FullScanMeasurement>(std::forward<Measurement>(m));
        else
        {
            FullScanMeasurement& r = *slot;
            if (!(r.startFrequency == m.startFrequency && r.frequencyStep == m.frequencyStep &&
                  r.amplitudes.size() == m.amplitudes.size()))
            {
                // Checked before anything is taken over: a skipped
                // measurement leaves the record exactly as it was.
                LogError("CombinedScan: frequency settings or point count changed between passes — measurement "
                         "skipped.\nPass 1: {} points, Start: {:.2f} MHz, Step: {:.2f} MHz\nPass 2: {} points, "
                         "Start: {:.2f} MHz, Step: {:.2f} MHz\nPlease ensure analyzer settings remain constant "
                         "during scanning.",
                         r.amplitudes.size(), r.startFrequency * 1e-6, r.frequencyStep * 1e-6, m.amplitudes.size(),
                         m.startFrequency * 1e-6, m.frequencyStep * 1e-6);
                return;
            }
            // Time, position and the power flag follow the latest pass while the amplitudes hold
            // the maximum over the passes. HoldMaxima also renews the lowest and peak indices.
            r.time = m.time;
            r.position = m.position;
            r.HoldMaxima(m.amplitudes);
            r.powerCombined = m.powerCombined;
        }
    }
    else
        records.push_back(std::make_shared<FullScanMeasurement>(std::forward<Measurement>(m)));

    RenewChangeStamp();
    ++recordIndex;
    // Comes after the stamp and index are updated, so subscribers are told of a finished change. A
    // subscriber running on this thread must not take the data lock, for example through IsEmpty,
    // because std::shared_mutex is not recursive.
    changeSignal();
}

std::vector<FullScanMeasurement> CombinedScanData::GetMeasurements(std::size_t first, std::int64_t count,
                                                                   std::uint64_t* index) const
{
    // One lock covers both the copied records and the index, so the two belong to the same moment.
    auto lock = SpinThenLockShared(dataLock);
    std::vector<FullScanMeasurement> result = CopyRecords(records, first, count);
    if (index)
        *index = recordIndex;
    return result;
}

std::uint8_t CombinedScanData::GetOrthogonalMode() const
{
    std::shared_lock lock(dataLock);
    return orthogonalMode;
}

void CombinedScanData::SetOrthogonalMode(std::uint8_t mode)
{
    std::unique_lock lock(dataLock);
    orthogonalMode = mode;
}

// Works in three steps: the maxima are gathered under the data lock, searched without a lock so
// that a long search does not hold up measurements, and the results stored under the peak lock.
// With no records it returns early, keeping the previous peaks and firing no signal.
void CombinedScanData::FindPeaks(std::int32_t count)
{
    // Kept by the thread, as the peak finder's arrays are, so that a long
    // spectrum is searched without allocating.
    thread_local std::vector<float> composite;
    double start = 0.0;
    double step = 0.0;
    {
        std::shared_lock lock(dataLock);
        if (records.empty())
            return;
        const FullScanMeasurement& first = *records.front();
        start = first.startFrequency;
        step = first.frequencyStep;
        // The first record's point count may exceed what it holds; the
        // composite has no more bins than any reader can index.
        composite.assign(first.pointCount, std::numeric_limits<float>::lowest());
        for (const auto& record : records)
        {
            // A record with fewer points adds to the bins it has; points beyond the first record's
            // count are left out.
            std::size_t n = std::min(composite.size(), record->amplitudes.size());
            for (std::size_t i = 0; i < n; ++i)
                composite[i] = std::max(composite[i], record->amplitudes[i]);
        }
    }
    std::span<const std::size_t> indices = PeakFinder::ForThisThread().Find(composite, count);
    {
        std::unique_lock lock(peakLock);
        peakFrequencies.clear();
        peakAmplitudes.clear();
        for (std::size_t index : indices)
        {
            // Bin 5 of a spectrum starting at 1 GHz with 1 MHz steps gives 1.005 GHz.
            peakFrequencies.push_back(start + static_cast<double>(index) * step);
            peakAmplitudes.push_back(composite[index]);
        }
    }
    // The peak lock is already released, so a subscriber may call GetPeaksCsv directly.
    changeSignal();
}

std::string CombinedScanData::GetPeaksCsv() const
{
    std::shared_lock lock(peakLock);
    std::string out = PeaksCsvHeader;
    // Loaded data stores a separate count for each list, so the lengths need not agree; the
    // shorter one limits the output.
    std::size_t n = std::min(peakFrequencies.size(), peakAmplitudes.size());
    for (std::size_t i = 0; i < n; ++i)
        AppendPeakLine(out, peakFrequencies[i], peakAmplitudes[i]);
    return out;
}

std::string CombinedScanData::SerializeBinary() const
{
    std::string out;
    StringSink sink(out);
    SerializeBinaryTo(sink);
    return out;
}

void CombinedScanData::SerializeBinaryTo(ByteSink& sink) const
{
    SerializeHeader(sink.Buffer());
    std::shared_lock lock(dataLock);
    // 64 KiB is set aside for everything besides the records. A record of 1000 points adds 49 +
    // 4000 = 4049 bytes.
    std::size_t size = 64 * 1024;
    for (const auto& r : records)
        size += FullScanMeasurement::RecordFixedSize + r->amplitudes.size() * sizeof(float);
    sink.Reserve(size);
    // Used only up to the first SerializeObject. Later writes ask the sink for its buffer again,
    // since appending through the sink may have passed the old one on.
    std::string& out = sink.Buffer();
    SerializeBoundingBox(out, boundingBoxMin, boundingBoxMax);
    SerializeValue(out, recordIndex);
    SerializeObject(sink, analyzerParameters.get());
    SerializeObject(sink, scannerParameters.get());
    SerializeString(sink.Buffer(), description, 50000);
    SerializeValue(sink.Buffer(), static_cast<std::uint32_t>(records.size()));
    for (const auto& r : records) {
        r->Serialize(sink);
        sink.Checkpoint();
    }
    {
        std::shared_lock peaks(peakLock);
        SerializePeakFrequencies(sink.Buffer(), peakFrequencies);
        SerializeValue(sink.Buffer(), static_cast<std::uint32_t>(peakAmplitudes.size()));
        sink.AppendValues(std::span<const float>(peakAmplitudes));
    }
    SerializeString(sink.Buffer(), GetCompensationId());
    SerializeValue(sink.Buffer(), orthogonalMode);
}

// After the header, values are read into locals and assigned once the last field has been parsed.
// An exception on the way therefore leaves the records, bounding box, index and peaks as they
// were.
void CombinedScanData::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    const std::int32_t v = info.version;
    std::unique_lock lock(dataLock);
    DeserializeHeader(view, v >= 5 ? HeaderForm::WithIdentity : HeaderForm::WithoutIdentity);
    std::array<float, 3> minimum{}, maximum{};
    DeserializeBoundingBox(view, minimum, maximum);
    // Before version 12 the index was a signed 32-bit number. It is sign-extended, so a stored -1
    // becomes 18446744073709551615, not 4294967295.
    std::uint64_t index = v >= 12 ? view.Read<std::uint64_t>()
                                  : static_cast<std::uint64_t>(static_cast<std::int64_t>(view.Read<std::int32_t>()));

    std::unique_ptr<AnalyzerParameters> analyzer;
    std::unique_ptr<ScannerParameters> scanner;
    std::string text;
    if (v >= 8)
    {
        analyzer = DeserializeObjectAs<AnalyzerParameters, UnknownAnalyzerParameters>(view, info);
        scanner = DeserializeObjectAs<ScannerParameters, UnknownScannerParameters>(view, info);
        text = ViewDeserializeString(view);
    }

    // The smallest record: two frequencies, point count, position, time and
    // an amplitude count.
    std::size_t count = view.ReadCount(8 + 8 + 4 + 12 + 8 + 4);
    Records read;
    read.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        auto record = std::make_shared<FullScanMeasurement>();
        record->Deserialize(view, info);
        read.push_back(std::move(record));
    }

    std::vector<double> frequencies;
    std::vector<float> amplitudes;
    // For older data both lists stay empty, and the assignments below then clear any peaks held
    // before.
    if (v >= 9)
    {
        frequencies = DeserializePeakFrequencies(view);
        amplitudes.resize(view.ReadCount(sizeof(float)));
        view.ReadValues(std::span<float>(amplitudes));
    }
    std::string compensation = DeserializeCompensationId(view, v);
    // The mode is the last field and may be absent even at version 28, in which case it is 0.
    std::uint8_t mode = (v >= 28 && !view.Empty()) ? view.Read<std::uint8_t>() : 0;

    boundingBoxMin = minimum;
    boundingBoxMax = maximum;
    recordIndex = index;
    analyzerParameters = std::move(analyzer);
    scannerParameters = std::move(scanner);
    description = std::move(text);
    records = std::move(read);
    {
        std::unique_lock peaks(peakLock);
        peakFrequencies = std::move(frequencies);
        peakAmplitudes = std::move(amplitudes);
    }
    SetCompensationId(std::move(compensation));
    orthogonalMode = mode;
    // The pass count is not part of the saved data, so it restarts, while the restored index lets
    // an interrupted pass continue at its next record.
    passCounter = 0;
}

static const TypeRegistrar<CombinedScanData> registerCombinedScanData;

} // namespace qel
