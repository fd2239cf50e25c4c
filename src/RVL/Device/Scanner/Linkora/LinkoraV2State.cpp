#include "RVL/Device/Scanner/Linkora/LinkoraV2State.h"

#include "RVL/Device/Scanner/ScanGridMath.h"

namespace qel {

static const TypeRegistrar<LinkoraV2State> registerLinkoraV2State;

std::unique_ptr<ISerializable> LinkoraV2State::Clone() const
{
    return std::make_unique<LinkoraV2State>(*this);
}

bool LinkoraV2State::GetProgress(float& progress) const
{
    return FractionDone(done, total, progress);
}

void LinkoraV2State::Reset()
{
    row = 0;
    column = -1;
    subIndex = 0;
    secondPass = false;
    done = 0;
}

} // namespace qel
