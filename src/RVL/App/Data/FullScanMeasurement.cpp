#include "RVL/App/Data/FullScanMeasurement.h"

namespace qel {

void FullScanMeasurement::UpdatePeak()
{
    lowestIndex = 0;
    peakIndex = 0;
    if (amplitudes.size() < 2)
        return;
    for (std::size_t i = 1; i < amplitudes.size(); ++i)
    {
        if (amplitudes[i] < amplitudes[lowestIndex])
            lowestIndex = i;
        if (amplitudes[i] > amplitudes[peakIndex])
            peakIndex = i;
    }
}

void FullScanMeasurement::Serialize(std::string& out) const
{
    SerializeValue(out, startFrequency);
    SerializeValue(out, frequencyStep);
    SerializeValue(out, static_cast<std::uint32_t>(pointCount));
    for (float c : position)
        SerializeValue(out, c);
    SerializeValue(out, time);
    SerializeValue(out, static_cast<std::uint32_t>(amplitudes.size()));
    for (float a : amplitudes)
        SerializeValue(out, a);
    SerializeValue(out, probeIndex);
    SerializeValue(out, static_cast<std::uint8_t>(powerCombined != 0));
}

void FullScanMeasurement::Deserialize(ByteView& view, const SerializeInfo& info)
{
    startFrequency = view.Read<double>();
    frequencyStep = view.Read<double>();
    pointCount = view.Read<std::uint32_t>();
    for (float& c : position)
        c = view.Read<float>();
    time = view.Read<std::int64_t>();
    std::size_t count = view.ReadCount(sizeof(float));
    // Every reader indexes the amplitudes by the point count.
    if (count != pointCount)
        ThrowDeserializationError();
    amplitudes.resize(count);
    for (float& a : amplitudes)
        a = view.Read<float>();
    probeIndex = info.version >= 18 ? view.Read<std::int32_t>() : -1;
    powerCombined = (info.version >= 28 && !view.Empty()) ? view.Read<std::uint8_t>() : 0;
    orthogonalPhase = 0;
    UpdatePeak();
}

} // namespace qel
