// Gerber layers rasterised chunk by chunk against the whole mesh drawn with
// one draw call, on the application's shared OpenGL context. Set
// RVL_SAVE_PICTURES to a folder to keep the pictures.
#include "OverlayWindowTest.h"

#include "App/Overlay/GerberOverlay.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "RVL/App/Gerber/GerberLayer.h"
#include "RVL/App/Gerber/ParseGerber.h"
#include "RVL/Image/Image.h"
#include "support/GerberLayers.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qel::test {
namespace {

class GerberRasteriseTest : public OverlayWindowTest
{
};

// Pixels that are the layer's white and pixels of the background's blue.
std::array<std::size_t, 2> CountWhiteAndBlue(const Image& picture)
{
    std::array<std::size_t, 2> counts{};
    const std::uint8_t* p = picture.GetData();
    for (std::size_t i = 0; i + 3 < picture.GetByteSize(); i += 4)
    {
        counts[0] += p[i] == 255 && p[i + 1] == 255 && p[i + 2] == 255;
        counts[1] += p[i] == 0 && p[i + 1] == 13 && p[i + 2] == 64;
    }
    return counts;
}

// The mesh made and drawn a chunk at a time must give the very picture the
// whole mesh gives in one draw: same extents, same order, holes (coverage 0)
// clearing the pads they pierce and later pads covering earlier holes.
TEST_F(GerberRasteriseTest, ChunkByChunkGivesThePictureOfTheWholeMeshDrawnAtOnce)
{
    ASSERT_TRUE(SharedGLContext::Get()->MakeCurrentOnHost());
    for (auto kind : {GerberLayerKind::Pads, GerberLayerKind::Traces, GerberLayerKind::Arcs})
    {
        SCOPED_TRACE(GerberLayerName(kind));
        const std::string text = MakeGerberLayer(kind, 48 * 1024);
        GerberMesh whole;
        ParseGerber(whole, text);
        const GerberRenderTarget target = GerberOverlay::ComputeRenderTarget(whole);
        const Image before = GraphicsOverlayAdapter::RasteriseGerber(target, [&](const GerberMeshSink& sink) {
            sink(GerberMeshChunk{whole.positions, whole.indices, whole.coverage, 0});
        });

        const GerberLayer layer(text);
        const GerberRenderTarget chunkedTarget = GerberOverlay::ComputeRenderTarget(layer.ComputeBounds());
        EXPECT_EQ(chunkedTarget.minimum, target.minimum);
        EXPECT_EQ(chunkedTarget.maximum, target.maximum);
        ASSERT_EQ(chunkedTarget.width, target.width);
        ASSERT_EQ(chunkedTarget.height, target.height);
        const Image after = GraphicsOverlayAdapter::RasteriseGerber(
            chunkedTarget, [&](const GerberMeshSink& sink) { layer.Tessellate(sink, 2000); });

        ASSERT_EQ(after.GetByteSize(), before.GetByteSize());
        EXPECT_EQ(std::memcmp(after.GetData(), before.GetData(), before.GetByteSize()), 0);
        const auto [white, blue] = CountWhiteAndBlue(after);
        EXPECT_GT(white, after.GetByteSize() / 4 / 100);
        EXPECT_GT(blue, after.GetByteSize() / 4 / 100);
        SavePictureIfAsked("RVL_SAVE_PICTURES", before, std::string(GerberLayerName(kind)) + "_whole");
        SavePictureIfAsked("RVL_SAVE_PICTURES", after, std::string(GerberLayerName(kind)) + "_chunked");
    }
}

} // namespace
} // namespace qel::test
