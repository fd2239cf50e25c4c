#include "RVL/Device/Analyzer/Harogic/HarogicSweep.h"

#include <algorithm>

namespace qel {

std::int32_t HarogicSweepTimeoutMs(double sweepTimeSeconds)
{
    const double wait = 1000.0 + 2000.0 * sweepTimeSeconds;
    // Clamped before the conversion: a huge or NaN sweep time must not
    // overflow the integer.
    if (!(wait > 1000.0))
        return 1000;
    return static_cast<std::int32_t>(std::min(wait, 5000.0));
}

std::vector<DecibelMilliwatts> HarogicResample(std::span<const double> frequencies,
                                               std::span<const float> amplitudes, double start, double stop,
                                               std::int32_t points)
{
    const std::size_t n = points > 0 ? static_cast<std::size_t>(points) : 1001;
    const std::size_t count = std::min(frequencies.size(), amplitudes.size());
    std::vector<DecibelMilliwatts> out(n, 0.0f);
    if (count == 0)
        return out;
    std::size_t j = 0;
    for (std::size_t k = 0; k < n; ++k)
    {
        const double target =
            n == 1 ? start : start + (stop - start) * (static_cast<double>(k) / static_cast<double>(n - 1));
        while (j + 1 < count && target > frequencies[j + 1])
            ++j;
        if (j + 1 >= count)
            out[k] = amplitudes[count - 1];
        else if (frequencies[0] >= target)
            out[k] = amplitudes[0];
        else
        {
            const double span = frequencies[j + 1] - frequencies[j];
            const double t = span > 0.0 ? (target - frequencies[j]) / span : 0.0;
            out[k] = amplitudes[j] + (amplitudes[j + 1] - amplitudes[j]) * static_cast<float>(t);
        }
    }
    return out;
}

} // namespace qel
