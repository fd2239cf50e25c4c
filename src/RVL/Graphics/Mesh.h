#pragma once

#include <cstdint>
#include <memory>

namespace qel {

class ImageTexture;
class VertexFormat;

enum class PrimitiveType : std::int32_t
{
    Triangles = 0,
    TriangleStrip = 1,
    TriangleFan = 2,
    Lines = 3,
    LineStrip = 4,
};

// Geometry on the GPU: a vertex array with a vertex buffer, an optional
// index buffer (32-bit indices), the layout of the vertices, the texture it
// is drawn with and the range to draw. Drawn indexed exactly when it has an
// index buffer. Attribute pointers are not kept here: they are set for the
// shader in use at every draw.
class Mesh
{
public:
    // Throws std::runtime_error when the format's size was never set.
    Mesh(std::shared_ptr<VertexFormat> format, std::uint32_t vertexCount, std::uint32_t indexCount,
         PrimitiveType primitive);
    // The default 3-D format, no indices, triangles.
    explicit Mesh(std::uint32_t vertexCount);
    // The default 3-D format, triangles.
    Mesh(std::uint32_t vertexCount, std::uint32_t indexCount);
    Mesh(std::shared_ptr<VertexFormat> format, std::uint32_t vertexCount, PrimitiveType primitive);
    ~Mesh();

    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    void Bind() const;
    // The byte range must lie within the buffer; the index variant needs an
    // index buffer.
    void UpdateVertices(std::uint64_t offset, const void* data, std::uint64_t bytes);
    void UpdateIndices(std::uint64_t offset, const void* data, std::uint64_t bytes);
    // Grows the index buffer when count exceeds its capacity (never shrinks
    // it); a mesh without indices becomes indexed. Reset draws all count.
    void SetIndices(const std::uint32_t* indices, std::uint64_t count, bool resetDrawRange);
    void SetDrawRange(std::uint32_t first, std::uint32_t count);
    // New storage for vertexCount vertices: the old contents are lost, the
    // draw range and the indices stay. Throws like the constructor.
    void Resize(std::uint32_t vertexCount);

    void SetTexture(std::shared_ptr<ImageTexture> texture);
    const std::shared_ptr<ImageTexture>& GetTexture() const { return m_texture; }
    const std::shared_ptr<VertexFormat>& GetFormat() const { return m_format; }
    PrimitiveType GetPrimitive() const { return m_primitive; }
    std::uint32_t GetVertexCapacity() const { return m_vertexCapacity; }
    std::uint32_t GetIndexCapacity() const { return m_indexCapacity; }
    std::uint32_t GetDrawFirst() const { return m_drawFirst; }
    std::uint32_t GetDrawCount() const { return m_drawCount; }
    std::uint32_t GetVertexArray() const { return m_vertexArray; }
    std::uint32_t GetVertexBuffer() const { return m_vertexBuffer; }
    std::uint32_t GetIndexBuffer() const { return m_indexBuffer; }

private:
    // Bytes the vertex buffer needs for n vertices; throws when the format
    // has no size.
    std::uint64_t VertexBytes(std::uint32_t vertexCount) const;

    std::uint32_t m_vertexArray = 0;
    std::uint32_t m_vertexBuffer = 0;
    std::uint32_t m_indexBuffer = 0;
    std::shared_ptr<VertexFormat> m_format;
    std::shared_ptr<ImageTexture> m_texture;
    std::uint32_t m_vertexCapacity = 0;
    std::uint32_t m_indexCapacity = 0;
    std::uint32_t m_drawFirst = 0;
    std::uint32_t m_drawCount = 0;
    PrimitiveType m_primitive = PrimitiveType::Triangles;
};

} // namespace qel
