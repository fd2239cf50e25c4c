/*
 * Turns strings into coloured, textured quads held in memory, then copies them to a mesh.
 * AddString and AddStringAt append to the vertex and index lists and mark them dirty; UpdateMesh
 * must follow before the mesh shows them. The previous glyph is carried between calls so that a
 * line can continue where the last string ended.
 */
#include "RVL/Graphics/Text.h"

#include "RVL/Base/Error.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/GraphicsInternal.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/VertexFormat.h"

#include <cmath>

namespace qel {

Text::Text(std::shared_ptr<Font> font) : m_font(std::move(font))
{
    // Other methods dereference m_font unchecked, relying on this test and on SetFont ignoring an
    // empty font.
    if (!m_font)
        throw Error("a text needs a font");
    m_layoutSize = m_font->GetPixelSize();
}

Text::~Text() = default;

void Text::AddString(std::string_view text, Vector<float, 4> colour, Vector<float, 2> position, float rotation,
                     Vector<float, 2> scale)
{
    m_previousGlyph = -1;
    AddStringAt(text, {0.0f, 0.0f}, colour, position, rotation, scale);
}

Vector<float, 2> Text::AddStringAt(std::string_view text, Vector<float, 2> offset, Vector<float, 4> colour,
                                   Vector<float, 2> position, float rotation, Vector<float, 2> scale)
{
    if (text.empty())
        return offset;
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    const float size = m_layoutSize;
    const float baseY = position.y + offset.y;
    // The pen starts on the baseline, one line height below the position, measured along the
    // rotated vertical.
    float penX = position.x + offset.x - size * s;
    float penY = baseY + size * c;
    int line = 1;
    const auto bytes = Graphics::detail::ToBytes(colour);
    const Font& font = *m_font;

    m_vertices.reserve(m_vertices.size() + text.size() * 4);
    m_indices.reserve(m_indices.size() + text.size() * 6);
    for (const char ch : text)
    {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '\n')
        {
            ++line;
            m_previousGlyph = -1;
            // offset.x is dropped after the first line. With size 20 at rotation 0, the baselines
            // lie 20, 40 and 60 below baseY.
            penX = position.x - static_cast<float>(line) * size * s;
            penY = baseY + static_cast<float>(line) * size * c;
            continue;
        }
        // The advance is added before the next glyph rather than after its own, so the returned
        // pen stands at the last glyph's start.
        if (m_previousGlyph >= 0)
        {
            const float a = font.GlyphAt(static_cast<std::uint32_t>(m_previousGlyph)).advance;
            penX += a * c;
            penY += a * s;
        }
        const GlyphInfo& g = font.GlyphOf(byte);
        const float w = scale.x * g.quadWidth;
        const float h = scale.y * g.quadHeight;
        const Vector<float, 2> c0{penX + g.bearing * c + g.top * s, penY + g.bearing * s - g.top * c};
        const Vector<float, 2> c1{c0.x + w * c, c0.y + w * s};
        const Vector<float, 2> c2{c1.x - h * s, c1.y + h * c};
        const Vector<float, 2> c3{c0.x - h * s, c0.y + h * c};
        const auto vertex = [&](Vector<float, 2> p, float u, float v) {
            return Vertex3D({p.x, p.y, 0.0f}, bytes.x, bytes.y, bytes.z, bytes.w, {u, v});
        };
        const auto n = static_cast<std::uint32_t>(m_vertices.size());
        m_vertices.push_back(vertex(c0, g.textureLeft, g.textureTop));
        m_vertices.push_back(vertex(c1, g.textureRight, g.textureTop));
        m_vertices.push_back(vertex(c2, g.textureRight, g.textureBottom));
        m_vertices.push_back(vertex(c3, g.textureLeft, g.textureBottom));
        m_indices.insert(m_indices.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
        m_previousGlyph = static_cast<std::int32_t>(font.GlyphIndexOf(byte));
    }
    m_dirty = true;
    // At rotation 0 this undoes the starting shift: after one newline at size 20 the offset's y is
    // 20.
    return {penX - position.x, penY - position.y - size};
}

void Text::Clear()
{
    m_vertices.clear();
    m_indices.clear();
    m_previousGlyph = -1;
    // Nothing is left to upload, so the empty draw range, not UpdateMesh, hides the old glyphs.
    m_dirty = false;
    if (m_mesh)
        m_mesh->SetDrawRange(0, 0);
}

void Text::UpdateMesh(bool force)
{
    if (!m_dirty && !force)
        return;
    m_dirty = false;
    if (!m_mesh)
        m_mesh = std::make_shared<Mesh>(GetDefault3DVertexFormat(), 0, 0, PrimitiveType::Triangles);
    // Set at every fill: a text whose font was replaced draws from the new
    // atlas.
    m_mesh->SetTexture(m_font->GetAtlas());
    m_mesh->Resize(static_cast<std::uint32_t>(m_vertices.size()));
    // A string of newlines alone marks the layout dirty but adds no vertices.
    if (!m_vertices.empty())
        m_mesh->UpdateVertices(0, m_vertices.data(), m_vertices.size() * sizeof(Vertex3D));
    m_mesh->SetIndices(m_indices.data(), m_indices.size(), true);
}

void Text::SetFontSize(float size)
{
    m_layoutSize = size <= 0.0f ? m_font->GetPixelSize() : size;
}

void Text::SetFont(std::shared_ptr<Font> font)
{
    // The layout size is kept; SetFontSize(0) takes the new font's own.
    if (font)
        m_font = std::move(font);
}

} // namespace qel
