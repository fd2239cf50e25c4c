/*
 * Builds Font objects from real font files and checks their atlas, glyph tables and text
 * measurements, then checks how cached lookup turns a name and a size into a shared font. The Font
 * tests open a face directly by path. The cache tests fill two temporary folders and pass them to
 * GetFontFrom in a fixed order, so the files present decide which candidate is met first.
 * GetFontCache outlives the calls but its entries are weak, so a test must hold the returned
 * pointer for as long as it expects the same font back.
 */
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Text.h"
#include "RVL/Graphics/TextBox.h"
#include "support/GlContext.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel {
namespace {

std::string Face(std::string_view file)
{
    return test::AssetPath(std::string("fonts/") + std::string(file));
}

void CopyFace(std::string_view file, const std::string& to)
{
    // Without overwrite_existing, copy_file fails when the target is already there.
    std::filesystem::copy_file(Face(file), to, std::filesystem::copy_options::overwrite_existing);
}

void WriteText(const std::string& path, std::string_view text)
{
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // font is loaded from it.
    std::ofstream(path, std::ios::binary) << text;
}

class FontTest : public test::GlTest
{
};

TEST_F(FontTest, AtlasStartsAt256AndDoublesUntilEveryGlyphFits)
{
    struct Case
    {
        std::uint32_t size;
        // Whether the glyphs at this size need an atlas with a side above 256.
        bool larger;
    };
    for (const Case& c : {Case{12, false}, Case{16, false}, Case{96, true}})
    {
        SCOPED_TRACE(c.size);
        const Font font(Face("ARIAL.ttf"), c.size);
        const int side = font.GetAtlas()->GetWidth();
        EXPECT_EQ(font.GetAtlas()->GetHeight(), side);
        // Together with the comparison to 256 below, a power of two limits a grown side to values
        // reached by doubling, such as 512 or 1024.
        EXPECT_TRUE(std::has_single_bit(static_cast<unsigned>(side)));
        if (c.larger)
            EXPECT_GT(side, 256);
        else
            EXPECT_EQ(side, 256);
        EXPECT_EQ(font.GetAtlas()->GetChannels(), 1u);
        EXPECT_EQ(font.GetPixelSize(), static_cast<float>(c.size));

        // Every glyph cell lies inside the atlas and no two cells overlap,
        // or glyphs would sample their neighbours.
        const auto& glyphs = font.GetGlyphTable();
        std::vector<const GlyphInfo*> cells;
        for (const auto& [index, g] : glyphs)
        {
            EXPECT_GE(g.textureLeft, 0.0f);
            EXPECT_GE(g.textureTop, 0.0f);
            EXPECT_LE(g.textureRight, 1.0f);
            EXPECT_LE(g.textureBottom, 1.0f);
            // Texture coordinates are fractions of the side: a quad 8 pixels wide in a 256 atlas
            // spans 8/256 = 0.03125, and multiplying by the side gives 8 again. Glyphs are thus
            // drawn at one texel per pixel.
            EXPECT_FLOAT_EQ((g.textureRight - g.textureLeft) * side, g.quadWidth);
            EXPECT_FLOAT_EQ((g.textureBottom - g.textureTop) * side, g.quadHeight);
            // Cells of one pixel or less in either direction have their coordinates checked above
            // but take no part in the overlap test.
            if (g.quadWidth > 1 && g.quadHeight > 1)
                cells.push_back(&g);
        }
        for (std::size_t i = 0; i < cells.size(); ++i)
            for (std::size_t j = i + 1; j < cells.size(); ++j)
            {
                const GlyphInfo& a = *cells[i];
                const GlyphInfo& b = *cells[j];
                // Two rectangles are apart when one ends at or before the start of the other on at
                // least one axis. Equality counts as apart, so cells may share an edge.
                const bool apart = a.textureRight <= b.textureLeft || b.textureRight <= a.textureLeft ||
                                   a.textureBottom <= b.textureTop || b.textureBottom <= a.textureTop;
                EXPECT_TRUE(apart) << "cells " << i << " and " << j << " overlap";
            }
    }
}

TEST_F(FontTest, TablesCoverEveryCodeBelow128AndHighBytesUseGlyphZero)
{
    const Font font(Face("ARIAL.ttf"), 16);
    EXPECT_EQ(font.GetCharacterTable().size(), 128u);
    for (const auto& [code, glyph] : font.GetCharacterTable())
        EXPECT_TRUE(font.GetGlyphTable().contains(glyph)) << code;
    // A table that sent every code to glyph 0 would pass the loop above, but not this.
    EXPECT_NE(font.GlyphIndexOf('A'), 0u);
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 128; b < 256; ++b)
        EXPECT_EQ(font.GlyphIndexOf(static_cast<unsigned char>(b)), 0u) << b;

