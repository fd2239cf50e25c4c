#include "RVL/Device/Scanner/Dobot/DobotMagicianState.h"

#include "RVL/Device/Scanner/ScanGridMath.h"

namespace qel {

static const TypeRegistrar<DobotMagicianState> registerDobotMagicianState;

std::unique_ptr<ISerializable> DobotMagicianState::Clone() const
{
    return std::make_unique<DobotMagicianState>(*this);
}

bool DobotMagicianState::GetProgress(float& progress) const
{
    return FractionDone(done, total, progress);
}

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
