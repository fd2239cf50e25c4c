#pragma once

// The drawing state shared by the state functions and the draw calls; not
// for users of the graphics library.

#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/Vertices.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace qel {

class VertexFormat;

namespace Graphics::detail {

struct DrawingState
{
    std::mutex loadMutex;
    // Width, height, x, y as last set; only the height is read back.
    std::array<int, 4> viewport{};
    Vector<float, 4> colour;
    Vector<std::uint8_t, 4> colourBytes;
    bool transformDirty = false;
    Matrix4 projection = Matrix4::Zero();
    std::vector<Matrix4> transforms;
    std::vector<Vertex3D> vertices;
    std::vector<std::uint32_t> indices;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    std::shared_ptr<Mesh> batchMesh;
    GLenum batchPrimitive = GL_TRIANGLES;
    std::shared_ptr<ImageTexture> mainImage;
    BlendMode blendMode = BlendMode::Alpha;
};

DrawingState& State();

void ApplyVertexFormat(const VertexFormat& format);
void UploadTransform();
void ApplyBlendMode();

// Truncates 255 x c, as vertex colours are stored. Components outside 0..1
// (or not a number) are held to the byte's range rather than converted with
// undefined results.
inline std::uint8_t ToByte(float c)
{
    const float v = 255.0f * c;
    return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

inline Vector<std::uint8_t, 4> ToBytes(Vector<float, 4> c)
{
    return {ToByte(c.x), ToByte(c.y), ToByte(c.z), ToByte(c.w)};
}

} // namespace Graphics::detail
} // namespace qel
