/*
 * Checks how strings become glyph quads, how the quads reach a mesh and which pixels come out. The
 * layout tests read corners back and compare them with positions worked out from the font's own
 * metrics: pen plus bearing across, baseline minus top down. The drawing tests put their calls
 * between Begin and Finish and then probe the finished image. The text box tests build on the same
 * fixture and also run from the source root, because a box finds its face by name.
 */
#include "DrawingTarget.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Text.h"
#include "RVL/Graphics/TextBox.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::PixelAt;
using test::PixelNear;
using test::Rgba;

// White leaves the outcome to the current drawing colour, as the shadow test relies on.
constexpr Vector<float, 4> kOpaqueWhite{1.0f, 1.0f, 1.0f, 1.0f};

// Glyph quad i of a text: its four corners in order.
struct Quad
{
    // For text that is not turned: top left, top right, bottom right, bottom left.
    Vector<float, 2> corner[4];
};

Quad QuadOf(const Text& text, std::size_t i)
{
    Quad q;
    for (int k = 0; k < 4; ++k)
    {
        // Each glyph owns four vertices in a row; at() throws if the text has fewer glyphs than
        // the test expects.
        const Vertex3D& v = text.GetVertices().at(i * 4 + k);
        q.corner[k] = {v.x, v.y};
    }
    return q;
}

// Positions get a tolerance because a split text may add up its advances in other steps. Texture
// coordinates come straight from the glyph and must match exactly. The sizes are asserted first,
// as the loop indexes both vectors.
void ExpectSameVertices(const std::vector<Vertex3D>& a, const std::vector<Vertex3D>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_NEAR(a[i].x, b[i].x, 1e-4f) << i;
        EXPECT_NEAR(a[i].y, b[i].y, 1e-4f) << i;
        EXPECT_EQ(a[i].u, b[i].u) << i;
        EXPECT_EQ(a[i].v, b[i].v) << i;
    }
}

// Layout with the shipped substitute of the default face; every expected
// position comes from that font's own metrics.
class TextTest : public test::DrawingTest
{
protected:
    void SetUp() override
    {
        test::DrawingTest::SetUp();
        font = std::make_shared<Font>(test::AssetPath("fonts/ARIAL.ttf"), 16);
    }
    // The cast matters for characters above 127, which are negative where char is signed.
    const GlyphInfo& G(char c) const { return font->GlyphOf(static_cast<unsigned char>(c)); }

    std::shared_ptr<Font> font;
};

TEST_F(TextTest, GlyphsSitOnTheBaselineOneLineBelowThePosition)
{
    Text text(font);
    text.AddString("AB", kOpaqueWhite, {10, 20}, 0.0f, {1, 1});
    ASSERT_EQ(text.GetVertices().size(), 8u);
    ASSERT_EQ(text.GetIndices().size(), 12u);
    const Quad a = QuadOf(text, 0);
    const Quad b = QuadOf(text, 1);
    // Baseline at 20 + 16: the quad's top is the glyph's top above it.
    EXPECT_FLOAT_EQ(a.corner[0].y, 36 - G('A').top);
    EXPECT_FLOAT_EQ(a.corner[0].x, 10 + G('A').bearing);
    // The pen moves on by A's advance alone; A's bearing shifts only A's own quad.
    EXPECT_FLOAT_EQ(b.corner[0].x, 10 + G('A').advance + G('B').bearing);
    EXPECT_FLOAT_EQ(a.corner[2].x - a.corner[0].x, G('A').quadWidth);
    EXPECT_FLOAT_EQ(a.corner[2].y - a.corner[0].y, G('A').quadHeight);
    // Two triangles per quad share the diagonal from corner 0 to corner 2, and the second glyph's
    // indices start 4 higher.
    const std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(text.GetIndices(), indices);
    EXPECT_EQ(text.GetVertices()[1].u, G('A').textureRight);
    EXPECT_EQ(text.GetVertices()[2].v, G('A').textureBottom);
    EXPECT_TRUE(text.IsDirty());
}