    // A two-byte UTF-8 character measures as two glyph-0 advances.
    const float missing = font.GetGlyphTable().at(0).advance;
    EXPECT_FLOAT_EQ(font.MeasureLineWidth("\xC3\xA9").x, 2 * missing);
}

TEST_F(FontTest, MeasuringSumsAdvancesPerLine)
{
    const Font font(Face("ARIAL.ttf"), 16);
    const auto advance = [&](char c) { return font.GlyphOf(static_cast<unsigned char>(c)).advance; };
    struct Case
    {
        std::string_view text;
        float width;
        float height;
    };
    const float ab = advance('A') + advance('B');
    const float wide = advance('W') + advance('W') + advance('W');
    // Width is that of the widest line. Height is 16 for each line, and each newline opens another
    // even at the end: "WWW\nAB\n\n" has three newlines, so four lines and 64 pixels. Empty text
    // has no height at all.
    for (const Case& c : {Case{"", 0, 0}, Case{"AB", ab, 16}, Case{"AB\n", ab, 32},
                          Case{"AB\nWWW", std::max(ab, wide), 32}, Case{"WWW\nAB\n\n", std::max(ab, wide), 64}})
    {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_FLOAT_EQ(font.MeasureText(c.text).x, c.width);
        EXPECT_FLOAT_EQ(font.MeasureText(c.text).y, c.height);
        // Given several lines, MeasureLineWidth also returns the widest one, but leaves the height
        // at zero.
        EXPECT_FLOAT_EQ(font.MeasureLineWidth(c.text).x, c.width);
        EXPECT_FLOAT_EQ(font.MeasureLineWidth(c.text).y, 0.0f);
    }
}

TEST_F(FontTest, FaceThatCannotBeOpenedIsReportedAsMissing)
{
    test::TempDir dir;
    WriteText(dir / "broken.ttf", "not a font");
    for (const std::string& path : {dir / "absent.ttf", dir / "broken.ttf"})
    {
        try
        {
            Font font(path, 16);
            // A constructor that returns normally would otherwise let the test pass without
            // checking anything.
            ADD_FAILURE() << path << " loaded";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "A font asset is missing.");
        }
    }
}

// Font lookup through folders of our own, so that each case decides which
// files exist.
class FontCacheTest : public test::GlTest
{
protected:
    test::TempDir system;
    test::TempDir assets;
    // The order matters: system is searched before assets.
    std::vector<std::string> Folders() const { return {system.Path(), assets.Path()}; }
};

TEST_F(FontCacheTest, HeldFontIsSharedAndReleasedFontIsLoadedAnew)
{
    CopyFace("SEGOEUI.ttf", system / "SEGOEUI.ttf");
    auto first = GetFontFrom("SEGOEUI", 16, Folders());
    ASSERT_TRUE(first);
    EXPECT_EQ(GetFontFrom("SEGOEUI", 16, Folders()), first);
    EXPECT_NE(GetFontFrom("SEGOEUI", 17, Folders()), first);

    first.reset();
    // The key is made from name, slash and size, with no folder in it.
    const auto key = UUID::v5(FontCacheKeyNamespace(), "SEGOEUI/16");
    ASSERT_TRUE(GetFontCache().contains(key));
    // Releasing the last owner leaves the entry in the map with an expired pointer, so finding a
    // key does not mean that a font is there.
    EXPECT_TRUE(GetFontCache().at(key).expired());

    auto again = GetFontFrom("SEGOEUI", 16, Folders());
    ASSERT_TRUE(again);
    EXPECT_EQ(GetFontCache().at(key).lock(), again);
}

