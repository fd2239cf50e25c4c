#include "RVL/Device/Scanner/Dobot/DobotMagicianState.h"

namespace qel {

static const TypeRegistrar<DobotMagicianState> registerDobotMagicianState;

void DobotMagicianState::Reset()
{
    if (parameters.useRail) {
        row = 0;
        column = 0;
    } else {
        row = -DobotMagicianParameters::RowOffset;
        column = -DobotMagicianParameters::ColumnOffset;
    }
    // The walk's first step lands on the first sub-position.
    subColumn = 0;
    subRow = -1;
    secondPass = false;
    done = 0;
}

} // namespace qel
