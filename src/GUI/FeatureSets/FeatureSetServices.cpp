#include "GUI/FeatureSets/FeatureSetServices.h"

#include "GUI/FeatureSets/FeatureSetPrompts.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/Visa/VisaConnection.h"

namespace qel {

FeatureSetPrompts& FeatureSetServices::Prompts() const
{
    static ToolkitFeatureSetPrompts toolkit;
    return prompts ? *prompts : toolkit;
}

KRTMapStore& FeatureSetServices::Store() const
{
    return store ? *store : KRTMapStore::Instance();
}

std::unique_ptr<Connection> FeatureSetServices::MakeConnection(const std::string& resource) const
{
    if (makeConnection)
        return makeConnection(resource);
    return std::make_unique<VisaConnection>(resource);
}

} // namespace qel
