/*
 * Registers UnknownOverlay through a static object that is constructed during static
 * initialisation.
 */
#include "RVL/App/Data/UnknownOverlay.h"

namespace qel {

static const TypeRegistrar<UnknownOverlay> registerUnknownOverlay;

} // namespace qel
