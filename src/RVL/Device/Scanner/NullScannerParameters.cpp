/*
 * Makes copies of the null positioner's settings and fresh walk states; as there are no settings,
 * CreateState has nothing to pass on.
 */
#include "RVL/Device/Scanner/NullScannerParameters.h"

#include "RVL/Device/Scanner/NullScannerState.h"

namespace qel {

static const TypeRegistrar<NullScannerParameters> registerNullScannerParameters;

std::unique_ptr<ISerializable> NullScannerParameters::Clone() const
{
    return std::make_unique<NullScannerParameters>(*this);
}

std::unique_ptr<ScannerState> NullScannerParameters::CreateState() const
{
    return std::make_unique<NullScannerState>();
}

} // namespace qel
