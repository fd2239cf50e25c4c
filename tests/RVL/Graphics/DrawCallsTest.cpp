/*
 * Checks the drawing calls by the pixels they leave and by the number of draw calls they cost. A
 * test calls Begin, draws, and calls Finish, which sends out what is still waiting and returns the
 * picture. Textures, shapes and lines gather in a batch that goes out when the texture changes,
 * when it is full or on a flush, while a mesh sends the batch first and is then drawn by itself.
 * Counts are therefore differences around the calls, and whether they are taken before or after
 * Finish matters. Colour probes mostly sit just inside and just outside the expected edges.
 */
#include "DrawingTarget.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Graphics/Vertices.h"
#include "RVL/Image/Image.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <vector>

namespace qel {
namespace {

using test::DrawCallCount;
using test::PixelNear;
using test::Rgba;

// The same colour as the background that Begin clears to, so a probe for it means that nothing
// visible was drawn there.
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// A picture whose upper half is red and lower half blue, so that its
// orientation shows.
std::shared_ptr<ImageTexture> RedOverBlue(int width, int height)
{
    Image image(width, height, 4, Image::kUnsigned8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            std::uint8_t* p = image.GetData() + (y * width + x) * 4;
            // Integer division: of two rows, row 0 is red and row 1 blue; of three, the middle one
            // would be blue.
            const bool upper = y < height / 2;
            p[0] = upper ? 255 : 0;
            p[1] = 0;
            p[2] = upper ? 0 : 255;
            p[3] = 255;
        }
    auto texture = std::make_shared<ImageTexture>(image, false);
    // Nearest texels: magnified pictures keep a sharp edge between halves.
    texture->SetFilter(0, 0);
    return texture;
}

// A unit square (0, 0)-(1, 1) in the default 2-D format, indexed or not.
std::shared_ptr<Mesh> UnitSquare(bool indexed)
{
    // The texture coordinates are (0, 0) at every corner, so a textured square shows the first
    // texel all over.
    const auto corner = [](float x, float y) { return Vertex2D({x, y}, 255, 255, 255, 255, {0, 0}); };
    if (indexed)
    {
        std::vector<Vertex2D> vertices;
        std::vector<std::uint32_t> indices;
        AppendQuad(vertices, indices, corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1));
        auto mesh = std::make_shared<Mesh>(GetDefault2DVertexFormat(), 4, 6, PrimitiveType::Triangles);
        mesh->UpdateVertices(0, vertices.data(), vertices.size() * sizeof(Vertex2D));
        mesh->UpdateIndices(0, indices.data(), indices.size() * 4);
        return mesh;
    }
    // The same two triangles written out, with the diagonal's corners (0, 0) and (1, 1) given
    // twice, because there are no indices to share them.
    const std::vector<Vertex2D> vertices{corner(0, 0), corner(1, 0), corner(1, 1),
                                         corner(0, 0), corner(1, 1), corner(0, 1)};
    auto mesh = std::make_shared<Mesh>(GetDefault2DVertexFormat(), 6, PrimitiveType::Triangles);
    mesh->UpdateVertices(0, vertices.data(), vertices.size() * sizeof(Vertex2D));
    return mesh;
}

class DrawCallsTest : public test::DrawingTest
{
};

TEST_F(DrawCallsTest, TextureIsPlacedByItsPivot)
{
    Begin(200, 200);
    // The pivot is the centre of the 64 x 32 picture and lands on (100, 100), so pixels 68 to 131
    // across and 84 to 115 down are covered, and blue starts at row 100.
    Graphics::DrawTexture(RedOverBlue(64, 32), {100, 100}, 0.0f, {1, 1}, {32, 16});
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, 68, 84, kRed));
    EXPECT_TRUE(PixelNear(image, 131, 99, kRed));
    EXPECT_TRUE(PixelNear(image, 68, 100, kBlue));
    EXPECT_TRUE(PixelNear(image, 131, 115, kBlue));
    // One pixel beyond the left, right, top and bottom edges.
    for (const auto& [x, y] : {std::pair{67, 90}, std::pair{132, 90}, std::pair{100, 83}, std::pair{100, 116}})
        EXPECT_TRUE(PixelNear(image, x, y, kBlack));
}

