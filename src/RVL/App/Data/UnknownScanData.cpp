/*
 * Clones kept scan data by copying the common state, then tag, body and version, and registers the
 * type.
 */
#include "RVL/App/Data/UnknownScanData.h"

namespace qel {

std::unique_ptr<ISerializable> UnknownScanData::Clone() const
{
    auto copy = std::make_unique<UnknownScanData>();
    CopyStateTo(*copy);
    copy->SetTag(GetTag());
    copy->SetBody(GetBody());
    copy->SetVersion(GetVersion());
    return copy;
}

static const TypeRegistrar<UnknownScanData> registerUnknownScanData;

} // namespace qel
