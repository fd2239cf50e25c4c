#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

namespace qel {

// One vertex position in millimetres. x is as in the file; y is negated so
// that the board's top comes out at the smallest y, as on screen.
struct GerberPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// Triangles of one Gerber layer, owned by the caller of ParseGerber.
// positions and coverage always have the same length and every index is
// smaller than it. Coverage is 255 where the layer draws and 0 for a hole,
// a disc that lies on top of (and comes after) the disc it pierces, so a
// renderer that draws in order and lets 0 clear what lies below shows it.
struct GerberMesh
{
    std::vector<GerberPoint> positions;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint8_t> coverage;
};

// A run of whole drawings out of a layer's mesh, in drawing order. Its
// indices count from its own first vertex, which is vertex firstVertex of
// the whole layer: the whole mesh is the chunks one after another, each
// index raised by its chunk's firstVertex. The spans are valid only while
// the chunk is being handed over.
struct GerberMeshChunk
{
    std::span<const GerberPoint> positions;
    std::span<const std::uint32_t> indices;
    std::span<const std::uint8_t> coverage;
    std::uint64_t firstVertex = 0;
};

using GerberMeshSink = std::function<void(const GerberMeshChunk&)>;

// The smallest box around the points it has been shown; coordinates that
// are not numbers are passed over. Empty until a point is added.
struct GerberBounds
{
    GerberPoint minimum{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    GerberPoint maximum{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    bool empty = true;

    void Add(std::span<const GerberPoint> points)
    {
        for (const GerberPoint& point : points)
        {
            minimum.x = point.x < minimum.x ? point.x : minimum.x;
            maximum.x = maximum.x < point.x ? point.x : maximum.x;
            minimum.y = point.y < minimum.y ? point.y : minimum.y;
            maximum.y = maximum.y < point.y ? point.y : maximum.y;
        }
        empty = empty && points.empty();
    }
};

} // namespace qel