TEST_F(DrawCallsTest, PositiveRotationTurnsTheTextureClockwiseAboutThePivot)
{
    // Corner (W, 0) goes to (0, W) from the position: the picture hangs down
    // to the left of x = 100, its first (red) row along x = 100.
    Begin(200, 200);
    // A quarter turn takes (x, y) to (-y, x) with y downwards. The picture covers x from 68 to 100
    // and y from 50 to 114, and its red half, 16 rows deep, lies between x = 84 and 100.
    Graphics::DrawTexture(RedOverBlue(64, 32), {100, 50}, std::numbers::pi_v<float> / 2, {1, 1}, {0, 0});
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, 98, 52, kRed));
    EXPECT_TRUE(PixelNear(image, 85, 112, kRed));
    EXPECT_TRUE(PixelNear(image, 69, 52, kBlue));
    EXPECT_TRUE(PixelNear(image, 80, 112, kBlue));
    for (const auto& [x, y] : {std::pair{101, 80}, std::pair{67, 80}, std::pair{85, 48}, std::pair{85, 115}})
        EXPECT_TRUE(PixelNear(image, x, y, kBlack));
}

TEST_F(DrawCallsTest, TextureIsScaledAndTintedByTheCurrentColour)
{
    Begin(40, 40);
    Graphics::SetColor(1, 1, 1, 1);
    // 4 x 2 texels scaled by (5, 10) cover 20 x 20 pixels, with the edge between red and blue at y
    // = 10.
    Graphics::DrawTexture(RedOverBlue(4, 2), {0, 0}, 0.0f, {5, 10}, {0, 0});
    // The tint multiplies the texels: with red at 0 the upper row turns black and the blue one
    // stays. The picture drawn before keeps its red.
    Graphics::SetColor(0, 1, 1, 1);
    Graphics::DrawTexture(RedOverBlue(4, 2), {20, 20}, 0.0f, {1, 1}, {0, 0});
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, 19, 9, kRed));
    EXPECT_TRUE(PixelNear(image, 19, 19, kBlue));
    EXPECT_TRUE(PixelNear(image, 20, 10, kBlack));
    EXPECT_TRUE(PixelNear(image, 21, 20, kBlack));
    EXPECT_TRUE(PixelNear(image, 21, 21, kBlue));
}

TEST_F(DrawCallsTest, TextureRegionMapsItsCoordinatesOntoTheRectangle)
{
    // The lower half of the picture, stretched over the rectangle.
    Begin(20, 20);
    // The last two arguments are the texture coordinates at the rectangle's first and opposite
    // corners. They need not rise, and a falling v turns the picture over.
    Graphics::DrawTextureRegion(RedOverBlue(4, 4), {0, 0}, {10, 10}, {0, 0.5f}, {1, 1});
    // The upper half, upside down.
    Graphics::DrawTextureRegion(RedOverBlue(4, 4), {10, 10}, {10, 10}, {0, 0.5f}, {1, 0});
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, 1, 1, kBlue));
    EXPECT_TRUE(PixelNear(image, 8, 8, kBlue));
    // Here v runs from 0.5 at the top to 0 at the bottom. Row 12 samples 0.5 - 0.25 * 0.5 = 0.375,
    // which is still in the red half.
    EXPECT_TRUE(PixelNear(image, 12, 12, kRed));
    EXPECT_TRUE(PixelNear(image, 12, 18, kRed));
}

TEST_F(DrawCallsTest, ChangeOfTextureFlushesAndEmptyTexturesDrawNothing)
{
    Begin(20, 20);
    // Two textures with equal pixels: it is the object that decides whether a batch can go on, not
    // its contents.
    const auto a = RedOverBlue(2, 2);
    const auto b = RedOverBlue(2, 2);
    const auto before = DrawCallCount();
    Graphics::DrawTexture(a, {0, 0}, 0.0f, {1, 1}, {0, 0});
    Graphics::DrawTexture(a, {4, 0}, 0.0f, {1, 1}, {0, 0});
    // A null texture must neither flush the batch nor replace the main image, which the two checks
    // after these calls show.
    Graphics::DrawTexture(nullptr, {8, 0}, 0.0f, {1, 1}, {0, 0});
    Graphics::DrawTextureRegion(nullptr, {8, 0}, {4, 4}, {0, 0}, {1, 1});
    EXPECT_EQ(DrawCallCount() - before, 0u);
    EXPECT_EQ(Graphics::GetMainImage(), a);
    // The batch cannot hold two textures, so both quads of the first go out together in one call
    // before the main image changes.
    Graphics::DrawTexture(b, {0, 4}, 0.0f, {1, 1}, {0, 0});
    EXPECT_EQ(DrawCallCount() - before, 1u);
    // Back to untextured: the white texture again.
    Graphics::FillRectXYWH(10, 10, 2, 2);
    // This second call carries the quad of b. The rectangle itself is still waiting and is sent by
    // Finish.
    EXPECT_EQ(DrawCallCount() - before, 2u);
    EXPECT_EQ(Graphics::GetMainImage(), Graphics::GetWhiteTexture());
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, 8, 0, kBlack));
    EXPECT_TRUE(PixelNear(image, 10, 10, kWhite));
    EXPECT_TRUE(PixelNear(image, 4, 0, kRed));
}

