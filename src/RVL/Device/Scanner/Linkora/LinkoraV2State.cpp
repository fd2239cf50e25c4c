/*
 * Rewinds a Linkora V2 scan to its first sub-position, keeping its parameters and total.
 */
#include "RVL/Device/Scanner/Linkora/LinkoraV2State.h"

namespace qel {

static const TypeRegistrar<LinkoraV2State> registerLinkoraV2State;

void LinkoraV2State::Reset()
{
    row = 0;
    column = -1;
    subIndex = 0;
    secondPass = false;
    done = 0;
}

} // namespace qel
