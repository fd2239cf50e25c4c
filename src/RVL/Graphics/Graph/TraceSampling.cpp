#include "RVL/Graphics/Graph/TraceSampling.h"

#include <algorithm>
#include <cmath>

namespace qel {

std::int64_t TraceSampling::IndexOf(double x) const
{
    if (step == 0 || count == 0)
        return 0;
    const double first = start;
    const double last = FrequencyAt(static_cast<std::int64_t>(count - 1));
    x = std::clamp(x, std::min(first, last), std::max(first, last));
    const double index = std::round((x - first) / double(step));
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(index), 0, static_cast<std::int64_t>(count - 1));
}

} // namespace qel
