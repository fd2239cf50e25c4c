#pragma once

#include "RVL/Graphics/Graph/GraphHover.h"

#include <optional>
#include <string>
#include <vector>

namespace qel {

struct GraphMarker
{
    std::string label;
    Vector<float, 2> point; // (MHz, value)
    Vector<float, 4> colour;
};

struct OverlayRequest
{
    Vector<float, 2> size;
    PlotFrame frame;
    // Ascending id order, traces with data only.
    std::vector<TraceView> traces;
    std::vector<GraphMarker> markers;
    std::optional<PickedSample> hover;
    std::optional<PickedSample> selection;
    bool dragging = false;
    float dragStart = 0, dragEnd = 0; // display scale
    bool peakTracking = false;
    Vector<float, 2> mouse;
    std::string xUnit, yUnit;
    // Pixels per logical pixel: margins, squares and lines are that many
    // pixels each.
    float scale = 1;
};

struct OverlayBuild
{
    QuadBuffer quads;
    std::vector<TextRun> texts;
    // The value label's box, when one was built.
    std::optional<GraphRect> box;
};

// The drag's two ends as frequencies, the smaller first.
std::pair<double, double> DragRange(const PlotFrame& frame, float dragStart, float dragEnd);

// Markers, hover and selection lines with their sample squares, the drag
// band and the value label box with its lines.
OverlayBuild BuildOverlay(const OverlayRequest& request, const TextMeasure& measure);

} // namespace qel