TEST_F(FontCacheTest, KeysAreNameBasedInTheFixedNamespace)
{
    EXPECT_EQ(FontCacheKeyNamespace().to_string(), "973837e7-032e-41f5-8981-0b995a5c1356");
    const auto key = UUID::v5(FontCacheKeyNamespace(), "ARIAL/16");
    // In a version 5 UUID the high half of byte 6 is 5, and the top two bits of byte 8 are binary
    // 10, which is 2 after the shift.
    EXPECT_EQ(key.data()[6] >> 4, 5);
    EXPECT_EQ(key.data()[8] >> 6, 2);
}

TEST_F(FontCacheTest, NameWithoutFileFallsBackToArialSilently)
{
    CopyFace("ARIAL.ttf", assets / "ARIAL.ttf");
    test::LogCapture log;
    const auto arial = GetFontFrom("ARIAL", 12, Folders());
    // The font held in arial is still alive here, so the fallback can return that same object
    // instead of loading a second one.
    const auto other = GetFontFrom("NOSUCHFACE", 12, Folders());
    ASSERT_TRUE(arial);
    EXPECT_EQ(other, arial);
    EXPECT_EQ(log.Text(), "");
    // The fallback is remembered under the requested name as well.
    EXPECT_EQ(GetFontCache().at(UUID::v5(FontCacheKeyNamespace(), "NOSUCHFACE/12")).lock(), arial);
}

TEST_F(FontCacheTest, UnreadableCandidateIsLoggedAndTheNextOneTried)
{
    // The broken file lies in the folder searched first, so it must fail before the good copy in
    // assets is reached.
    WriteText(system / "SEGUISB.ttf", "not a font");
    CopyFace("SEGUISB.ttf", assets / "SEGUISB.ttf");
    test::LogCapture log;
    const auto font = GetFontFrom("SEGUISB", 15, Folders());
    ASSERT_TRUE(font);
    EXPECT_TRUE(log.Contains("font could not be loaded \"" + (system / "SEGUISB.ttf") +
                             "\": A font asset is missing."))
        << log.Text();
}

TEST_F(FontCacheTest, NamesMatchFilesRegardlessOfCaseButKeysDoNot)
{
    CopyFace("ARIAL.ttf", system / "Arial.TTF");
    const auto upper = GetFontFrom("ARIAL", 12, Folders());
    const auto lower = GetFontFrom("arial", 12, Folders());
    ASSERT_TRUE(upper);
    ASSERT_TRUE(lower);
    // Both fonts are held at once, so different pointers prove two separate objects loaded from
    // the one file.
    EXPECT_NE(upper, lower);
    EXPECT_FLOAT_EQ(upper->MeasureLineWidth("Ravelin").x, lower->MeasureLineWidth("Ravelin").x);
}

TEST_F(FontCacheTest, WithoutAnyArialTextUsersDrawNothingAndSurvive)
{
    test::LogCapture log;
    EXPECT_EQ(GetFontFrom("ARIAL", 12, Folders()), nullptr);
    EXPECT_EQ(GetFontFrom("ARIALNB", 12, Folders()), nullptr);
    EXPECT_EQ(log.Text(), "");
    EXPECT_THROW(Text(nullptr), std::exception);

    const auto before = test::DrawCallCount();
    Graphics::SetTextFont(nullptr);
    // DrawText is called only while no text object exists, the state in which it must leave the
    // draw count unchanged.
    if (!Graphics::GetTextObject())
        Graphics::DrawText("no font", {10, 10}, 0.0f, {1, 1});
    EXPECT_EQ(test::DrawCallCount(), before);
}

TEST_F(FontCacheTest, DefaultSearchFindsTheShippedSubstitutes)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(test::SourcePath(""));
    const auto arial = GetDefaultFont(14);
    const auto narrow = GetFont("ARIALNB", 14);
    const auto segoe = GetFont("SEGOEUI", 14);
    // The working directory belongs to the whole process. It is restored before the assertions
    // because a failing ASSERT leaves the function at once and later tests would run in the wrong
    // folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(arial);
    ASSERT_TRUE(narrow);
    ASSERT_TRUE(segoe);
    // Each name found a face of its own rather than the fallback.
    EXPECT_NE(narrow, arial);
    EXPECT_NE(segoe, arial);
    EXPECT_LT(narrow->MeasureLineWidth("MMMM").x, arial->MeasureLineWidth("MMMM").x);
}

} // namespace
} // namespace qel
