/*
 * Owns the OpenGL buffers of a piece of geometry and keeps the range to draw beside them. The
 * constructors reserve storage without contents, and the update methods fill it later. Each method
 * that touches a buffer calls Bind first, because the GL calls act on whatever is bound; the
 * mesh's vertex array therefore stays bound afterwards.
 */
#include "RVL/Graphics/Mesh.h"

#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/VertexFormat.h"

#include <stdexcept>

namespace qel {

namespace {

GLintptr Offset(std::uint64_t offset)
{
    return static_cast<GLintptr>(offset);
}

GLsizeiptr Bytes(std::uint64_t bytes)
{
    return static_cast<GLsizeiptr>(bytes);
}

} // namespace

// The other constructors delegate here. The draw range starts as the full capacity, counted in
// indices if there are any and in vertices otherwise.
Mesh::Mesh(std::shared_ptr<VertexFormat> format, std::uint32_t vertexCount, std::uint32_t indexCount,
           PrimitiveType primitive)
    : m_format(std::move(format)), m_texture(Graphics::GetWhiteTexture()), m_vertexCapacity(vertexCount),
      m_indexCapacity(indexCount), m_drawCount(indexCount != 0 ? indexCount : vertexCount), m_primitive(primitive)
{
    // Computed before any GL name exists, so a format without a size throws and leaves nothing to
    // clean up.
    const std::uint64_t bytes = VertexBytes(vertexCount);

    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    glGenBuffers(1, &m_vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    if (vertexCount > 0)
        glBufferData(GL_ARRAY_BUFFER, Bytes(bytes), nullptr, GL_DYNAMIC_DRAW);
    if (indexCount > 0)
    {
        // Bound while the vertex array is: the array records it.
        glGenBuffers(1, &m_indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        // Widened before multiplying: 2^30 indices x 4 would wrap to 0 in 32 bits.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, Bytes(std::uint64_t{indexCount} * 4), nullptr, GL_DYNAMIC_DRAW);
    }
}

Mesh::Mesh(std::uint32_t vertexCount) : Mesh(GetDefault3DVertexFormat(), vertexCount, 0, PrimitiveType::Triangles)
{
}

Mesh::Mesh(std::uint32_t vertexCount, std::uint32_t indexCount)
    : Mesh(GetDefault3DVertexFormat(), vertexCount, indexCount, PrimitiveType::Triangles)
{
}

Mesh::Mesh(std::shared_ptr<VertexFormat> format, std::uint32_t vertexCount, PrimitiveType primitive)
    : Mesh(std::move(format), vertexCount, 0, primitive)
{
}

// Deleting bound objects resets their bindings, so no vertex array is bound afterwards. The
// context must still be current.
Mesh::~Mesh()
{
    if (m_vertexArray == 0)
        return;
    Bind();
    if (m_indexBuffer != 0)
        glDeleteBuffers(1, &m_indexBuffer);
    glDeleteBuffers(1, &m_vertexBuffer);
    glDeleteVertexArrays(1, &m_vertexArray);
}

std::uint64_t Mesh::VertexBytes(std::uint32_t vertexCount) const
{
    if (!m_format || m_format->GetSize() == 0)
        throw std::runtime_error("You must call SetSize() on a VertexFormat before applying it to a mesh.");
    // An interleaved format's size is that of one vertex: 36 bytes x 100 vertices gives 3600.
    // Otherwise the size already covers the whole buffer and the count is ignored.
    return m_format->IsInterleaved() ? m_format->GetSize() * vertexCount : m_format->GetSize();
}

void Mesh::Bind() const
{
    glBindVertexArray(m_vertexArray);
    // The vertex array does not record this binding, so it has to be made separately.
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    if (m_indexBuffer != 0)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
}

void Mesh::UpdateVertices(std::uint64_t offset, const void* data, std::uint64_t bytes)
{
    Bind();
    glBufferSubData(GL_ARRAY_BUFFER, Offset(offset), Bytes(bytes), data);
}

// The offset is in bytes: index 6 starts at 24.
void Mesh::UpdateIndices(std::uint64_t offset, const void* data, std::uint64_t bytes)
{
    Bind();
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, Offset(offset), Bytes(bytes), data);
}

// With a capacity of 6, passing 9 indices makes a new 36-byte buffer; passing 3 afterwards
// overwrites its first 12 bytes and the capacity stays 9.
void Mesh::SetIndices(const std::uint32_t* indices, std::uint64_t count, bool resetDrawRange)
{
    Bind();
    if (count > m_indexCapacity)
    {
        m_indexCapacity = static_cast<std::uint32_t>(count);
        if (m_indexBuffer != 0)
            glDeleteBuffers(1, &m_indexBuffer);
        // The buffer's name may change here, so a value taken from GetIndexBuffer earlier must not
        // be kept.
        glGenBuffers(1, &m_indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, Bytes(count * 4), indices, GL_DYNAMIC_DRAW);
    }
    else if (count > 0)
    {
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, Bytes(count * 4), indices);
    }
    if (resetDrawRange)
        SetDrawRange(0, static_cast<std::uint32_t>(count));
}

// Nothing is compared with the capacities; the caller keeps the range inside the buffers.
void Mesh::SetDrawRange(std::uint32_t first, std::uint32_t count)
{
    m_drawFirst = first;
    m_drawCount = count;
}

// The buffer keeps its name. After shrinking, the caller must also set a draw range that fits.
void Mesh::Resize(std::uint32_t vertexCount)
{
    Bind();
    m_vertexCapacity = vertexCount;
    glBufferData(GL_ARRAY_BUFFER, Bytes(VertexBytes(vertexCount)), nullptr, GL_DYNAMIC_DRAW);
}

void Mesh::SetTexture(std::shared_ptr<ImageTexture> texture)
{
    m_texture = std::move(texture);
}

} // namespace qel
