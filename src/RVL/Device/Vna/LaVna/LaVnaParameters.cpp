/*
 * Fills a value map from the shared VNA feature table, keyed by label, and hands out pointers to
 * the rows of that same table.
 */
#include "RVL/Device/Vna/LaVna/LaVnaParameters.h"

#include "RVL/KRT/KnownFeatures.h"

namespace qel {

static const TypeRegistrar<LaVnaParameters> registerLaVnaParameters;

LaVnaParameters::LaVnaParameters()
{
    for (const KRTFeature& feature : GetVnaFeatures())
        m_values[feature.label] = SCPIStoredValue{feature.GetDefaultValue(), -1};
}

std::vector<const KRTFeature*> LaVnaParameters::GetFeatures() const
{
    std::vector<const KRTFeature*> out;
    // The reference matters: a copy would leave dangling pointers.
    for (const KRTFeature& feature : GetVnaFeatures())
        out.push_back(&feature);
    return out;
}

std::unique_ptr<ISerializable> LaVnaParameters::Clone() const
{
    return std::make_unique<LaVnaParameters>(*this);
}

} // namespace qel
