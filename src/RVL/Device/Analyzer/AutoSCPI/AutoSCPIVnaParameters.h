/*
 * Joins VNA parameters, the feature-parameter interface and a FeatureValueRecord in one settings
 * object. GetValues hands out the record's own map, so an edit made through the interface changes
 * the same values that WriteFeatureValues puts out.
 */
#pragma once

#include "RVL/Device/Analyzer/AutoSCPI/FeatureValueRecord.h"
#include "RVL/Device/VnaParameters.h"
#include "RVL/KRT/FeatureValueMap.h"

namespace qel {

// The user's VNA-mode settings of an SCPI instrument driven by its feature
// set.
class AutoSCPIVnaParameters : public VnaParameters, public IFeatureParameters, public FeatureValueRecord
{
public:
    static constexpr std::string_view Tag = "KRTVP";

    AutoSCPIVnaParameters() = default;
    AutoSCPIVnaParameters(const AutoSCPIVnaParameters&) = default;
    AutoSCPIVnaParameters& operator=(const AutoSCPIVnaParameters&) = default;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    std::optional<double> GetStartFrequency() const override;
    std::optional<double> GetStopFrequency() const override;

    FeatureValueMap& GetValues() override { return values; }
    const FeatureValueMap& GetValues() const override { return values; }
    std::vector<const KRTFeature*> GetFeatures() const override;


private:
    // Mutable so that a const method can replace it. FeaturesForMode returns raw pointers into a
    // store entry, which stay valid only while an owner holds that entry.
    mutable std::shared_ptr<const KRTMapStoreEntry> m_featureSource;
};

} // namespace qel
