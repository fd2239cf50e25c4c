#pragma once

#include "RVL/Graphics/Vector.h"

#include <qel/UUID.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;

namespace qel {

class ImageTexture;

// Where one glyph lies in its font's atlas and how it sits on the line, in
// pixels of the font's size.
struct GlyphInfo
{
    float textureLeft = 0, textureTop = 0, textureRight = 0, textureBottom = 0;
    // From the baseline up to the first bitmap row.
    float top = 0;
    // One pixel larger than the bitmap: the extra column and row are clear.
    float quadWidth = 0, quadHeight = 0;
    float advance = 0;
    float bearing = 0;
};

// One TrueType face rendered once at one pixel size: codes 0 to 127 go into
// one 8-bit atlas that samples as white with the coverage as alpha. Text is
// handled as bytes; bytes without a glyph of their own use glyph 0.
// Needs the OpenGL context current to be made and destroyed.
class Font
{
public:
    // Throws Error "could not initialise freetype library",
    // std::runtime_error "A font asset is missing." when the face cannot be
    // opened, Error "FreeType error: failed to load glyph".
    Font(const std::string& path, std::uint32_t pixelSize);
    ~Font();

    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Also the line height of text laid out with the font.
    float GetPixelSize() const { return m_pixelSize; }
    // (width of the widest line, 0). No kerning, as in layout.
    Vector<float, 2> MeasureLineWidth(std::string_view text) const;
    // (width of the widest line, lines x pixel size); a trailing line break
    // starts a further line; an empty text is (0, 0).
    Vector<float, 2> MeasureText(std::string_view text) const;

    const std::map<std::uint32_t, std::uint32_t>& GetCharacterTable() const { return m_characters; }
    const std::map<std::uint32_t, GlyphInfo>& GetGlyphTable() const { return m_glyphs; }
    const std::shared_ptr<ImageTexture>& GetAtlas() const { return m_atlas; }

    // The glyph index a byte draws with and its metrics; never null.
    std::uint32_t GlyphIndexOf(unsigned char byte) const { return m_byteGlyphIndex[byte]; }
    const GlyphInfo& GlyphOf(unsigned char byte) const { return *m_byteGlyph[byte]; }
    const GlyphInfo& GlyphAt(std::uint32_t glyphIndex) const;

private:
    void Pack();

    FT_FaceRec_* m_face = nullptr;
    std::shared_ptr<ImageTexture> m_atlas;
    std::map<std::uint32_t, std::uint32_t> m_characters;
    std::map<std::uint32_t, GlyphInfo> m_glyphs;
    float m_pixelSize = 0;
    // Byte to glyph, resolved once so that layout does no map lookups.
    std::array<std::uint32_t, 256> m_byteGlyphIndex{};
    std::array<const GlyphInfo*, 256> m_byteGlyph{};
};

struct FontCacheKeyHash
{
    std::size_t operator()(const UUID& key) const noexcept;
};

using FontCache = std::unordered_map<UUID, std::weak_ptr<Font>, FontCacheKeyHash>;

// The namespace of the cache keys: v5 of "NAME/size" in it.
const UUID& FontCacheKeyNamespace();

// Process-wide, made on first use. GUI thread only.
FontCache& GetFontCache();

// The shared font of that name (a file name without ".ttf", matched
// regardless of case) and size: the one already held by someone, else
// loaded from the first candidate folder that has a loadable file (the
// system fonts folder, then "assets/fonts" under the working directory).
// A name without a loadable file gives the "ARIAL" font of that size;
// empty only when that fails too. Failed candidates are logged.
std::shared_ptr<Font> GetFont(std::string_view name, std::uint32_t pixelSize);
// The same lookup over the given folders, in order.
std::shared_ptr<Font> GetFontFrom(std::string_view name, std::uint32_t pixelSize,
                                  const std::vector<std::string>& folders);
std::shared_ptr<Font> GetDefaultFont(std::uint32_t pixelSize);

// The file of "{name}.ttf" in the folder, the exact name first and then
// any whose name differs only in case; empty when none.
std::string FindFontFile(std::string_view folder, std::string_view name);

} // namespace qel
