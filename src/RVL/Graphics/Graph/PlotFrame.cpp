/*
 * Turns colours, frequencies and values into the bytes, vertices and pixels that a graph is drawn
 * from. A frequency goes to display x and from there to a pixel, and FrequencyOf undoes the first
 * step. Quads are appended to one vertex and index list, and an outline is four of them. The
 * visible ranges must not be empty, because the mappings divide by them.
 */
#include "RVL/Graphics/Graph/PlotFrame.h"

#include <cmath>

namespace qel {

namespace {

std::uint8_t Byte(float c)
{
    const float v = 255.0f * c;
    // Written as a negation so that NaN also gives 0; casting it to an integer would be undefined.
    if (!(v > 0))
        return 0;
    return v >= 255 ? 255 : static_cast<std::uint8_t>(v);
}

} // namespace

VertexColour ColourBytes(Vector<float, 4> colour)
{
    return {Byte(colour.x), Byte(colour.y), Byte(colour.z), Byte(colour.w)};
}

void QuadBuffer::AddQuad(Vector<float, 2> position, Vector<float, 2> size, VertexColour top, VertexColour bottom)
{
    // Taken before the vertices go in: a second quad gets base 4 and the indices 4, 5, 6, 4, 6, 7.
    const auto base = static_cast<std::uint32_t>(vertices.size());
    const float l = position.x, t = position.y, r = position.x + size.x, b = position.y + size.y;
    vertices.push_back({l, t, top.r, top.g, top.b, top.a});
    vertices.push_back({r, t, top.r, top.g, top.b, top.a});
    vertices.push_back({r, b, bottom.r, bottom.g, bottom.b, bottom.a});
    vertices.push_back({l, b, bottom.r, bottom.g, bottom.b, bottom.a});
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
        indices.push_back(base + i);
}

void QuadBuffer::AddOutline(const GraphRect& rect, float thickness, VertexColour colour)
{
    const float d = std::ceil(thickness / 2);
    const float left = rect.x - d, top = rect.y - d;
    const float width = rect.width + 2 * d, height = rect.height + 2 * d;
    AddQuad({left, top}, {width, thickness}, colour);
    AddQuad({left, top + height - thickness}, {width, thickness}, colour);
    // The sides stop short of the top and bottom strips, so a translucent colour is not blended
    // twice in the corners.
    AddQuad({left, top + thickness}, {thickness, height - 2 * thickness}, colour);
    AddQuad({left + width - thickness, top + thickness}, {thickness, height - 2 * thickness}, colour);
}

float PlotFrame::LogToDisplay(double log10Frequency) const
{
    // Both ends must be above zero. From 10 to 1000, a logarithm of 2 gives 10 + 1/2 x 990 = 505.
    const double l0 = std::log10(double(x0)), l1 = std::log10(double(x1));
    return static_cast<float>(x0 + (log10Frequency - l0) / (l1 - l0) * (double(x1) - x0));
}

float PlotFrame::DisplayX(double frequency) const
{
    return logScale ? LogToDisplay(std::log10(frequency)) : static_cast<float>(frequency);
}

double PlotFrame::FrequencyOf(double displayX) const
{
    if (!logScale)
        return displayX;
    const double l0 = std::log10(double(x0)), l1 = std::log10(double(x1));
    return std::pow(10.0, (displayX - x0) / (double(x1) - x0) * (l1 - l0) + l0);
}

Vector<float, 2> PlotFrame::ToPixel(double displayX, double value) const
{
    return {static_cast<float>((displayX - x0) / (double(x1) - x0) * plot.width + plot.x),
            static_cast<float>((1 - (value - y0) / (double(y1) - y0)) * plot.height + plot.y)};
}

} // namespace qel