TEST_F(TextTest, EmptyStringAddsNothing)
{
    Text text(font);
    text.AddString("", kOpaqueWhite, {10, 20}, 0.0f, {1, 1});
    EXPECT_TRUE(text.GetVertices().empty());
    EXPECT_FALSE(text.IsDirty());
    // -1 stands for no glyph before the next one.
    EXPECT_EQ(text.GetPreviousGlyph(), -1);
    // The returned offset is where further text would go on, so an empty string hands back the one
    // it was given.
    const Vector<float, 2> offset = text.AddStringAt("", {3, 4}, kOpaqueWhite, {0, 0}, 0.0f, {1, 1});
    EXPECT_EQ(offset.x, 3.0f);
    EXPECT_EQ(offset.y, 4.0f);
}

TEST_F(TextTest, LineBreakStartsAgainAtThePositionOneLineLower)
{
    Text text(font);
    text.SetFontSize(20);
    // The offset's x applies to the first line only.
    text.AddStringAt("A\nB", {30, 0}, kOpaqueWhite, {10, 20}, 0.0f, {1, 1});
    const Quad a = QuadOf(text, 0);
    const Quad b = QuadOf(text, 1);
    EXPECT_FLOAT_EQ(a.corner[0].x, 40 + G('A').bearing);
    EXPECT_FLOAT_EQ(b.corner[0].x, 10 + G('B').bearing);
    // Corner plus top is the baseline. The two baselines lie 20 apart, the size set on the text,
    // although the glyphs come from a font of size 16.
    EXPECT_FLOAT_EQ(a.corner[0].y + G('A').top + 20, b.corner[0].y + G('B').top);
}

TEST_F(TextTest, QuarterTurnRunsDownwardsWithTopsTowardsPlusX)
{
    Text text(font);
    const float half = std::numbers::pi_v<float> / 2;
    // The turn maps an offset (x, y) from the position to (-y, x). A's corner at (bearing, 16 -
    // top) therefore lands at x = 100 - 16 + top and y = 50 + bearing.
    text.AddString("AB", kOpaqueWhite, {100, 50}, half, {1, 1});
    const Quad a = QuadOf(text, 0);
    const Quad b = QuadOf(text, 1);
    // The baseline runs at x = 100 - 16; the glyph's top lies towards +x.
    EXPECT_NEAR(a.corner[0].x, 100 - 16 + G('A').top, 1e-3f);
    EXPECT_NEAR(a.corner[0].y, 50 + G('A').bearing, 1e-3f);
    EXPECT_NEAR(b.corner[0].y, 50 + G('A').advance + G('B').bearing, 1e-3f);
    // The quad's width runs down, its height towards -x.
    EXPECT_NEAR(a.corner[1].y - a.corner[0].y, G('A').quadWidth, 1e-3f);
    EXPECT_NEAR(a.corner[3].x - a.corner[0].x, -G('A').quadHeight, 1e-3f);
}

TEST_F(TextTest, ScaleStretchesQuadsButNotAdvances)
{
    Text one(font);
    Text two(font);
    one.AddString("AB", kOpaqueWhite, {10, 20}, 0.0f, {1, 1});
    two.AddString("AB", kOpaqueWhite, {10, 20}, 0.0f, {2, 2});
    for (std::size_t i = 0; i < 2; ++i)
    {
        const Quad q1 = QuadOf(one, i);
        const Quad q2 = QuadOf(two, i);
        // The upper left corner stays where it was, so a scaled quad grows to the right and down,
        // and the next pen position is the unscaled one.
        EXPECT_FLOAT_EQ(q2.corner[0].x, q1.corner[0].x);
        EXPECT_FLOAT_EQ(q2.corner[0].y, q1.corner[0].y);
        EXPECT_FLOAT_EQ(q2.corner[2].x - q2.corner[0].x, 2 * (q1.corner[2].x - q1.corner[0].x));
        EXPECT_FLOAT_EQ(q2.corner[2].y - q2.corner[0].y, 2 * (q1.corner[2].y - q1.corner[0].y));
    }
}

