/*
 * Builds vertex and index lists for 2D and 3D drawing. Both quad overloads forward to one
 * template, so the two vertex types share the same winding, and the point converters give every
 * vertex of a list one colour.
 */
#include "RVL/Graphics/Vertices.h"

namespace qel {

namespace {

template <class V>
void AppendQuadTo(std::vector<V>& vertices, std::vector<std::uint32_t>& indices, const V& v0, const V& v1,
                  const V& v2, const V& v3)
{
    // Taken before the corners go in, so the indices are offset by what the list already holds:
    // with 4 vertices present, the quad adds 4, 5, 6, 4, 6, 7.
    const auto b = static_cast<std::uint32_t>(vertices.size());
    // The braced list copies the corners before the vector grows, so they may refer to its own
    // elements.
    vertices.insert(vertices.end(), {v0, v1, v2, v3});
    indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}

} // namespace

void AppendQuad(std::vector<Vertex2D>& vertices, std::vector<std::uint32_t>& indices, const Vertex2D& v0,
                const Vertex2D& v1, const Vertex2D& v2, const Vertex2D& v3)
{
    AppendQuadTo(vertices, indices, v0, v1, v2, v3);
}

void AppendQuad(std::vector<Vertex3D>& vertices, std::vector<std::uint32_t>& indices, const Vertex3D& v0,
                const Vertex3D& v1, const Vertex3D& v2, const Vertex3D& v3)
{
    AppendQuadTo(vertices, indices, v0, v1, v2, v3);
}

std::vector<Vertex2D> MakeVertices(const std::vector<Vector<float, 2>>& points, VertexColour colour)
{
    std::vector<Vertex2D> vertices;
    vertices.reserve(points.size());
    for (const auto& p : points)
        vertices.emplace_back(p, colour.r, colour.g, colour.b, colour.a, Vector<float, 2>{});
    return vertices;
}

std::vector<Vertex3D> MakeVertices(const std::vector<Vector<float, 3>>& points, VertexColour colour)
{
    std::vector<Vertex3D> vertices;
    vertices.reserve(points.size());
    for (const auto& p : points)
        vertices.emplace_back(p, colour.r, colour.g, colour.b, colour.a, Vector<float, 2>{});
    return vertices;
}

} // namespace qel
