/*
 * Keeps the spectrum settings as a map from feature label to value, and saves and loads them
 * through the shared record functions. The start and stop accessors are views on two entries of
 * that map, so a change made through either way is seen by the other.
 */
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"

#include "RVL/KRT/KRTMapStore.h"

namespace qel {

static const TypeRegistrar<AutoSCPIAnalyzerParameters> registerAutoSCPIAnalyzerParameters;

namespace {

// The fallback covers both a missing label and a value of another kind, since the kind is checked
// before Frequency() is called.
double FrequencyOr(const FeatureValueMap& values, const char* label, double fallback)
{
    auto it = values.find(label);
    return it != values.end() && it->second.value.index() == KRTValue::kFrequency ? it->second.value.Frequency().hertz
                                                                                 : fallback;
}

void SetFrequency(FeatureValueMap& values, const char* label, double hz)
{
    // A new label gets index -1. SetStart(2e7) on an empty map adds {20 MHz, -1}; a following
    // SetStart(3e7) changes only the value.
    auto [it, inserted] = values.try_emplace(label, SCPIStoredValue{KRTValue(Frequency{hz}), -1});
    if (!inserted)
        it->second.value = KRTValue(Frequency{hz}); // the index word stays
}

} // namespace

std::unique_ptr<ISerializable> AutoSCPIAnalyzerParameters::Clone() const
{
    return std::make_unique<AutoSCPIAnalyzerParameters>(*this);
}

std::string AutoSCPIAnalyzerParameters::SerializeBinary() const
{
    std::string out;
    WriteFeatureValues(out);
    return out;
}

void AutoSCPIAnalyzerParameters::DeserializeBinary(ByteView& view, const SerializeInfo&)
{
    ReadFeatureValues(view);
}

double AutoSCPIAnalyzerParameters::GetStart() const
{
    return FrequencyOr(values, "Frequency Start", 10000000.0);
}

double AutoSCPIAnalyzerParameters::GetStop() const
{
    return FrequencyOr(values, "Frequency Stop", 110000000.0);
}

void AutoSCPIAnalyzerParameters::SetStart(double hz)
{
    SetFrequency(values, "Frequency Start", hz);
}

void AutoSCPIAnalyzerParameters::SetStop(double hz)
{
    SetFrequency(values, "Frequency Stop", hz);
}

std::vector<const KRTFeature*> AutoSCPIAnalyzerParameters::GetFeatures() const
{
    // Mode 0 is the one InitAnalyzer uses.
    return FeaturesForMode(0, m_featureSource);
}

} // namespace qel
