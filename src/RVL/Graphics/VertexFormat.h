#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Any value other than these two is read as unsigned bytes, not normalised.
enum class AttributeType : std::int32_t
{
    Float = 0,
    NormalizedByte = 1,
};

struct VertexAttribute
{
    std::string name;
    AttributeType type = AttributeType::Float;
    std::int32_t components = 0;
    // Interleaved: offset within a vertex; planar: start of the block.
    std::uint64_t offset = 0;
};

// Names the attributes of a vertex buffer so that they bind to any shader by
// name. Interleaved (the default): size is the stride of one vertex. Planar:
// each attribute is a tightly packed block and size is the whole buffer.
class VertexFormat
{
public:
    VertexFormat() = default;

    void AddAttribute(std::string_view name, std::uint64_t offset, AttributeType type, std::int32_t components);
    void SetSize(std::uint64_t size) { m_size = size; }
    std::uint64_t GetSize() const { return m_size; }
    void SetInterleaved(bool interleaved) { m_interleaved = interleaved; }
    bool IsInterleaved() const { return m_interleaved; }
    const std::vector<VertexAttribute>& GetAttributes() const { return m_attributes; }

private:
    std::vector<VertexAttribute> m_attributes;
    std::uint64_t m_size = 0;
    bool m_interleaved = true;
};

// The layouts of Vertex2D and Vertex3D; one shared object each for the life
// of the process, which callers must not change.
std::shared_ptr<VertexFormat> GetDefault2DVertexFormat();
std::shared_ptr<VertexFormat> GetDefault3DVertexFormat();
// The layout of PlotVertex, shared the same way.
std::shared_ptr<VertexFormat> GetPlotVertexFormat();

} // namespace qel