TEST_F(TextTest, MeshHoldsTheLayoutAndClearedTextDrawsNothing)
{
    Text text(font);
    text.AddString("Hello", kOpaqueWhite, {0, 0}, 0.0f, {1, 1});
    text.UpdateMesh(false);
    ASSERT_TRUE(text.GetMesh());
    // Five glyphs make 5 * 4 = 20 vertices and 5 * 6 = 30 indices.
    EXPECT_EQ(text.GetMesh()->GetVertexCapacity(), 20u);
    EXPECT_EQ(text.GetMesh()->GetDrawCount(), 30u);
    EXPECT_EQ(text.GetMesh()->GetTexture(), font->GetAtlas());
    EXPECT_FALSE(text.IsDirty());

    text.Clear();
    EXPECT_TRUE(text.GetVertices().empty());
    // The draw count drops to 0 without another UpdateMesh, so a cleared text cannot show its old
    // glyphs.
    EXPECT_EQ(text.GetMesh()->GetDrawCount(), 0u);
    // Growing again after a clear refills the same mesh.
    text.AddString("Hello, world", kOpaqueWhite, {0, 0}, 0.0f, {1, 1});
    text.UpdateMesh(false);
    // Twelve characters make 48 vertices: the space takes a quad like any other character.
    EXPECT_EQ(text.GetMesh()->GetVertexCapacity(), 48u);
    EXPECT_EQ(text.GetMesh()->GetDrawCount(), 72u);
}

TEST_F(TextTest, DrawnGlyphAppearsWhereItWasLaidOut)
{
    const auto big = std::make_shared<Font>(test::AssetPath("fonts/ARIAL.ttf"), 48);
    auto text = std::make_shared<Text>(big);
    text->AddString("I", kOpaqueWhite, {40, 10}, 0.0f, {1, 1});
    const Quad q = QuadOf(*text, 0);
    const int midX = static_cast<int>((q.corner[0].x + q.corner[2].x) / 2);
    const int midY = static_cast<int>((q.corner[0].y + q.corner[2].y) / 2);

    Begin(128, 96);
    Graphics::SetColor(1, 1, 1, 1);
    Graphics::DrawTextObject(text, {0, 0}, 0.0f, {1, 1});
    // The same glyph through the state's text object, 60 pixels further on.
    Graphics::SetTextFont(big);
    Graphics::DrawText("I", {100, 10}, 0.0f, {1, 1});
    // DrawText empties the shared text object after drawing; otherwise the next call would draw
    // this string again.
    EXPECT_TRUE(Graphics::GetTextObject()->GetVertices().empty());
    const Image image = Finish();

    EXPECT_TRUE(PixelNear(image, midX, midY, {255, 255, 255, 255}, 40));
    EXPECT_TRUE(PixelNear(image, midX + 60, midY, {255, 255, 255, 255}, 40));
    // Beside the stem, above the cap height and between the glyphs: dark.
    for (const auto& [x, y] : {std::pair{midX - 12, midY}, std::pair{midX + 12, midY}, std::pair{midX, 4},
                              std::pair{midX + 30, midY}})
        EXPECT_TRUE(PixelNear(image, x, y, {0, 0, 0, 255}, 8)) << x << ", " << y;
}

class TextBoxTest : public TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // The working directory belongs to the whole process, so it is kept here and put back in
        // TearDown for the tests that follow.
        previous = std::filesystem::current_path();
        // The shipped faces in assets/fonts are found from the source root.
        std::filesystem::current_path(test::SourcePath(""));
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        TextTest::TearDown();
    }
    std::filesystem::path previous;
};

TEST_F(TextBoxTest, ContinuedTextEqualsOneJoinedCall)
{
    struct Case
    {
        std::string first, second;
    };
    // The cuts fall inside a word, inside the number -30 on a second line, and right before a line
    // break. The second call has to carry on exactly where the first one stopped.
    for (const Case& c : {Case{"Fre", "quency"}, Case{"Level\n-3", "0 dBm"}, Case{"A", "\nB"}})
    {
        SCOPED_TRACE(c.first + "|" + c.second);
        TextBox split, joined;
        split.SetFont("ARIAL", 16, -1);
        joined.SetFont("ARIAL", 16, -1);
        split.AddText(c.first, kOpaqueWhite);
        split.AddText(c.second, kOpaqueWhite);
        joined.AddText(c.first + c.second, kOpaqueWhite);
        ExpectSameVertices(split.GetText()->GetVertices(), joined.GetText()->GetVertices());
        EXPECT_EQ(split.GetTextSize().x, joined.GetTextSize().x);
        EXPECT_EQ(split.GetTextSize().y, joined.GetTextSize().y);
    }
}

