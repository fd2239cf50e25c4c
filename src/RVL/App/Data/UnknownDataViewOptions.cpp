/*
 * Registers UnknownDataViewOptions through a static object that is constructed during static
 * initialisation.
 */
#include "RVL/App/Data/UnknownDataViewOptions.h"

namespace qel {

static const TypeRegistrar<UnknownDataViewOptions> registerUnknownDataViewOptions;

} // namespace qel
