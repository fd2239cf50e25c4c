#pragma once

#include "RVL/Graphics/Vector.h"
#include "RVL/Graphics/Vertices.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qel {

class Font;
class Mesh;

// Strings laid out as glyph quads of one font and kept in one mesh, so that
// a whole block of labels is one draw call. Placement, rotation and colour
// go into the vertices; the scale stretches quads only, never advances or
// line heights. No kerning, so widths agree with Font::MeasureText.
class Text
{
public:
    // Throws Error when the font is empty: there is nothing to lay out with.
    explicit Text(std::shared_ptr<Font> font);
    ~Text();

    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // A fresh run: nothing continues from earlier strings.
    void AddString(std::string_view text, Vector<float, 4> colour, Vector<float, 2> position, float rotation,
                   Vector<float, 2> scale);
    // Lays the text out from position + offset (the offset's x applies to
    // the first line only) and returns the offset of the pen, which stands
    // at the start of the last glyph: passed back, it continues the same
    // line seamlessly.
    Vector<float, 2> AddStringAt(std::string_view text, Vector<float, 2> offset, Vector<float, 4> colour,
                                 Vector<float, 2> position, float rotation, Vector<float, 2> scale);
    // An existing mesh draws nothing until the next update.
    void Clear();
    // Fills the mesh when the layout changed (or when forced).
    void UpdateMesh(bool force);

    float GetFontSize() const { return m_layoutSize; }
    // Line height of later layout; <= 0 means the font's pixel size.
    void SetFontSize(float size);

    const std::shared_ptr<Font>& GetFont() const { return m_font; }
    // Later layout uses the new font; an empty font is ignored.
    void SetFont(std::shared_ptr<Font> font);

    const std::shared_ptr<Mesh>& GetMesh() const { return m_mesh; }
    const std::vector<Vertex3D>& GetVertices() const { return m_vertices; }
    const std::vector<std::uint32_t>& GetIndices() const { return m_indices; }
    std::int32_t GetPreviousGlyph() const { return m_previousGlyph; }
    // A fresh run starts at the next string.
    void ResetRun() { m_previousGlyph = -1; }
    bool IsDirty() const { return m_dirty; }

private:
    std::shared_ptr<Font> m_font;
    std::shared_ptr<Mesh> m_mesh;
    float m_layoutSize = 0;
    std::int32_t m_previousGlyph = -1;
    std::vector<Vertex3D> m_vertices;
    std::vector<std::uint32_t> m_indices;
    bool m_dirty = false;
};

} // namespace qel
