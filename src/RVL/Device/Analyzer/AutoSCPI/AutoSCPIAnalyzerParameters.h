#pragma once

#include "RVL/Device/Analyzer/AutoSCPI/FeatureValueRecord.h"
#include "RVL/Device/AnalyzerParameters.h"
#include "RVL/KRT/FeatureValueMap.h"

namespace qel {

// The user's spectrum-mode settings of an SCPI instrument driven by its
// feature set. Only the identity and the feature values are persisted; the
// common analyzer fields keep their defaults.
class AutoSCPIAnalyzerParameters : public AnalyzerParameters, public IFeatureParameters, public FeatureValueRecord
{
public:
    static constexpr std::string_view Tag = "KRTAP";

    AutoSCPIAnalyzerParameters() = default;
    AutoSCPIAnalyzerParameters(const AutoSCPIAnalyzerParameters&) = default;
    AutoSCPIAnalyzerParameters& operator=(const AutoSCPIAnalyzerParameters&) = default;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    // The range lives in the feature values "Frequency Start" and
    // "Frequency Stop".
    double GetStart() const override;
    double GetStop() const override;
    void SetStart(double hz) override;
    void SetStop(double hz) override;

    FeatureValueMap& GetValues() override { return values; }
    const FeatureValueMap& GetValues() const override { return values; }
    std::vector<const KRTFeature*> GetFeatures() const override;


private:
    // Keeps the features handed out by GetFeatures alive.
    mutable std::shared_ptr<const KRTMapStoreEntry> m_featureSource;
};

} // namespace qel
