#pragma once

#include "RVL/Graphics/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qel {

class Font;
class Mesh;
class Text;

// A label element: a filled rectangle with a border of 2 logical pixels
// outside it and text inside, 8 logical pixels in from the top-left corner.
// Text operations do nothing until SetFont has found a font.
class TextBox
{
public:
    TextBox();
    ~TextBox();

    void SetPosition(Vector<float, 2> position) { m_position = position; }
    // Size and colours mark the box for rebuilding only when they change.
    void SetSize(Vector<float, 2> size);
    void SetBackgroundColor(Vector<float, 4> colour);
    void SetBorderColor(Vector<float, 4> colour);
    // Pixels per logical pixel of the picture: border and inset take that
    // many pixels each. The font comes at the pixel size SetFont is given.
    void SetDpiScale(float scale);
    // A negative layout size means the pixel size. Starts a new, empty text
    // (cursor and bounds stay); with no font to be had the box has no text.
    void SetFont(std::string_view name, std::uint32_t pixelSize, float layoutSize);

    // Continues the text where the last call stopped.
    void AddText(std::string_view text, Vector<float, 4> colour);
    // Each line centred on the widest line of this text.
    void AddTextCentered(std::string_view text, Vector<float, 4> colour);
    void Clear();

    // The background and border.
    void Draw();
    // The text at position + the inset, its colours times the current colour:
    // a shadow is one call in translucent black with an offset, then one in
    // white.
    void DrawText();

    // The largest x and y of every glyph corner laid out so far.
    Vector<float, 2> GetTextSize() const { return m_textBounds; }
    Vector<float, 2> GetPosition() const { return m_position; }
    Vector<float, 2> GetSize() const { return m_size; }
    Vector<float, 2> GetTextCursor() const { return m_textCursor; }
    const std::shared_ptr<Text>& GetText() const { return m_text; }
    const std::shared_ptr<Font>& GetFont() const { return m_font; }
    const std::shared_ptr<Mesh>& GetMesh() const { return m_mesh; }
    bool IsMeshDirty() const { return m_meshDirty; }

private:
    void RebuildMesh();
    void UpdateBounds();

    Vector<float, 2> m_position{0.0f, 0.0f};
    Vector<float, 2> m_size{200.0f, 200.0f};
    std::shared_ptr<Mesh> m_mesh;
    std::shared_ptr<Text> m_text;
    std::shared_ptr<Font> m_font;
    std::string m_fontName = "ARIALNB";
    Vector<float, 4> m_background{0.0f, 0.0f, 0.0f, 0.75f};
    Vector<float, 4> m_border{0.0f, 0.0f, 0.0f, 1.0f};
    std::uint32_t m_pixelSize = 0;
    float m_dpiScale = 1.0f;
    std::uint32_t m_layoutSize = 0;
    bool m_meshDirty = true;
    Vector<float, 2> m_textCursor{0.0f, 0.0f};
    Vector<float, 2> m_textBounds{0.0f, 0.0f};
};

} // namespace qel
