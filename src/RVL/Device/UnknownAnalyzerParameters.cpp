/*
 * Defines a static registrar, so registering the analyzer placeholder needs no explicit call.
 */
#include "RVL/Device/UnknownAnalyzerParameters.h"

namespace qel {

static const TypeRegistrar<UnknownAnalyzerParameters> registerUnknownAnalyzerParameters;

} // namespace qel
