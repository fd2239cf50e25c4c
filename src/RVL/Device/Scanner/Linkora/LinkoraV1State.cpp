/*
 * Rewinds a Linkora V1 scan to its start, keeping its parameters and total.
 */
#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"

namespace qel {

static const TypeRegistrar<LinkoraV1State> registerLinkoraV1State;

void LinkoraV1State::Reset()
{
    column = -1;
    row = 0;
    secondPass = false;
    done = 0;
}

} // namespace qel