TEST_F(TextBoxTest, LoneLineBreakMovesTheCursorToTheNextLine)
{
    TextBox box;
    box.SetFont("ARIAL", 16, 20);
    box.AddText("AB", kOpaqueWhite);
    // A break alone adds no quad, yet it must move the cursor: back to 0 and down by the line
    // height of 20 given to SetFont.
    box.AddText("\n", kOpaqueWhite);
    EXPECT_EQ(box.GetTextCursor().x, 0.0f);
    EXPECT_EQ(box.GetTextCursor().y, 20.0f);
}

TEST_F(TextBoxTest, CentredLinesAreCentredOnTheWidestLine)
{
    TextBox box;
    // With -1 the line height is the font size, so the two baselines below lie 16 apart.
    box.SetFont("ARIAL", 16, -1);
    box.AddTextCentered("AB\nCDEF\n", kOpaqueWhite);
    const Text& text = *box.GetText();
    // Six letters of four vertices; the line breaks, including the last, take none.
    ASSERT_EQ(text.GetVertices().size(), 24u);
    const Font& f = *box.GetFont();
    const float shortWidth = f.MeasureLineWidth("AB").x;
    const float longWidth = f.MeasureLineWidth("CDEF").x;
    const auto glyph = [&](char c) { return f.GlyphOf(static_cast<unsigned char>(c)); };
    const Quad a = QuadOf(text, 0);
    // Quads 0 and 1 are A and B, so C is quad 2.
    const Quad c = QuadOf(text, 2);
    // The shorter line moves right by half the difference in width, while the widest starts at 0.
    EXPECT_FLOAT_EQ(a.corner[0].x, (longWidth - shortWidth) / 2 + glyph('A').bearing);
    EXPECT_FLOAT_EQ(c.corner[0].x, glyph('C').bearing);
    EXPECT_FLOAT_EQ(a.corner[0].y + glyph('A').top + 16, c.corner[0].y + glyph('C').top);
}

TEST_F(TextBoxTest, MeshIsRebuiltOnlyWhenSizeOrColourChanges)
{
    TextBox box;
    Begin(64, 64);
    box.Draw();
    EXPECT_FALSE(box.IsMeshDirty());
    // Size and background are set to what the box already has, which must not cost a rebuild.
    box.SetSize({200, 200});
    box.SetBackgroundColor({0, 0, 0, 0.75f});
    EXPECT_FALSE(box.IsMeshDirty());
    box.SetSize({100, 200});
    EXPECT_TRUE(box.IsMeshDirty());
    box.Draw();
    // NaN is unequal to everything, itself included, so this counts as a change whatever the
    // border colour was before.
    box.SetBorderColor({0, 0, 0, std::nanf("")});
    EXPECT_TRUE(box.IsMeshDirty());
    Finish();
}

TEST_F(TextBoxTest, BorderLiesOutsideTheBox)
{
    TextBox box;
    box.SetPosition({20, 20});
    box.SetSize({30, 20});
    box.SetBackgroundColor({0, 0, 1, 1});
    box.SetBorderColor({1, 0, 0, 1});
    Begin(80, 80);
    box.Draw();
    const Image image = Finish();
    // The box fills x 20 to 49 and y 20 to 39, and its border adds two pixels on each side. So 18,
    // 19 and 50 are red across and 41 is red down, while x = 52 and y = 17 are already background.
    EXPECT_TRUE(PixelNear(image, 35, 30, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 20, 20, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 19, 30, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 18, 18, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 50, 41, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 35, 17, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 52, 30, {0, 0, 0, 255}));
}

