#include "RVL/Graphics/Graph/TraceSampling.h"

#include <algorithm>
#include <cmath>

namespace qel {

std::int64_t TraceSampling::IndexOf(double x) const
{
    // NaN arrives from a scale that cannot place the mouse (a logarithmic
    // axis from 0 Hz before its first layout) and has no nearest sample.
    if (step == 0 || count == 0 || std::isnan(x))
        return 0;
    const double first = start;
    const double last = FrequencyAt(static_cast<std::int64_t>(count - 1));
    x = std::clamp(x, std::min(first, last), std::max(first, last));
    const double index = std::round((x - first) / double(step));
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(index), 0, static_cast<std::int64_t>(count - 1));
}

} // namespace qel
