#pragma once

#include "RVL/Graphics/Vector.h"

#include <cstdint>
#include <vector>

namespace qel {

// Plain vertex records, copied into vertex buffers exactly as laid out here
// (the default vertex formats describe these layouts).
struct Vertex2D
{
    float x = 0, y = 0;
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    float u = 0, v = 0;

    Vertex2D() = default;
    Vertex2D(Vector<float, 2> position, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
             std::uint8_t alpha, Vector<float, 2> texCoords)
        : x(position.x), y(position.y), r(red), g(green), b(blue), a(alpha), u(texCoords.x), v(texCoords.y)
    {
    }
};
static_assert(sizeof(Vertex2D) == 20);

struct Vertex3D
{
    float x = 0, y = 0, z = 0;
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    float u = 0, v = 0;

    Vertex3D() = default;
    Vertex3D(Vector<float, 3> position, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
             std::uint8_t alpha, Vector<float, 2> texCoords)
        : x(position.x), y(position.y), z(position.z), r(red), g(green), b(blue), a(alpha), u(texCoords.x),
          v(texCoords.y)
    {
    }
};
static_assert(sizeof(Vertex3D) == 24);

// The vertex of the plot entities: position and colour, no texture.
struct PlotVertex
{
    float x = 0, y = 0;
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
static_assert(sizeof(PlotVertex) == 12);

// Colour bytes of vertices built from points.
struct VertexColour
{
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Appends the four corners and the two triangles (0, 1, 2) and (0, 2, 3)
// that share the diagonal from the first corner to the third.
void AppendQuad(std::vector<Vertex2D>& vertices, std::vector<std::uint32_t>& indices, const Vertex2D& v0,
                const Vertex2D& v1, const Vertex2D& v2, const Vertex2D& v3);
void AppendQuad(std::vector<Vertex3D>& vertices, std::vector<std::uint32_t>& indices, const Vertex3D& v0,
                const Vertex3D& v1, const Vertex3D& v2, const Vertex3D& v3);

// One vertex per point, in order, with the colour and texture coordinates 0.
std::vector<Vertex2D> MakeVertices(const std::vector<Vector<float, 2>>& points, VertexColour colour);
std::vector<Vertex3D> MakeVertices(const std::vector<Vector<float, 3>>& points, VertexColour colour);

} // namespace qel
