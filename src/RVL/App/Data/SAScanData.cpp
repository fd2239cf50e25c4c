#include "RVL/App/Data/SAScanData.h"

#include "RVL/Base/Error.h"

#include <mutex>

namespace qel {

SAScanData::~SAScanData() = default;

void SAScanData::SetAnalyzerParameters(const AnalyzerParameters* parameters)
{
    analyzerParameters = CloneAs<AnalyzerParameters>(parameters);
}

void SAScanData::SetScannerParameters(const ScannerParameters* parameters)
{
    scannerParameters = CloneAs<ScannerParameters>(parameters);
}

std::string SAScanData::GetCompensationId() const
{
    std::shared_lock lock(compensationLock);
    return compensationId;
}

void SAScanData::SetCompensationId(std::string id)
{
    std::unique_lock lock(compensationLock);
    compensationId = std::move(id);
}

void SAScanData::AddMeasurement(FullScanMeasurement&& measurement, RepeatingBehavior behavior)
{
    AddMeasurement(static_cast<const FullScanMeasurement&>(measurement), behavior);
}

void SAScanData::AddMeasurement(const FullScanMeasurement&, RepeatingBehavior)
{
}

void SAScanData::AddMeasurements(const FullScanMeasurement* measurements, std::size_t count, RepeatingBehavior behavior)
{
    for (std::size_t i = 0; i < count; ++i)
        AddMeasurement(measurements[i], behavior);
}

void SAScanData::CopyStateTo(SAScanData& target) const
{
    IScanData::CopyStateTo(target);
    target.analyzerParameters = CloneAs<AnalyzerParameters>(analyzerParameters.get());
    target.scannerParameters = CloneAs<ScannerParameters>(scannerParameters.get());
    target.repeatingBehavior.store(repeatingBehavior.load());
}

void SAScanData::RequireAmplitudes(const FullScanMeasurement& measurement, std::source_location location)
{
    if (measurement.amplitudes.empty())
        throw Error("attempted to add a measurement without amplitudes", location);
}

std::string SAScanData::DeserializeCompensationId(ByteView& view, std::int32_t version)
{
    return version >= 18 ? ViewDeserializeString(view) : std::string(LegacyCompensationId);
}

void WidenBoundingBox(std::array<float, 3>& minimum, std::array<float, 3>& maximum, const std::array<float, 3>& position)
{
    for (std::size_t i = 0; i < 3; ++i)
    {
        minimum[i] = std::min(minimum[i], position[i]);
        maximum[i] = std::max(maximum[i], position[i]);
    }
}

void SerializeBoundingBox(std::string& out, const std::array<float, 3>& minimum, const std::array<float, 3>& maximum)
{
    for (float v : minimum)
        SerializeValue(out, v);
    for (float v : maximum)
        SerializeValue(out, v);
}

void DeserializeBoundingBox(ByteView& view, std::array<float, 3>& minimum, std::array<float, 3>& maximum)
{
    for (float& c : minimum)
        c = view.Read<float>();
    for (float& c : maximum)
        c = view.Read<float>();
}

} // namespace qel
