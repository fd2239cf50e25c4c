/*
 * Loads a face with FreeType, renders the glyphs of the 128 ASCII codes into one square texture
 * and measures text with their advances. The constructor collects the glyph indices, Pack fills in
 * their metrics and texture coordinates, and a table then leads from each byte value straight to
 * its glyph. Measuring only reads these tables.
 */
#include "RVL/Graphics/Font.h"

#include "RVL/Base/Error.h"
#include "RVL/Graphics/ImageTexture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

namespace qel {

namespace {

// Made by the first font and kept to the end of the process.
FT_Library Library()
{
    static FT_Library library = nullptr;
    // A failed start leaves the pointer null, so the next font tries again.
    if (library == nullptr && FT_Init_FreeType(&library) != 0)
    {
        library = nullptr;
        throw Error("could not initialise freetype library");
    }
    return library;
}

constexpr std::uint32_t kFirstAtlasSide = 256;

} // namespace

Font::Font(const std::string& path, std::uint32_t pixelSize) : m_pixelSize(static_cast<float>(pixelSize))
{
    FT_Library library = Library();
    if (FT_New_Face(library, path.c_str(), 0, &m_face) != 0)
    {
        m_face = nullptr;
        throw std::runtime_error("A font asset is missing.");
    }
    try
    {
        // A width of 0 tells FreeType to use the same value as the height.
        if (FT_Set_Pixel_Sizes(m_face, 0, pixelSize) != 0)
            throw Error("FreeType error: could not set the pixel size");
        std::set<std::uint32_t> glyphIndices;
        // Bytes without a glyph of their own draw glyph 0, so it always has
        // an entry even in a face that maps every code.
        glyphIndices.insert(0);
        // FreeType returns index 0 for a code the face lacks. Several codes may share a glyph, and
        // the set keeps each one once.
        for (std::uint32_t c = 0; c < 128; ++c)
        {
            const std::uint32_t g = FT_Get_Char_Index(m_face, c);
            m_characters[c] = g;
            glyphIndices.insert(g);
        }
        // Only creates the entries; Pack goes through them and fills them in.
        for (std::uint32_t g : glyphIndices)
            m_glyphs[g];
        Pack();
        for (int b = 0; b < 256; ++b)
        {
            // Bytes from 128 up were never looked up, so they get glyph 0.
            const auto found = m_characters.find(static_cast<std::uint32_t>(b));
            m_byteGlyphIndex[b] = found == m_characters.end() ? 0 : found->second;
            // These are addresses of entries in m_glyphs, so those entries must stay where they
            // are for as long as the table is used.
            m_byteGlyph[b] = &m_glyphs.at(m_byteGlyphIndex[b]);
        }
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the face has to be released
        // here.
        FT_Done_Face(m_face);
        throw;
    }
}

Font::~Font()
{
    if (m_face != nullptr)
        FT_Done_Face(m_face);
}

// Glyphs go in rows from the top left with 2 pixels between them; the side
// starts at 256 and doubles until every bitmap fits. The picture is put
// together in memory and uploaded once.
void Font::Pack()
{
    std::uint32_t side = kFirstAtlasSide;
    std::vector<std::uint8_t> pixels;
    for (bool fits = false; !fits;)
    {
        // Each attempt starts over with a blank picture. The coordinates are fractions of the
        // side, so after doubling every glyph has to be placed again.
        pixels.assign(static_cast<std::size_t>(side) * side, 0);
        const float s = static_cast<float>(side);
        std::uint32_t x = 0, y = 0, rowHeight = 0;
        fits = true;
        for (auto& [g, info] : m_glyphs)
        {
            if (FT_Load_Glyph(m_face, g, FT_LOAD_RENDER) != 0)
                throw Error("FreeType error: failed to load glyph");
            // FreeType reuses this slot for the next glyph, so metrics and pixels are copied out
            // before another is loaded.
            const FT_GlyphSlot slot = m_face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            const std::uint32_t w = bitmap.width;
            const std::uint32_t h = bitmap.rows;
            info.quadWidth = static_cast<float>(w + 1);
            info.quadHeight = static_cast<float>(h + 1);
            info.top = static_cast<float>(slot->bitmap_top);
            // FreeType gives these metrics in 64ths of a pixel: 640 is an advance of 10 pixels.
            info.advance = static_cast<float>(slot->metrics.horiAdvance) / 64.0f;
            info.bearing = static_cast<float>(slot->metrics.horiBearingX) / 64.0f;
            // Starts a new row below the tallest glyph of this one. With side 256, a glyph 12 wide
            // at x 240 no longer fits, since 240 + 12 + 4 reaches 256.
            if (x + w + 4 >= side)
            {
                y += rowHeight + 2;
                x = 0;
                rowHeight = 0;
            }
            info.textureLeft = static_cast<float>(x + 2) / s;
            info.textureTop = static_cast<float>(y + 2) / s;
            info.textureRight = info.textureLeft + static_cast<float>(w + 1) / s;
            info.textureBottom = info.textureTop + static_cast<float>(h + 1) / s;
            // A blank glyph such as the space has no pixels to copy but still keeps its advance.
            if (w > 0 && h > 0 && bitmap.buffer != nullptr)
            {
                // After the row break this catches a glyph wider than the whole picture, or rows
                // that have run out of height.
                if (x + w + 2 >= side || y + h + 2 >= side)
                {
                    side *= 2;
                    fits = false;
                    break;
                }
                // Rows may be padded (pitch) or stored bottom-up (negative
                // pitch); the atlas takes them top row first, w bytes each.
                for (std::uint32_t row = 0; row < h; ++row)
                {
                    const std::uint8_t* source = bitmap.pitch >= 0
                                                     ? bitmap.buffer + static_cast<std::size_t>(row) * bitmap.pitch
                                                     : bitmap.buffer + static_cast<std::size_t>(h - 1 - row) *
                                                                           static_cast<std::size_t>(-bitmap.pitch);
                    std::memcpy(&pixels[static_cast<std::size_t>(y + 2 + row) * side + x + 2], source, w);
                }
            }
            x += w + 2;
            rowHeight = std::max(rowHeight, h);
        }
    }
    // By now the buffer holds only the last attempt, the one in which everything fitted.
    m_atlas = std::make_shared<ImageTexture>(side, side, 1, PixelFormat::UInt8);
    m_atlas->SetSwizzle(5, 5, 5, 0);
    m_atlas->SetFilter(1, 1);
    m_atlas->UpdateRegion(pixels.data(), 0, 0, static_cast<int>(side), static_cast<int>(side), 1,
                          PixelFormat::UInt8);
}

const GlyphInfo& Font::GlyphAt(std::uint32_t glyphIndex) const
{
    const auto found = m_glyphs.find(glyphIndex);
    // An index that was not packed gets the entry of byte 0.
    return found == m_glyphs.end() ? *m_byteGlyph[0] : found->second;
}

Vector<float, 2> Font::MeasureLineWidth(std::string_view text) const
{
    float current = 0, widest = 0;
    for (const char c : text)
    {
        if (c == '\n')
        {
            widest = std::max(widest, current);
            current = 0;
        }
        else
            current += GlyphOf(static_cast<unsigned char>(c)).advance;
    }
    // The last line has no newline to close it, so it is compared here.
    return {std::max(widest, current), 0.0f};
}

Vector<float, 2> Font::MeasureText(std::string_view text) const
{
    if (text.empty())
        return {0.0f, 0.0f};
    // A trailing newline counts as one more line: "a\n" at pixel size 20 is 40 high.
    const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
    return {MeasureLineWidth(text).x, m_pixelSize * static_cast<float>(lines)};
}

} // namespace qel
