#include "GUI/Overlay/GraphicsOverlayAdapter.h"

#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/CanvasDrawingScope.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Graphics/Vertices.h"
#include "RVL/Image/Image.h"

#include <vector>

namespace qel {

namespace {

class Texture final : public OverlayTexture
{
public:
    explicit Texture(std::shared_ptr<ImageTexture> texture) : texture(std::move(texture)) {}
    std::array<std::int32_t, 2> GetSize() const override { return {texture->GetWidth(), texture->GetHeight()}; }
    std::shared_ptr<ImageTexture> texture;
};

} // namespace

GraphicsOverlayAdapter::GraphicsOverlayAdapter()
{
    SetOverlayGraphics(this);
}

GraphicsOverlayAdapter::~GraphicsOverlayAdapter()
{
    SetOverlayGraphics(nullptr);
}

void GraphicsOverlayAdapter::PushTransform()
{
    Graphics::Push();
}

void GraphicsOverlayAdapter::PopTransform()
{
    Graphics::Pop(1);
}

void GraphicsOverlayAdapter::Translate(float x, float y)
{
    Graphics::Translate({x, y});
}

void GraphicsOverlayAdapter::Rotate(float radians)
{
    Graphics::Rotate(radians);
}

void GraphicsOverlayAdapter::Scale(float x, float y)
{
    Graphics::Scale({x, y});
}

void GraphicsOverlayAdapter::SetColor(float red, float green, float blue, float alpha)
{
    Graphics::SetColor(red, green, blue, alpha);
}

void GraphicsOverlayAdapter::FillRect(float x, float y, float width, float height)
{
    Graphics::FillRectXYWH(x, y, width, height);
}

void GraphicsOverlayAdapter::DrawUnitQuad(const OverlayTexture& texture)
{
    const auto& image = static_cast<const Texture&>(texture).texture;
    Graphics::DrawTextureRegion(image, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f});
}

std::shared_ptr<OverlayTexture> GraphicsOverlayAdapter::CreateImageTexture(const Image& image, bool opaque)
{
    auto texture = std::make_shared<ImageTexture>(image, true);
    texture->SetFilter(1, 1);
    // Grey pictures arrive as one red channel (and alpha as green): they are
    // read back as grey, not as the red and green they are stored in.
    switch (image.GetChannels()) {
    case 1: texture->SetSwizzle(0, 0, 0, 5); break;
    case 2: texture->SetSwizzle(0, 0, 0, opaque ? 5 : 1); break;
    case 4:
        if (opaque)
            texture->SetSwizzle(0, 1, 2, 5);
        break;
    default: break;
    }
    return std::make_shared<Texture>(std::move(texture));
}

Image GraphicsOverlayAdapter::RasteriseGerber(const GerberRenderTarget& target, const GerberTessellation& tessellate)
{
    const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{target.width, target.height}, 4, PixelFormat::UInt8);
    // A layer is rasterised once, at its first draw, from inside whichever
    // window paints it first: that window's transform, scissor, depth test
    // and target must neither shape the texture nor be lost to the window.
    const CanvasDrawingScope scope(canvas);
    Graphics::ClearF(0.0f, 0.05f, 0.25f, 1.0f);
    Graphics::SetOrtho({target.minimum[0], target.minimum[1]}, {target.maximum[0], target.maximum[1]});
    Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    // One vertex array and one buffer serve every chunk: the driver keeps
    // what an earlier draw read from them until that draw is done.
    std::vector<Vertex2D> vertices;
    std::shared_ptr<Mesh> gl;
    tessellate([&](const GerberMeshChunk& chunk) {
        if (chunk.indices.empty())
            return;
        vertices.clear();
        vertices.reserve(chunk.positions.size());
        for (std::size_t i = 0; i < chunk.positions.size(); ++i) {
            const bool on = chunk.coverage[i] == 255;
            vertices.emplace_back(Vector<float, 2>{chunk.positions[i].x, chunk.positions[i].y},
                                  std::uint8_t(on ? 255 : 0), std::uint8_t(on ? 255 : 13),
                                  std::uint8_t(on ? 255 : 64), std::uint8_t(255), Vector<float, 2>{0.0f, 0.0f});
        }
        const auto count = static_cast<std::uint32_t>(vertices.size());
        if (!gl)
            gl = std::make_shared<Mesh>(GetDefault2DVertexFormat(), count, PrimitiveType::Triangles);
        else if (gl->GetVertexCapacity() < count)
            gl->Resize(count);
        gl->UpdateVertices(0, vertices.data(), vertices.size() * sizeof(Vertex2D));
        gl->SetIndices(chunk.indices.data(), chunk.indices.size(), true);
        Graphics::DrawMeshAt(gl, {0.0f, 0.0f}, 0.0f, {1.0f, 1.0f}, {0.0f, 0.0f});
    });
    Graphics::Flush();
    return canvas->GetImage();
}

std::shared_ptr<OverlayTexture> GraphicsOverlayAdapter::RenderGerber(const GerberRenderTarget& target,
                                                                     const GerberTessellation& tessellate)
{
    auto texture = std::make_shared<ImageTexture>(RasteriseGerber(target, tessellate), true);
    texture->SetFilter(1, 1);
    return std::make_shared<Texture>(std::move(texture));
}

} // namespace qel
