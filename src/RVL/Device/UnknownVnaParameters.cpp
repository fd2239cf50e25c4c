/*
 * Defines a static registrar, so registering the VNA placeholder needs no explicit call.
 */
#include "RVL/Device/UnknownVnaParameters.h"

namespace qel {

static const TypeRegistrar<UnknownVnaParameters> registerUnknownVnaParameters;

} // namespace qel
