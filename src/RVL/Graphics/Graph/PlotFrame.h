#pragma once

#include "RVL/Graphics/Vector.h"
#include "RVL/Graphics/Vertices.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct GraphRect
{
    float x = 0, y = 0, width = 0, height = 0;
};

// The size of a text as the graph's font lays it out; passed in so that
// layout works without a font on the GPU.
using TextMeasure = std::function<Vector<float, 2>(std::string_view)>;

// One string for the graph's text object.
struct TextRun
{
    std::string text;
    Vector<float, 4> colour;
    Vector<float, 2> position;
    float rotation = 0;
};

// Rectangles of the graph's triangle meshes: quad k has the vertices
// top-left, top-right, bottom-right, bottom-left and indices 4k + (0, 1, 2,
// 0, 2, 3).
struct QuadBuffer
{
    std::vector<PlotVertex> vertices;
    std::vector<std::uint32_t> indices;

    void AddQuad(Vector<float, 2> position, Vector<float, 2> size, VertexColour top, VertexColour bottom);
    void AddQuad(Vector<float, 2> position, Vector<float, 2> size, VertexColour colour)
    {
        AddQuad(position, size, colour, colour);
    }
    // A frame of thickness t just outside the rectangle.
    void AddOutline(const GraphRect& rect, float thickness, VertexColour colour);
    std::size_t QuadCount() const { return vertices.size() / 4; }
};

// Colour bytes as vertices store them: 255 x component, truncated.
VertexColour ColourBytes(Vector<float, 4> colour);

// The mapping between frequencies, the display scale and pixels of one
// laid-out graph. In logarithmic mode the display x of a frequency spreads
// its logarithm linearly over the visible range x0..x1.
struct PlotFrame
{
    GraphRect plot;
    float x0 = 0, x1 = 0;
    float y0 = 0, y1 = 0;
    bool logScale = false;

    float LogToDisplay(double log10Frequency) const;
    float DisplayX(double frequency) const;
    double FrequencyOf(double displayX) const;
    Vector<float, 2> ToPixel(double displayX, double value) const;
    float PixelX(double displayX) const { return ToPixel(displayX, y0).x; }
};

} // namespace qel
