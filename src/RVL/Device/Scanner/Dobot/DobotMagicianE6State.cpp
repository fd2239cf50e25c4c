/*
 * Rewinds a scan to before its first cell, keeping the planned order and total.
 */
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6State.h"

namespace qel {

static const TypeRegistrar<DobotMagicianE6State> registerDobotMagicianE6State;

void DobotMagicianE6State::Reset()
{
    currentIndex = -1;
    done = 0;
    secondPass = false;
}

} // namespace qel
