/*
 * Draws one fixed scene into an off-screen target and compares it pixel by pixel with a stored
 * picture. Begin and Finish enclose the drawing, and Finish hands back the image. The comparison
 * tolerates small differences between drivers through two limits, one on the number of clearly
 * wrong pixels and one on the mean difference over all channels. With RVL_UPDATE_REFERENCE set to
 * something, the case stores the new picture and skips the comparison.
 */
#include "DrawingTarget.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Graphics/Vertices.h"
#include "RVL/Image/Image.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace qel {
namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr const char* kReference = "tests/RVL/Graphics/data/reference_scene.png";

std::shared_ptr<ImageTexture> Checker()
{
    Image image(8, 8, 4, Image::kUnsigned8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            std::uint8_t* p = image.GetData() + (y * 8 + x) * 4;
            // Halving the coordinates as integers makes cells of 2 by 2 pixels, four along each
            // side. Pixel (0, 0) gives 0 + 0 and is dark, (2, 0) gives 1 + 0 and is light, and (2,
            // 2) gives 2 and is dark again.
            const bool dark = ((x / 2) + (y / 2)) % 2 == 0;
            p[0] = dark ? 40 : 250;
            p[1] = dark ? 60 : 200;
            p[2] = dark ? 200 : 40;
            p[3] = 255;
        }
    auto texture = std::make_shared<ImageTexture>(image, false);
    texture->SetFilter(0, 0);
    return texture;
}

// The corners lie about one unit from the origin (0.87² + 0.5² is about 1.01), so the scale given
// when drawing is also roughly the triangle's radius in pixels. Each corner has its own colour, so
// a swapped vertex or channel changes the picture.
std::shared_ptr<Mesh> ColouredTriangle()
{
    const std::vector<Vertex2D> vertices{Vertex2D({0, -1}, 255, 0, 0, 255, {0, 0}),
                                         Vertex2D({0.87f, 0.5f}, 0, 255, 0, 255, {0, 0}),
                                         Vertex2D({-0.87f, 0.5f}, 0, 0, 255, 255, {0, 0})};
    auto mesh = std::make_shared<Mesh>(GetDefault2DVertexFormat(), 3, PrimitiveType::Triangles);
    mesh->UpdateVertices(0, vertices.data(), vertices.size() * sizeof(Vertex2D));
    return mesh;
}

// A plot-like scene that touches every drawing path: the background
// gradient, filled and translucent rectangles, a scaled and a turned
// texture, a long polyline and a turned mesh under a pushed transform.
void DrawScene()
{
    Graphics::FillRectGradient({0, 0}, {kWidth, kHeight}, {0, 70 / 255.0f, 120 / 255.0f, 1},
                               {0, 0, 64 / 255.0f, 1});
    Graphics::SetColor(0.9f, 0.9f, 0.9f, 1);
    Graphics::FillRectXYWH(10, 10, 100, 4);
    Graphics::SetColor(1, 0.5f, 0, 0.5f);
    Graphics::FillRect({30, 20}, {60, 50});
    Graphics::SetColor(0, 1, 0.5f, 0.5f);
    Graphics::FillRect({60, 40}, {60, 50});

    const auto checker = Checker();
    Graphics::SetColor(1, 1, 1, 1);
    Graphics::DrawTexture(checker, {140, 20}, 0.0f, {6, 6}, {0, 0});
    Graphics::DrawTexture(checker, {210, 140}, std::numbers::pi_v<float> / 6, {4, 4}, {4, 4});
    Graphics::DrawTextureRegion(checker, {10, 150}, {60, 30}, {0, 0}, {0.5f, 0.25f});

    std::vector<Vector<float, 2>> points;
    // Each step adds both ends of a segment, so inner points appear twice: 200 segments make 400
    // points. The curve runs from x = 20 to 220 and swings between y = 100 and 140.
    for (int i = 0; i < 200; ++i)
    {
        const auto x0 = static_cast<float>(i), x1 = static_cast<float>(i + 1);
        points.push_back({20 + x0, 120 + 20 * std::sin(x0 / 12)});
        points.push_back({20 + x1, 120 + 20 * std::sin(x1 / 12)});
    }
    Graphics::SetColor(1, 1, 0.2f, 1);
    Graphics::DrawLines(points.data(), points.size());

    Graphics::Push();
    // Acts on the mesh before its own scale: one unit becomes 30 pixels.
    Graphics::Translate({1, 0});
    Graphics::SetColor(1, 1, 1, 0.8f);
    Graphics::DrawMeshAt(ColouredTriangle(), {100, 150}, 0.3f, {30, 30}, {0, 0});
    // Matches the Push above, so the extra translation ends with the mesh.
    Graphics::Pop(1);
    Graphics::SetColor(1, 1, 1, 1);
}

class ReferenceSceneTest : public test::DrawingTest
{
};

TEST_F(ReferenceSceneTest, SceneMatchesTheStoredPicture)
{
    Begin(kWidth, kHeight);
    DrawScene();
    const Image actual = Finish();

    const std::string path = test::SourcePath(kReference);
    // Set when the scene changes on purpose, to store the new picture.
    if (const char* update = std::getenv("RVL_UPDATE_REFERENCE"); update != nullptr && *update != '\0')
    {
        std::ofstream(path, std::ios::binary) << actual.EncodePNG();
        // GTEST_SKIP returns from the test, so a freshly stored picture is not compared with
        // itself.
        GTEST_SKIP() << "stored " << path;
    }
    const std::string encoded = fs::ReadEntireFile(path);
    const Image expected = Image::LoadFromMemory(std::as_bytes(std::span(encoded)));
    // These must be fatal checks: the loop below indexes both images by the constants, and a
    // smaller stored picture would be read past its end.
    ASSERT_EQ(expected.GetWidth(), kWidth);
    ASSERT_EQ(expected.GetHeight(), kHeight);
    ASSERT_EQ(expected.GetChannels(), 4);

    // Rasterisers may differ on edge and smoothed-line pixels; anything
    // misplaced, missing or miscoloured shows in many pixels at once.
    int differing = 0;
    long total = 0;
    const std::size_t samples = static_cast<std::size_t>(kWidth) * kHeight * 4;
    for (std::size_t i = 0; i < samples; i += 4)
    {
        // A pixel counts once, by its worst channel, while the total gathers every channel. A few
        // large errors therefore show in the count, and a faint shift across the whole picture
        // shows in the mean.
        int worst = 0;
        for (std::size_t c = 0; c < 4; ++c)
        {
            const int d = std::abs(int{actual.GetData()[i + c]} - int{expected.GetData()[i + c]});
            worst = std::max(worst, d);
            total += d;
        }
        if (worst > 24)
            ++differing;
    }
    const double mean = static_cast<double>(total) / static_cast<double>(samples);
    // 256 * 192 is 49152 pixels, and the integer division by 200 gives 245, so the 246th differing
    // pixel fails the case. The mean is taken over 196608 channel samples, on the scale of 0 to
    // 255.
    if (differing > kWidth * kHeight / 200 || mean > 1.5)
    {
        std::ofstream("reference_scene.actual.png", std::ios::binary) << actual.EncodePNG();
        ADD_FAILURE() << differing << " pixels differ, mean difference " << mean
                      << "; the picture drawn is reference_scene.actual.png in the test's folder";
    }
}

} // namespace
} // namespace qel
