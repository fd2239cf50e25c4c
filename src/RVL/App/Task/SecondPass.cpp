#include "RVL/App/Task/SecondPass.h"

#include "RVL/Device/Scanner/Dobot/DobotMagicianE6State.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianState.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2State.h"

namespace qel {

bool IsSecondPass(const ScannerState* state) noexcept
{
    if (const auto* linkoraV1 = dynamic_cast<const LinkoraV1State*>(state))
        return linkoraV1->secondPass;
    if (const auto* linkoraV2 = dynamic_cast<const LinkoraV2State*>(state))
        return linkoraV2->secondPass;
    if (const auto* e6 = dynamic_cast<const DobotMagicianE6State*>(state))
        return e6->secondPass;
    if (const auto* magician = dynamic_cast<const DobotMagicianState*>(state))
        return magician->secondPass;
    return false;
}

} // namespace qel
