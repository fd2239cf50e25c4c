/*
 * Supplies the answers of positioners that override nothing: no scan area, no state and no
 * progress, with output arguments left untouched.
 */
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/ScannerState.h"

namespace qel {

bool ScannerParameters::GetScanArea(std::array<float, 3>&, std::array<float, 3>&) const
{
    return false;
}

std::unique_ptr<ScannerState> ScannerParameters::CreateState() const
{
    return nullptr;
}

bool ScannerState::GetProgress(float&) const
{
    return false;
}

} // namespace qel
