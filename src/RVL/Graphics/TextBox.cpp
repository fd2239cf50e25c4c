/*
 * Draws a bordered rectangle and a block of text over it, through two separate calls, Draw and
 * DrawText. The size, scale and colour setters only mark the rectangle dirty, and the next Draw
 * rebuilds its mesh. Text is laid out from (0, 0) with a cursor carried from one string to the
 * next, and is moved to the box when drawn. SetFont must come before text is added.
 */
#include "RVL/Graphics/TextBox.h"

#include "RVL/Graphics/DpiScale.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/GraphicsInternal.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Text.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Graphics/Vertices.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel {

namespace {

// NaN never equals itself, so a NaN component counts as a change.
template <std::size_t N>
bool Differs(const Vector<float, N>& a, const Vector<float, N>& b)
{
    for (std::size_t i = 0; i < N; ++i)
        if (!(a[i] == b[i]))
            return true;
    return false;
}

} // namespace

TextBox::TextBox() = default;
TextBox::~TextBox() = default;

void TextBox::SetSize(Vector<float, 2> size)
{
    if (Differs(size, m_size))
        m_meshDirty = true;
    m_size = size;
}

void TextBox::SetDpiScale(float scale)
{
    if (!IsDpiScale(scale) || scale == m_dpiScale)
        return;
    m_dpiScale = scale;
    m_meshDirty = true;
}

void TextBox::SetBackgroundColor(Vector<float, 4> colour)
{
    // Colours are baked into the vertices, unlike the position, which Draw passes along, so a
    // change needs a rebuild.
    if (Differs(colour, m_background))
        m_meshDirty = true;
    m_background = colour;
}

void TextBox::SetBorderColor(Vector<float, 4> colour)
{
    if (Differs(colour, m_border))
        m_meshDirty = true;
    m_border = colour;
}

void TextBox::SetFont(std::string_view name, std::uint32_t pixelSize, float layoutSize)
{
    m_fontName = name;
    m_pixelSize = pixelSize;
    // A negative size means the pixel size. The fraction is cut off, so 13.7 becomes 13, and 0.5
    // becomes 0, which again selects the pixel size below.
    const float layout = layoutSize < 0.0f ? static_cast<float>(pixelSize) : layoutSize;
    m_layoutSize = static_cast<std::uint32_t>(layout);
    m_font = qel::GetFont(m_fontName, m_pixelSize);
    // Without any font the box keeps no text object, so it lays out and
    // draws no text rather than touching an empty font.
    m_text.reset();
    if (!m_font)
        return;
    m_text = std::make_shared<Text>(m_font);
    m_text->SetFontSize(m_layoutSize == 0 ? static_cast<float>(m_pixelSize) : static_cast<float>(m_layoutSize));
}

void TextBox::UpdateBounds()
{
    // Measured from (0, 0) over the whole text, by the quads rather than the advances. Callers
    // must have checked m_text.
    m_textBounds = {0.0f, 0.0f};
    for (const Vertex3D& v : m_text->GetVertices())
    {
        m_textBounds.x = std::max(m_textBounds.x, v.x);
        m_textBounds.y = std::max(m_textBounds.y, v.y);
    }
}

void TextBox::AddText(std::string_view text, Vector<float, 4> colour)
{
    if (!m_text)
        return;
    m_textCursor = m_text->AddStringAt(text, m_textCursor, colour, {0.0f, 0.0f}, 0.0f, {1.0f, 1.0f});
    UpdateBounds();
}

void TextBox::AddTextCentered(std::string_view text, Vector<float, 4> colour)
{
    if (!m_text)
        return;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();)
    {
        // Without a newline find returns npos; min brings it back to the end, so start passes the
        // size and the loop stops. A final newline adds no empty line.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    float widest = 0.0f;
    for (const auto line : lines)
        widest = std::max(widest, m_font->MeasureLineWidth(line).x);
    for (const auto line : lines)
    {
        // Widths 100 and 60 put the shorter line at 20.
        m_textCursor.x = (widest - m_font->MeasureLineWidth(line).x) * 0.5f;
        // Otherwise the last glyph of the previous line would push this one right by its advance.
        m_text->ResetRun();
        m_textCursor = m_text->AddStringAt(line, m_textCursor, colour, {0.0f, 0.0f}, 0.0f, {1.0f, 1.0f});
        // The lines carry no newline of their own, so the cursor steps down here, for blank lines
        // too.
        m_textCursor.y += m_text->GetFontSize();
    }
    UpdateBounds();
}

void TextBox::Clear()
{
    if (m_text)
        m_text->Clear();
    m_textCursor = {0.0f, 0.0f};
    m_textBounds = {0.0f, 0.0f};
}

void TextBox::RebuildMesh()
{
    const float w = m_size.x;
    const float h = m_size.y;
    const auto background = Graphics::detail::ToBytes(m_background);
    const auto border = Graphics::detail::ToBytes(m_border);
    std::vector<Vertex2D> vertices;
    std::vector<std::uint32_t> indices;
    vertices.reserve(20);
    indices.reserve(30);
    const auto quad = [&](float x0, float y0, float x1, float y1, Vector<std::uint8_t, 4> c) {
        const auto corner = [&](float x, float y) { return Vertex2D({x, y}, c.x, c.y, c.z, c.w, {0.0f, 0.0f}); };
        AppendQuad(vertices, indices, corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1));
    };
    // The border lies outside the size. Top and bottom strips take the corners and the sides fit
    // between, so no strips overlap: at 100 by 50 and scale 1.5, the top runs from x -3 to 103.
    const float b = 2.0f * m_dpiScale;
    quad(0, 0, w, h, background);
    quad(-b, -b, w + b, 0, border);
    quad(-b, h, w + b, h + b, border);
    quad(-b, 0, 0, h, border);
    quad(w, 0, w + b, h, border);
    m_mesh = std::make_shared<Mesh>(GetDefault2DVertexFormat(), 20, 30, PrimitiveType::Triangles);
    m_mesh->UpdateVertices(0, vertices.data(), vertices.size() * sizeof(Vertex2D));
    m_mesh->UpdateIndices(0, indices.data(), indices.size() * sizeof(std::uint32_t));
    m_meshDirty = false;
}

void TextBox::Draw()
{
    // Returning before the rebuild leaves the dirty flag set for a later Draw.
    if (!Graphics::IsLoaded())
        return;
    if (m_meshDirty || !m_mesh)
        RebuildMesh();
    Graphics::DrawMeshAt(m_mesh, m_position, 0.0f, {1.0f, 1.0f}, {0.0f, 0.0f});
}

void TextBox::DrawText()
{
    // Only the inset follows the DPI scale here; the glyphs are drawn at scale 1, as they were
    // laid out.
    const float inset = 8.0f * m_dpiScale;
    Graphics::DrawTextObject(m_text, {m_position.x + inset, m_position.y + inset}, 0.0f, {1.0f, 1.0f});
}

} // namespace qel