TEST_F(TextBoxTest, ClearResetsCursorAndTextSize)
{
    TextBox box;
    box.SetFont("ARIALNB", 16, -1);
    box.AddText("Cell 3", kOpaqueWhite);
    EXPECT_GT(box.GetTextSize().x, 0.0f);
    box.Clear();
    EXPECT_EQ(box.GetTextSize().x, 0.0f);
    EXPECT_EQ(box.GetTextSize().y, 0.0f);
    EXPECT_EQ(box.GetTextCursor().x, 0.0f);
    EXPECT_TRUE(box.GetText()->GetVertices().empty());
}

TEST_F(TextBoxTest, BoxWithoutFontIgnoresText)
{
    TextBox box;
    box.AddText("no font yet", kOpaqueWhite);
    box.AddTextCentered("no font yet", kOpaqueWhite);
    Begin(32, 32);
    // Counted after Begin, so that only calls made by DrawText itself can change the number.
    const auto before = test::DrawCallCount();
    box.DrawText();
    EXPECT_EQ(test::DrawCallCount(), before);
    Finish();
    EXPECT_EQ(box.GetTextSize().x, 0.0f);
}

TEST_F(TextBoxTest, ShadowIsTheTextDrawnTwiceInTheCurrentColours)
{
    TextBox box;
    box.SetFont("ARIAL", 48, -1);
    box.AddText("I", kOpaqueWhite);
    const Quad q = QuadOf(*box.GetText(), 0);
    // The text starts 8 pixels in from the corner of the box, in both directions.
    const int midX = 8 + static_cast<int>((q.corner[0].x + q.corner[2].x) / 2);
    const int midY = 8 + static_cast<int>((q.corner[0].y + q.corner[2].y) / 2);

    Begin(96, 96);
    // A red ground sets both the black and the white copy apart from places where nothing was
    // drawn.
    Graphics::ClearF(1, 0, 0, 1);
    Graphics::SetColor(0, 0, 0, 1);
    // The shadow, 20 lower, is drawn first so that the white copy covers it where the two overlap.
    box.SetPosition({0, 20});
    box.DrawText();
    Graphics::SetColor(1, 1, 1, 1);
    box.SetPosition({0, 0});
    box.DrawText();
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, midX, midY, {255, 255, 255, 255}, 40));
    // Below the white glyph's foot only its black shadow shows.
    const int foot = 8 + static_cast<int>(q.corner[2].y) + 10;
    EXPECT_TRUE(PixelNear(image, midX, foot, {0, 0, 0, 255}, 40)) << PixelAt(image, midX, foot)[0];
}

TEST_F(TextTest, DrawnStringTakesTheCurrentColourOnce)
{
    const auto big = std::make_shared<Font>(test::AssetPath("fonts/ARIAL.ttf"), 48);
    // Never drawn: it only tells where the glyph will lie, since the shared text object is empty
    // after DrawText.
    Text probe(big);
    probe.AddString("I", kOpaqueWhite, {40, 10}, 0.0f, {1, 1});
    const Quad q = QuadOf(probe, 0);
    const int midX = static_cast<int>((q.corner[0].x + q.corner[2].x) / 2);
    const int midY = static_cast<int>((q.corner[0].y + q.corner[2].y) / 2);

    struct Case
    {
        Vector<float, 4> colour;
        Rgba expected;
    };
    // Half a channel, or half alpha over black, gives 0.5 * 255 = 128. Applied twice, the colour
    // would give 0.25 * 255 = 64, well outside the tolerance of 24.
    for (const Case& c : {Case{{0.5f, 1.0f, 0.5f, 1.0f}, {128, 255, 128, 255}},
                          Case{{1.0f, 1.0f, 1.0f, 0.5f}, {128, 128, 128, 255}}})
    {
        Begin(128, 96);
        Graphics::SetTextFont(big);
        Graphics::SetColorV(c.colour);
        Graphics::DrawText("I", {40, 10}, 0.0f, {1, 1});
        Graphics::SetColor(1, 1, 1, 1);
        const Image image = Finish();
        EXPECT_TRUE(PixelNear(image, midX, midY, c.expected, 24));
    }
}

} // namespace
} // namespace qel
