#include "RVL/App/Data/SpatialScanData.h"

#include <algorithm>
#include <mutex>

namespace qel {

std::unique_ptr<ISerializable> SpatialScanData::Clone() const
{
    auto copy = std::make_unique<SpatialScanData>();
    CopyStateTo(*copy);
    std::shared_lock lock(dataLock);
    copy->records.reserve(records.size());
    for (const auto& record : records)
        copy->records.push_back(std::make_shared<SpatialScanMeasurement>(*record));
    copy->boundingBoxMin = boundingBoxMin;
    copy->boundingBoxMax = boundingBoxMax;
    copy->recordIndex = recordIndex;
    copy->orthogonalMode = orthogonalMode;
    return copy;
}

void SpatialScanData::BeginPass()
{
    std::unique_lock lock(dataLock);
    ++passCounter;
    recordIndex = 0;
}

bool SpatialScanData::IsEmpty() const
{
    std::shared_lock lock(dataLock);
    return records.empty();
}

void SpatialScanData::AddMeasurement(const FullScanMeasurement& m, RepeatingBehavior behavior)
{
    RequireAmplitudes(m);
    AddMeasurement(m, FindExtremes(m.amplitudes).peak, behavior);
}

void SpatialScanData::AddMeasurement(const FullScanMeasurement& m, std::size_t peak, RepeatingBehavior behavior)
{
    RequireAmplitudes(m);
    if (peak >= m.amplitudes.size())
        peak = FindExtremes(m.amplitudes).peak;

    std::unique_lock lock(dataLock);
    WidenBoundingBox(boundingBoxMin, boundingBoxMax, m.position);

    SpatialScanMeasurement* target;
    if (recordIndex >= 0 && static_cast<std::size_t>(recordIndex) < records.size())
        target = records[static_cast<std::size_t>(recordIndex)].get();
    else
    {
        records.push_back(std::make_shared<SpatialScanMeasurement>());
        target = records.back().get();
        behavior = RepeatingBehavior::Overwrite;
    }

    target->frequency = static_cast<double>(peak) * m.frequencyStep + m.startFrequency;
    float amplitude = m.amplitudes[peak];
    target->amplitude = behavior == RepeatingBehavior::PeakHold ? std::max(target->amplitude, amplitude) : amplitude;
    target->position = m.position;
    target->time = m.time;
    target->probeIndex = m.probeIndex;
    target->powerCombined = m.powerCombined;

    RenewChangeStamp();
    ++recordIndex;
    changeSignal();
}

std::vector<SpatialScanMeasurement> SpatialScanData::GetMeasurements(std::size_t first, std::int64_t count,
                                                                     std::int32_t* index) const
{
    std::shared_lock lock(dataLock);
    std::vector<SpatialScanMeasurement> result = CopyRecords(records, first, count);
    if (index)
        *index = recordIndex;
    return result;
}

std::uint8_t SpatialScanData::GetOrthogonalMode() const
{
    std::shared_lock lock(dataLock);
    return orthogonalMode;
}

void SpatialScanData::SetOrthogonalMode(std::uint8_t mode)
{
    std::unique_lock lock(dataLock);
    orthogonalMode = mode;
}

std::string SpatialScanData::SerializeBinary() const
{
    std::string out;
    SerializeHeader(out);
    std::shared_lock lock(dataLock);
    SerializeBoundingBox(out, boundingBoxMin, boundingBoxMax);
    SerializeValue(out, static_cast<std::uint32_t>(records.size()));
    out.reserve(out.size() + records.size() * 37);
    for (const auto& r : records)
    {
        SerializeValue(out, r->frequency);
        for (float c : r->position)
            SerializeValue(out, c);
        SerializeValue(out, r->time);
        SerializeValue(out, r->amplitude);
        SerializeValue(out, r->probeIndex);
        SerializeValue(out, static_cast<std::uint8_t>(r->powerCombined != 0));
    }
    SerializeString(out, GetCompensationId());
    SerializeValue(out, orthogonalMode);
    SerializeString(out, description, 50000);
    return out;
}

void SpatialScanData::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    const std::int32_t v = info.version;
    std::unique_lock lock(dataLock);
    DeserializeHeader(view, v >= 5 ? HeaderForm::WithIdentity : HeaderForm::ChangeStampOnly);
    std::array<float, 3> minimum{}, maximum{};
    DeserializeBoundingBox(view, minimum, maximum);

    // Each record is at least 32 bytes even in the oldest form.
    std::size_t count = view.ReadCount(32);
    std::vector<std::shared_ptr<SpatialScanMeasurement>> read;
    read.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        auto r = std::make_shared<SpatialScanMeasurement>();
        r->frequency = view.Read<double>();
        for (float& c : r->position)
            c = view.Read<float>();
        r->time = view.Read<std::int64_t>();
        r->amplitude = view.Read<float>();
        r->probeIndex = v >= 17 ? view.Read<std::int32_t>() : -1;
        r->powerCombined = (v >= 27 && !view.Empty()) ? view.Read<std::uint8_t>() : 0;
        read.push_back(std::move(r));
    }
    std::string compensation = DeserializeCompensationId(view, v);
    std::uint8_t mode = (v >= 26 && !view.Empty()) ? view.Read<std::uint8_t>() : 0;
    std::string text = (v >= 24 && !view.Empty()) ? ViewDeserializeString(view) : std::string();

    boundingBoxMin = minimum;
    boundingBoxMax = maximum;
    records = std::move(read);
    recordIndex = static_cast<std::int32_t>(records.size());
    orthogonalMode = mode;
    SetCompensationId(std::move(compensation));
    description = std::move(text);
}

static const TypeRegistrar<SpatialScanData> registerSpatialScanData;

} // namespace qel
