/*
 * Describes the engine's vertex structs as named attributes, so that buffers of them can be bound
 * to shaders. Each getter builds its format on the first call and then hands out the same object.
 * Offsets and stride come from the structs themselves and follow a change of their layout, but
 * type and component count are written by hand and must be kept in step.
 */
#include "RVL/Graphics/VertexFormat.h"

#include "RVL/Graphics/Vertices.h"

#include <cstddef>

namespace qel {

void VertexFormat::AddAttribute(std::string_view name, std::uint64_t offset, AttributeType type,
                                std::int32_t components)
{
    m_attributes.push_back(VertexAttribute{std::string(name), type, components, offset});
}

std::shared_ptr<VertexFormat> GetDefault2DVertexFormat()
{
    static const auto format = [] {
        auto f = std::make_shared<VertexFormat>();
        f->AddAttribute("VertexPosition", offsetof(Vertex2D, x), AttributeType::Float, 2);
        // Four bytes read from r onwards, so the colour's bytes must lie together in the struct.
        // Normalised, 255 reaches the shader as 1.0.
        f->AddAttribute("VertexColor", offsetof(Vertex2D, r), AttributeType::NormalizedByte, 4);
        f->AddAttribute("VertexTexCoords", offsetof(Vertex2D, u), AttributeType::Float, 2);
        f->SetSize(sizeof(Vertex2D));
        return f;
    }();
    return format;
}

std::shared_ptr<VertexFormat> GetDefault3DVertexFormat()
{
    static const auto format = [] {
        auto f = std::make_shared<VertexFormat>();
        f->AddAttribute("VertexPosition", offsetof(Vertex3D, x), AttributeType::Float, 3);
        f->AddAttribute("VertexColor", offsetof(Vertex3D, r), AttributeType::NormalizedByte, 4);
        f->AddAttribute("VertexTexCoords", offsetof(Vertex3D, u), AttributeType::Float, 2);
        f->SetSize(sizeof(Vertex3D));
        return f;
    }();
    return format;
}

std::shared_ptr<VertexFormat> GetPlotVertexFormat()
{
    // Plot vertices carry no texture coordinates, so this format has just two attributes.
    static const auto format = [] {
        auto f = std::make_shared<VertexFormat>();
        f->AddAttribute("VertexPosition", offsetof(PlotVertex, x), AttributeType::Float, 2);
        f->AddAttribute("VertexColor", offsetof(PlotVertex, r), AttributeType::NormalizedByte, 4);
        f->SetSize(sizeof(PlotVertex));
        return f;
    }();
    return format;
}

} // namespace qel
