/*
 * Turns a mouse position into one trace sample by converting pixels to display x, frequency and
 * value, then searching each trace near that frequency. Nothing is kept between calls: the result
 * depends on the traces, the frame and the mouse alone. Beside the plot the search gives way to an
 * end sample, for which FirstPositiveSample supplies the left end on a logarithmic axis.
 */
#include "RVL/Graphics/Graph/GraphHover.h"

#include "RVL/Graphics/DpiScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

std::int64_t FirstPositiveSample(const TraceSampling& s)
{
    if (s.count == 0)
        return -1;
    if (s.start > 0)
        return 0;
    if (s.step <= 0)
        return -1;
    // With start -1 and step 0.25 this gives floor(4) + 1 = 5, since sample 4 lies at 0 and
    // doesn't count. The division may round differently from FrequencyAt, so the two loops settle
    // the index against the frequencies themselves.
    auto i = static_cast<std::int64_t>(std::floor(-double(s.start) / s.step)) + 1;
    while (i > 0 && s.FrequencyAt(i - 1) > 0)
        --i;
    while (static_cast<std::uint64_t>(i) < s.count && s.FrequencyAt(i) <= 0)
        ++i;
    return static_cast<std::uint64_t>(i) < s.count ? i : -1;
}

namespace {

PickedSample Pick(const TraceView& t, std::int64_t index, const PlotFrame& frame)
{
    return {t.id, static_cast<std::int32_t>(index), t.sampling, frame.DisplayX(t.sampling.FrequencyAt(index)),
            t.samples[index]};
}

} // namespace

std::optional<PickedSample> FindHover(const std::vector<TraceView>& traces, const PlotFrame& frame,
                                      Vector<float, 2> mouse, bool dragging, float scale)
{
    const GraphRect& p = frame.plot;
    const float mx = mouse.x, my = mouse.y;
    const float beside = 32 * DpiScaleOrOne(scale);
    if (mx <= p.x - beside || mx >= p.x + p.width + beside || my <= p.y || my >= p.y + p.height)
        return std::nullopt;
    const double m = (double(mx) - p.x) / p.width * (double(frame.x1) - frame.x0) + frame.x0;
    const double f = frame.FrequencyOf(m);
    const double v = (1 - (double(my) - p.y) / p.height) * (double(frame.y1) - frame.y0) + frame.y0;

    std::optional<PickedSample> hover;
    if (mx <= p.x || mx >= p.x + p.width)
    {
        // Each trace overwrites the one before, so the last trace with a usable end sample wins.
        const bool left = mx <= p.x;
        for (const auto& t : traces)
        {
            if (t.sampling.count == 0)
                continue;
            std::int64_t index = left ? 0 : static_cast<std::int64_t>(t.sampling.count - 1);
            if (frame.logScale && left)
                index = FirstPositiveSample(t.sampling);
            if (index >= 0)
                hover = Pick(t, index, frame);
        }
        return hover;
    }

    double best = std::numeric_limits<double>::infinity();
    for (const auto& t : traces)
    {
        if (t.sampling.count == 0)
            continue;
        const std::int64_t i = t.sampling.IndexOf(f);
        if (frame.logScale)
        {
            if (t.sampling.FrequencyAt(i) <= 0)
                continue;
            // Display x against display x: both in the plot's own scale.
            const double dx = frame.DisplayX(t.sampling.FrequencyAt(i)) - m;
            const double dv = double(t.samples[i]) - v;
            const double d = dx * dx + dv * dv;
            // The strict comparison keeps the earlier trace on a tie, and a NaN value never wins
            // because its distance compares false.
            if (d < best)
            {
                best = d;
                hover = Pick(t, i, frame);
            }
        }
        else if (dragging)
            hover = Pick(t, i, frame);
        else
        {
            const std::int64_t last = static_cast<std::int64_t>(t.sampling.count - 1);
            // A steep peak can pass closer to the mouse than the sample at its own frequency, so
            // neighbours compete too. The window is cut at the ends: i = 3 of 100 samples searches
            // 0 to 18.
            for (std::int64_t j = std::max<std::int64_t>(i - 15, 0); j <= std::min(i + 15, last); ++j)
            {
                const auto px = frame.ToPixel(t.sampling.FrequencyAt(j), t.samples[j]);
                const double dx = double(px.x) - mx, dy = double(px.y) - my;
                const double d = dx * dx + dy * dy;
                if (d < best)
                {
                    best = d;
                    hover = Pick(t, j, frame);
                }
            }
        }
    }
    return hover;
}

} // namespace qel
