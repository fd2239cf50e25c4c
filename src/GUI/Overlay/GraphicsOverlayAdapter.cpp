#include "GUI/Overlay/GraphicsOverlayAdapter.h"

#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Graphics/Vertices.h"
#include "RVL/Image/Image.h"

#include <glad/gl.h>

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
    if (opaque && image.GetChannels() == 4)
        texture->SetSwizzle(0, 1, 2, 5);
    return std::make_shared<Texture>(std::move(texture));
}

Image GraphicsOverlayAdapter::RasteriseGerber(const GerberRenderTarget& target, const GerberTessellation& tessellate)
{
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const Matrix4 projection = Graphics::GetProjection();
    const auto colour = Graphics::GetColor();
    auto restore = [&] {
        Graphics::ResetRenderTarget();
        Graphics::SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        Graphics::SetProjection(projection);
        Graphics::SetColorV(colour);
    };
    const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{target.width, target.height}, 4, PixelFormat::UInt8);
    Graphics::SetRenderTarget(canvas);
    Image picture;
    try {
        Graphics::SetViewport(0, 0, target.width, target.height);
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
            // Drawn under the caller's transform, which is the identity where
            // overlays render: before their own transform is applied.
            Graphics::DrawMeshAt(gl, {0.0f, 0.0f}, 0.0f, {1.0f, 1.0f}, {0.0f, 0.0f});
        });
        Graphics::Flush();
        picture = canvas->GetImage();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return picture;
}

std::shared_ptr<OverlayTexture> GraphicsOverlayAdapter::RenderGerber(const GerberRenderTarget& target,
                                                                     const GerberTessellation& tessellate)
{
    auto texture = std::make_shared<ImageTexture>(RasteriseGerber(target, tessellate), true);
    texture->SetFilter(1, 1);
    return std::make_shared<Texture>(std::move(texture));
}

} // namespace qel
