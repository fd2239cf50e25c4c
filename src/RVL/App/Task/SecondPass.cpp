#include "RVL/App/Task/SecondPass.h"

#include <typeinfo>

#include "RVL/Device/Scanner/Dobot/DobotMagicianE6State.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianState.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2State.h"

namespace qel {

namespace {

enum class StateKind
{
    Other,
    LinkoraV1,
    LinkoraV2,
    DobotMagicianE6,
    DobotMagician,
};

StateKind KindOf(const ScannerState& state) noexcept
{
    if (dynamic_cast<const LinkoraV1State*>(&state))
        return StateKind::LinkoraV1;
    if (dynamic_cast<const LinkoraV2State*>(&state))
        return StateKind::LinkoraV2;
    if (dynamic_cast<const DobotMagicianE6State*>(&state))
        return StateKind::DobotMagicianE6;
    if (dynamic_cast<const DobotMagicianState*>(&state))
        return StateKind::DobotMagician;
    return StateKind::Other;
}

} // namespace

bool IsSecondPass(const ScannerState* state) noexcept
{
    if (!state)
        return false;
    // Asked for every cell; the casts compare type names as text, and their
    // answer depends on the dynamic type alone, so the thread keeps it for
    // the type it saw last.
    thread_local const std::type_info* lastType = nullptr;
    thread_local StateKind lastKind = StateKind::Other;
    const std::type_info* type = &typeid(*state);
    if (type != lastType)
    {
        lastKind = KindOf(*state);
        lastType = type;
    }
    switch (lastKind)
    {
    case StateKind::LinkoraV1:
        return static_cast<const LinkoraV1State*>(state)->secondPass;
    case StateKind::LinkoraV2:
        return static_cast<const LinkoraV2State*>(state)->secondPass;
    case StateKind::DobotMagicianE6:
        return static_cast<const DobotMagicianE6State*>(state)->secondPass;
    case StateKind::DobotMagician:
        return static_cast<const DobotMagicianState*>(state)->secondPass;
    case StateKind::Other:
        break;
    }
    return false;
}

} // namespace qel
