/*
 * Defines static registrars for the scanner placeholders, parameters and state, so neither needs
 * an explicit call.
 */
#include "RVL/Device/UnknownScannerParameters.h"
#include "RVL/Device/UnknownScannerState.h"

namespace qel {

static const TypeRegistrar<UnknownScannerParameters> registerUnknownScannerParameters;
static const TypeRegistrar<UnknownScannerState> registerUnknownScannerState;

} // namespace qel
