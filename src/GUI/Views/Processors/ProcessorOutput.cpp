#include "GUI/Views/Processors/ProcessorOutput.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

float LowestValue(const std::vector<float>& values)
{
    float lowest = std::numeric_limits<float>::infinity();
    for (float v : values)
        if (!std::isnan(v) && v < lowest)
            lowest = v;
    return lowest;
}

bool Compensate(const std::vector<float>& values, const std::vector<float>& compensation, std::int32_t mode,
                float threshold, std::vector<float>& out)
{
    if (mode < CompensationOff || mode > CompensationOn)
        return false;
    out = values;
    if (mode == CompensationOff || compensation.empty())
        return true;
    const std::size_t n = std::min(out.size(), compensation.size());
    for (std::size_t i = 0; i < n; ++i)
        if (mode == CompensationOn || out[i] >= threshold)
            out[i] += compensation[i];
    return true;
}

void ApplyResultUnit(std::vector<float>& values, std::uint8_t unit)
{
    if (unit != 1)
        return;
    for (float& v : values)
        v += DbuvOffset;
}

} // namespace qel