TEST_F(DrawCallsTest, GradientCornersIgnoreTheCurrentColour)
{
    Begin(10, 20);
    // Green at a quarter alpha would show at once, as green in the corners or as a darker picture,
    // if the gradient took it up.
    Graphics::SetColor(0, 1, 0, 0.25f);
    Graphics::FillRectGradient({0, 0}, {10, 20}, {1, 0, 0, 1}, {0, 0, 1, 1});
    const Image image = Finish();
    // Colours are sampled at pixel centres. Row 0 is 0.5 / 20 = 2.5 % of the way down, giving red
    // 249 and blue 6; row 10 is 52.5 % down, giving red 121 and blue 134, which the tolerance of 8
    // below allows for.
    const Rgba top = test::PixelAt(image, 0, 0);
    const Rgba bottom = test::PixelAt(image, 9, 19);
    EXPECT_GE(top[0], 240);
    EXPECT_LE(top[2], 15);
    EXPECT_EQ(top[1], 0);
    EXPECT_GE(bottom[2], 240);
    EXPECT_LE(bottom[0], 15);
    EXPECT_EQ(bottom[1], 0);
    // Halfway down, half of each.
    EXPECT_TRUE(PixelNear(image, 5, 10, {124, 0, 130, 255}, 8));
}

TEST_F(DrawCallsTest, LongLineListDrawsEverySegment)
{
    // 5,000 points: 2,500 vertical segments, one per column, far more than
    // one batch holds.
    constexpr int kSegments = 2500;
    std::vector<Vector<float, 2>> points;
    for (int i = 0; i < kSegments; ++i)
    {
        // The half puts the line on the centre of column i, so that a segment lights its own
        // column and a lost one leaves a dark column.
        points.push_back({i + 0.5f, 0.0f});
        points.push_back({i + 0.5f, 4.0f});
    }
    Begin(kSegments, 4);
    Graphics::SetBlendMode(BlendMode::None);
    const auto before = DrawCallCount();
    Graphics::DrawLines(points.data(), points.size());
    const Image image = Finish();
    // Counted after Finish, so the last, partly filled batch is included. A batch has to end on a
    // whole segment, or the pair split between two batches would be missing below.
    EXPECT_EQ(DrawCallCount() - before, 3u);
    for (int x = 0; x < kSegments; ++x)
        ASSERT_GT(test::PixelAt(image, x, 2)[0], 128) << "segment " << x;
}

TEST_F(DrawCallsTest, OddLastPointPairsWithTheNextListUnlessFlushedBetween)
{
    // The first two points make a segment along the centre of row 1; the third is left without a
    // partner.
    const Vector<float, 2> three[3] = {{0, 1.5f}, {10, 1.5f}, {0, 5.5f}};
    const Vector<float, 2> next[1] = {{10, 5.5f}};
    const Vector<float, 2> more[2] = {{10, 5.5f}, {20, 5.5f}};
    for (const bool flushBetween : {false, true})
    {
        SCOPED_TRACE(flushBetween);
        Begin(20, 8);
        Graphics::SetBlendMode(BlendMode::None);
        Graphics::DrawLines(three, 3);
        // One point alone adds nothing.
        Graphics::DrawLines(next, 1);
        if (flushBetween)
            Graphics::Flush();
        // Without a flush, the first point here completes the waiting (0, 5.5), and (20, 5.5) is
        // left over in its turn. After a flush the two points form their own segment from x = 10
        // to 20, so pixel (5, 5) stays dark.
        Graphics::DrawLines(more, 2);
        const Image image = Finish();
        EXPECT_GT(test::PixelAt(image, 5, 1)[0], 128);
        // With no flush, (0, 5.5) pairs with (10, 5.5); a flush drops it.
        if (flushBetween)
            EXPECT_LT(test::PixelAt(image, 5, 5)[0], 64);
        else
            EXPECT_GT(test::PixelAt(image, 5, 5)[0], 128);
        Graphics::BeginFrame();
    }
}

