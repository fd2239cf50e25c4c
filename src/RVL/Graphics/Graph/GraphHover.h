#pragma once

#include "RVL/Graphics/Graph/PlotFrame.h"
#include "RVL/Graphics/Graph/TraceSampling.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// A trace as the pure searches see it; the samples stay with the graph.
struct TraceView
{
    std::int32_t id = 0;
    const float* samples = nullptr;
    TraceSampling sampling;
    Vector<float, 4> colour;

    // Whether sample `index` exists in a trace sampled like `other`.
    bool HasSampleLike(const TraceSampling& other, std::int64_t index) const
    {
        return sampling.start == other.start && sampling.step == other.step && index >= 0 &&
               static_cast<std::uint64_t>(index) < sampling.count;
    }
};

// The first sample a logarithmic axis can show: the first one above 0 Hz;
// -1 when there is none.
std::int64_t FirstPositiveSample(const TraceSampling& sampling);

// The sample under the mouse (entity pixels): nearest on screen among the
// 31 samples around the mouse's frequency in linear mode, nearest in display
// x and value in logarithmic mode; the first or last sample while the mouse
// strays up to 32 logical pixels (`scale` pixels each) beside the plot.
// Traces come in ascending id order and only those with data.
std::optional<PickedSample> FindHover(const std::vector<TraceView>& traces, const PlotFrame& frame,
                                      Vector<float, 2> mouse, bool dragging, float scale);

} // namespace qel
