/*
 * Turns a VISA time-out into an absolute steady-clock deadline, and that deadline back into a
 * poll() time-out.
 */
#include "Transport.h"

#include <algorithm>
#include <limits>

namespace qel::visa {

Deadline Deadline::FromMilliseconds(ViUInt32 ms)
{
    if (ms == VI_TMO_INFINITE)
        return {};
    return {Clock::now() + std::chrono::milliseconds(ms), std::chrono::milliseconds(ms)};
}

int Deadline::RemainingForPoll() const
{
    if (!at)
        return -1;
    // Rounding up keeps 0.4 ms left as 1, not 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

} // namespace qel::visa
