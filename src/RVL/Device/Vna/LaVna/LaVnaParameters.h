#pragma once

#include <string_view>

#include "RVL/Device/VnaParameters.h"
#include "RVL/KRT/FeatureValueMap.h"
#include "RVL/KRT/KRTFeature.h"

namespace qel {

// Settings of the LA Techniques analyzer as feature values, one per row of
// the shared VNA feature table (start, stop, step, bandwidth and output
// power). The values are
// not written to project files: the body is empty.
class LaVnaParameters : public VnaParameters, public IFeatureParameters
{
public:
    static constexpr std::string_view Tag = "LaVnaP";

    // Every feature at its default.
    LaVnaParameters();

    FeatureValueMap& GetValues() override { return m_values; }
    const FeatureValueMap& GetValues() const override { return m_values; }
    std::vector<const KRTFeature*> GetFeatures() const override;

    std::optional<double> GetStartFrequency() const override { return std::nullopt; }
    std::optional<double> GetStopFrequency() const override { return std::nullopt; }

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override { return {}; }
    void DeserializeBinary(ByteView&, const SerializeInfo&) override {}

private:
    FeatureValueMap m_values;
};

} // namespace qel
