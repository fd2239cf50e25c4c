#pragma once

#include <cstdint>

namespace qel {

// Where the samples of a trace lie: sample i at start + i x step (MHz).
struct TraceSampling
{
    float start = 0;
    float step = 0;
    std::uint64_t count = 0;

    // The nearest sample to x, with x held to the sampled range; 0 for a
    // zero step or no samples.
    std::int64_t IndexOf(double x) const;
    // Worked in double: a float sum loses small steps at high frequencies.
    double FrequencyAt(std::int64_t index) const { return double(start) + double(index) * double(step); }
};

// A hovered or selected sample, copied when it is picked.
struct PickedSample
{
    std::int32_t traceId = 0;
    std::int32_t index = 0;
    TraceSampling sampling;
    float displayX = 0;
    float value = 0;
};

} // namespace qel
