#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"

#include "RVL/Device/Scanner/ScanGridMath.h"

namespace qel {

static const TypeRegistrar<LinkoraV1State> registerLinkoraV1State;

std::unique_ptr<ISerializable> LinkoraV1State::Clone() const
{
    return std::make_unique<LinkoraV1State>(*this);
}

bool LinkoraV1State::GetProgress(float& progress) const
{
    return FractionDone(done, total, progress);
}

void LinkoraV1State::Reset()
{
    column = -1;
    row = 0;
    secondPass = false;
    done = 0;
}

} // namespace qel
