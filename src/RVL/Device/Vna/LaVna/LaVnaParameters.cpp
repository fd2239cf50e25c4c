#include "RVL/Device/Vna/LaVna/LaVnaParameters.h"

#include <array>

namespace qel {

static const TypeRegistrar<LaVnaParameters> registerLaVnaParameters;

namespace {

KRTFeature Row(std::string label, std::int32_t behavior, std::int32_t defaultIndex, std::vector<KRTValue> values)
{
    KRTFeature f;
    f.label = std::move(label);
    f.type = static_cast<std::int32_t>(KRTFeatureType::Setup);
    f.set_behavior = behavior;
    f.unset = static_cast<std::int32_t>(KRTFeatureUnsetRule::Disallow);
    f.default_index = defaultIndex;
    f.reset_index = kKRTFeatureIndexNone;
    f.values = std::move(values);
    f.modes = kKRTModeAll;
    return f;
}

} // namespace

std::span<const KRTFeature> LaVnaFeatures()
{
    constexpr auto normal = static_cast<std::int32_t>(KRTFeatureSetBehavior::Normal);
    constexpr auto providedOnly = static_cast<std::int32_t>(KRTFeatureSetBehavior::ProvidedOnly);
    static const std::array<KRTFeature, 5> table = {
        Row("Start Frequency", normal, 0, {Frequency{1e9}}),
        Row("Stop Frequency", normal, 0, {Frequency{6e9}}),
        Row("Step", normal, 0, {Frequency{100e6}}),
        Row("Bandwidth", normal, 0, {Frequency{1e3}}),
        Row("Output Power", providedOnly, 1, {10.0f, 0.0f, -10.0f, -20.0f, -30.0f}),
    };
    return table;
}

LaVnaParameters::LaVnaParameters()
{
    for (const KRTFeature& feature : LaVnaFeatures())
        m_values[feature.label] = SCPIStoredValue{feature.GetDefaultValue(), -1};
}

std::vector<const KRTFeature*> LaVnaParameters::GetFeatures() const
{
    std::vector<const KRTFeature*> out;
    for (const KRTFeature& feature : LaVnaFeatures())
        out.push_back(&feature);
    return out;
}

std::unique_ptr<ISerializable> LaVnaParameters::Clone() const
{
    return std::make_unique<LaVnaParameters>(*this);
}

} // namespace qel
