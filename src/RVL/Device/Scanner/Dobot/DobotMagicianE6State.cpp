#include "RVL/Device/Scanner/Dobot/DobotMagicianE6State.h"

#include "RVL/Device/Scanner/ScanGridMath.h"

namespace qel {

static const TypeRegistrar<DobotMagicianE6State> registerDobotMagicianE6State;

std::unique_ptr<ISerializable> DobotMagicianE6State::Clone() const
{
    return std::make_unique<DobotMagicianE6State>(*this);
}

bool DobotMagicianE6State::GetProgress(float& progress) const
{
    return FractionDone(done, total, progress);
}

void DobotMagicianE6State::Reset()
{
    currentIndex = -1;
    done = 0;
    secondPass = false;
}

} // namespace qel
