/*
 * Builds the quads and texts that lie over the plot: markers, hover and selection lines, the drag
 * band and a box with the picked sample's values. They are appended in that order, so the box
 * comes after everything else. One sample, hovered or selected, feeds the box, and its index is
 * looked up in every trace with the same sampling. The whole result is made anew from the request
 * on each call.
 */
#include "RVL/Graphics/Graph/GraphOverlay.h"

#include "RVL/Graphics/DpiScale.h"
#include "RVL/Graphics/ViewColours.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

constexpr VertexColour kLineTop{255, 255, 255, 108};
constexpr VertexColour kLineBottom{255, 255, 255, 148};
constexpr VertexColour kBand{255, 255, 255, 128};
constexpr VertexColour kBoxFrame = ToVertexColour(kPlotBlue);
constexpr VertexColour kBoxFill = ToVertexColour(kSpectrumDark);

// Margins, gaps and lines are in logical pixels.
float Unit(const OverlayRequest& r)
{
    return DpiScaleOrOne(r.scale);
}

// An index means the same frequency only in traces with equal start and step, so others get no
// square. Walking backwards adds the first trace's square last.
void AddSampleLine(QuadBuffer& quads, const OverlayRequest& r, const PickedSample& s, std::uint8_t squareAlpha)
{
    const PlotFrame& f = r.frame;
    const float u = Unit(r);
    const float X = std::floor(f.PixelX(s.displayX));
    quads.AddQuad({X, f.plot.y}, {u, f.plot.height}, kLineTop, kLineBottom);
    for (auto t = r.traces.rbegin(); t != r.traces.rend(); ++t)
    {
        if (!t->HasSampleLike(s.sampling, s.index))
            continue;
        const auto px = f.ToPixel(s.displayX, t->samples[s.index]);
        VertexColour c = ColourBytes(t->colour);
        c.a = squareAlpha;
        quads.AddQuad({std::floor(px.x) - 3 * u, std::floor(px.y) - 3 * u}, {6 * u, 6 * u}, c);
    }
}

} // namespace

// Both ends arrive as display x and are sorted after conversion, so a drag to the left gives the
// same range: ends at 300 and 120 return {120, 300}.
std::pair<double, double> DragRange(const PlotFrame& frame, float dragStart, float dragEnd)
{
    const double a = frame.FrequencyOf(dragStart), b = frame.FrequencyOf(dragEnd);
    return {std::min(a, b), std::max(a, b)};
}

OverlayBuild BuildOverlay(const OverlayRequest& r, const TextMeasure& measure)
{
    OverlayBuild out;
    const PlotFrame& f = r.frame;
    const float u = Unit(r);

    for (const auto& m : r.markers)
    {
        const auto p = f.ToPixel(f.DisplayX(m.point.x), m.point.y);
        // A marker at 0 Hz has no place on a logarithmic axis.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        out.quads.AddQuad({p.x - 3 * u, p.y - 3 * u}, {6 * u, 6 * u}, ColourBytes(m.colour));
    }
    if (r.hover)
        AddSampleLine(out.quads, r, *r.hover, 128);
    if (r.selection)
        AddSampleLine(out.quads, r, *r.selection, 255);
    if (r.dragging)
    {
        const auto [a, b] = DragRange(f, r.dragStart, r.dragEnd);
        const float xa = f.PixelX(f.DisplayX(a)), xb = f.PixelX(f.DisplayX(b));
        out.quads.AddQuad({xa, f.plot.y}, {xb - xa, f.plot.height}, kBand);
    }

    // The value label follows the hover while peak tracking keeps the
    // selection on the peak, so the user can still read other samples.
    const PickedSample* source = nullptr;
    // Also decides the box's height on screen further down: it follows the mouse for a hovered
    // sample and stays at the sample's own pixel for a selected one.
    bool fromHover = false;
    if (r.selection)
    {
        fromHover = r.hover && r.peakTracking;
        source = fromHover ? &*r.hover : &*r.selection;
    }
    else if (r.hover)
    {
        fromHover = true;
        source = &*r.hover;
    }
    if (source == nullptr)
        return out;

    struct Line
    {
        std::string text;
        Vector<float, 4> colour;
        Vector<float, 2> size;
    };
    std::vector<Line> lines;
    const double frequency = source->sampling.FrequencyAt(source->index);
    lines.push_back({fmt::format("{:.02f} {}", frequency, r.xUnit), {1, 1, 1, 1}, {}});
    if (f.x0 <= frequency && frequency <= f.x1)
        for (const auto& t : r.traces)
            if (t.HasSampleLike(source->sampling, source->index))
                lines.push_back({fmt::format("{:.02f} {}", t.samples[source->index], r.yUnit), t.colour, {}});
    // The frequency line alone isn't worth a box. This happens when the sample lies outside the
    // visible range or no trace shares its sampling; the lines and band added above are still
    // returned.
    if (lines.size() < 2)
        return out;

    float width = 0, height = 0;
    for (auto& line : lines)
    {
        line.size = measure(line.text);
        width = std::max(width, line.size.x);
        height += line.size.y;
    }
    width += 8 * u;
    height += 8 * u;
    const float W = r.size.x, H = r.size.y;
    const auto sourcePixel = f.ToPixel(source->displayX, source->value);
    // The box stands 32 logical pixels right of the sample, or as far to its left when the right
    // side lacks room. With u = 1, W = 800, width = 100 and the sample at 700, 732 exceeds 668, so
    // the box moves to 568 and ends at 668.
    float anchorX = sourcePixel.x + 32 * u;
    if (anchorX >= W - width - 32 * u)
        anchorX -= width + 64 * u;
    const float anchorY = (fromHover ? std::floor(r.mouse.y) : sourcePixel.y) - 32 * u;
    const float left = std::floor(anchorX);
    // The upper limit is applied last, so in a graph too short for both margins the top one holds:
    // H = 100 and height = 60 give 8, raised to 32.
    const float top = std::floor(std::max(32 * u, std::min(H - height - 32 * u, anchorY)));
    // Under the mouse the box and its text turn faint so that the plot behind stays readable.
    const bool mouseOver =
        left <= r.mouse.x && r.mouse.x < left + width && top <= r.mouse.y && r.mouse.y < top + height;

    out.quads.AddQuad({left, top}, {width, height}, VertexColour{kBoxFill.r, kBoxFill.g, kBoxFill.b, std::uint8_t(mouseOver ? 64 : 200)});
    out.quads.AddOutline({left, top, width, height}, u, kBoxFrame);
    out.box = GraphRect{left, top, width, height};
    // Half of the 8 logical pixels added to the height goes above the first line, leaving the
    // other half below the last.
    float y = top + 4 * u;
    for (const auto& line : lines)
    {
        auto colour = line.colour;
        if (mouseOver)
            colour.w = 0.3f;
        out.texts.push_back({line.text, colour, {left + 4 * u, y}, 0});
        y += line.size.y;
    }
    return out;
}

} // namespace qel
