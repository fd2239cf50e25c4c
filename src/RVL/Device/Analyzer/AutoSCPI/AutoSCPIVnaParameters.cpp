/*
 * The VNA counterpart of the spectrum record: settings live in the label map and are saved through
 * the shared record functions, while start and stop are read from it without a fallback.
 */
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIVnaParameters.h"

#include "RVL/KRT/KRTMapStore.h"

namespace qel {

static const TypeRegistrar<AutoSCPIVnaParameters> registerAutoSCPIVnaParameters;

namespace {

// No value when the label is missing or holds another kind, so callers must handle an unknown
// range.
std::optional<double> FrequencyOf(const FeatureValueMap& values, const char* label)
{
    auto it = values.find(label);
    if (it == values.end() || it->second.value.index() != KRTValue::kFrequency)
        return std::nullopt;
    return it->second.value.Frequency().hertz;
}

} // namespace

std::unique_ptr<ISerializable> AutoSCPIVnaParameters::Clone() const
{
    return std::make_unique<AutoSCPIVnaParameters>(*this);
}

std::string AutoSCPIVnaParameters::SerializeBinary() const
{
    std::string out;
    WriteFeatureValues(out);
    return out;
}

void AutoSCPIVnaParameters::DeserializeBinary(ByteView& view, const SerializeInfo&)
{
    ReadFeatureValues(view);
}

std::optional<double> AutoSCPIVnaParameters::GetStartFrequency() const
{
    // The word order differs from the spectrum record's "Frequency Start"; the labels are not
    // interchangeable.
    return FrequencyOf(values, "Start Frequency");
}

std::optional<double> AutoSCPIVnaParameters::GetStopFrequency() const
{
    return FrequencyOf(values, "Stop Frequency");
}

std::vector<const KRTFeature*> AutoSCPIVnaParameters::GetFeatures() const
{
    return FeaturesForMode(1, m_featureSource);
}

} // namespace qel