TEST_F(DrawCallsTest, MeshIsMovedByOriginScaleRotationThenPosition)
{
    // T(-o) takes the square to (-0.5, -0.5)-(0.5, 0.5); S to 10 x 20;
    // R(pi/2) to 20 wide, 10 high; T to (90, 45)-(110, 55).
    Begin(200, 100);
    const auto before = DrawCallCount();
    Graphics::DrawMesh(UnitSquare(true), 1, {100, 50, 0}, std::numbers::pi_v<float> / 2, {10, 20, 1},
                       {0.5f, 0.5f, 0});
    // Nothing was batched before, so the mesh is the only call.
    EXPECT_EQ(DrawCallCount() - before, 1u);
    // Whatever DrawMesh pushes it has to pop, or later drawing would inherit the mesh's transform.
    EXPECT_EQ(Graphics::GetTransformDepth(), 1u);
    const Image image = Finish();
    EXPECT_TRUE(PixelNear(image, 91, 46, kWhite));
    EXPECT_TRUE(PixelNear(image, 108, 53, kWhite));
    EXPECT_TRUE(PixelNear(image, 88, 50, kBlack));
    // Tells the order apart: scaling after the rotation would make the shape 10 wide and 20 high,
    // from y = 40 to 60, and cover this pixel.
    EXPECT_TRUE(PixelNear(image, 100, 43, kBlack));
    EXPECT_TRUE(PixelNear(image, 100, 56, kBlack));
}

TEST_F(DrawCallsTest, CallersTransformActsOnTheMeshFirst)
{
    Begin(32, 8);
    // A vertex is moved by 10 first and then scaled by 2, so (0, 0) ends at (20, 0) and the
    // doubled square covers columns 20 and 21.
    Graphics::Translate({10, 0});
    Graphics::DrawMeshAt(UnitSquare(true), {0, 0}, 0.0f, {2, 2}, {0, 0});
    // Scale (1, 1, 5): z is not looked at, so nothing is pushed or scaled.
    Graphics::DrawMesh(UnitSquare(true), 1, {0, 0, 0}, 0.0f, {1, 1, 5}, {0, 0, 0});
    // The caller's transform comes back unchanged after both calls.
    EXPECT_EQ(Graphics::GetTransform(), Matrix4::Translate({10, 0, 0}));
    const Image image = Finish();
    // (1, 0) of the first lands at (22, 0); the second covers (10, 0)-(11, 1).
    EXPECT_TRUE(PixelNear(image, 21, 1, kWhite));
    EXPECT_TRUE(PixelNear(image, 22, 1, kBlack));
    EXPECT_TRUE(PixelNear(image, 10, 0, kWhite));
    EXPECT_TRUE(PixelNear(image, 11, 0, kBlack));
    EXPECT_TRUE(PixelNear(image, 12, 0, kBlack));
}

TEST_F(DrawCallsTest, MeshIsDrawnInOneCallWithOrWithoutIndicesAndInstances)
{
    struct Case
    {
        bool indexed;
        std::uint32_t instances;
    };
    // The four ways of issuing a mesh: with or without indices, single or instanced.
    for (const Case c : {Case{true, 1}, Case{false, 1}, Case{true, 3}, Case{false, 3}})
    {
        SCOPED_TRACE(testing::Message() << c.indexed << " " << c.instances);
        Begin(8, 8);
        const auto mesh = UnitSquare(c.indexed);
        // Puts something in the batch for DrawMesh to send first. It is queued before the colour
        // turns red, so it must come out white.
        Graphics::FillRectXYWH(6, 6, 2, 2);
        Graphics::SetColor(1, 0, 0, 1);
        const auto before = DrawCallCount();
        Graphics::DrawMesh(mesh, c.instances, {2, 2, 0}, 0.0f, {4, 4, 1}, {0, 0, 0});
        // The batch first, then the mesh itself.
        EXPECT_EQ(DrawCallCount() - before, 2u);
        const Image image = Finish();
        // Meshes take the current colour through the shader.
        EXPECT_TRUE(PixelNear(image, 3, 3, kRed));
        EXPECT_TRUE(PixelNear(image, 7, 7, kWhite));
        EXPECT_TRUE(PixelNear(image, 1, 1, kBlack));
        // The current colour outlasts Begin, and the next round's rectangle has to be white.
        Graphics::SetColor(1, 1, 1, 1);
    }
}

TEST_F(DrawCallsTest, MeshTextureBecomesTheMainImageAndNoMeshDrawsNothing)
{
    Begin(8, 8);
    const auto mesh = UnitSquare(true);
    const auto texture = RedOverBlue(2, 2);
    mesh->SetTexture(texture);
    const auto before = DrawCallCount();
    // No mesh means no draw call, and no transform or texture change either.
    Graphics::DrawMesh(nullptr, 1, {1, 1, 0}, 0.0f, {1, 1, 1}, {0, 0, 0});
    EXPECT_EQ(DrawCallCount() - before, 0u);
    Graphics::DrawMeshAt(mesh, {0, 0}, 0.0f, {8, 8}, {0, 0});
    EXPECT_EQ(Graphics::GetMainImage(), texture);
    const Image image = Finish();
    // Red even at the centre of the square, since its corners all sample the texture's first
    // texel.
    EXPECT_TRUE(PixelNear(image, 4, 4, kRed));
}

} // namespace
} // namespace qel
