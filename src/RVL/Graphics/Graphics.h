#pragma once

#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Graphics/Matrix4.h"
#include "RVL/Graphics/Vector.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace qel {

class Canvas;
class Font;
class ImageTexture;
class Mesh;
class Shader;
class Text;

enum class BlendMode : std::int32_t
{
    Alpha = 0,
    None = 1,
    Add = 2,
    Subtract = 3,
    Multiply = 4,
};

// The one process-wide drawing state over the current OpenGL context.
// Small primitives (rectangles, textured quads, lines) are collected into
// one batch and drawn with a single call; the batch is drawn before any
// state change that would alter how it looks, so callers may interleave
// state changes and primitives freely. Meshes are drawn at once.
// GUI thread only, with the application's context current.
namespace Graphics {

// Resolves one OpenGL entry point by name.
using GLLoader = void* (*)(const char* name);

// Up to 512 quads or 2048 line points go into one draw call.
inline constexpr std::uint32_t kBatchVertices = 2048;
inline constexpr std::uint32_t kBatchIndices = 4096;

// The first call loads the entry points (through `loader`, or the system's
// default loader when null) and checks for OpenGL 4.3; every call that finds
// OpenGL loaded (re)creates the batch, the white texture and the default
// shader (read from "assets" under the working directory) and resets colour
// and transform. After the entry points failed to load, later calls return
// silently and nothing is ever drawn.
void Load(GLLoader loader = nullptr);

void Flush();

void Clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
void ClearF(float r, float g, float b, float a);
void ClearDepth();
void SetViewport(int x, int y, int width, int height);
void SetViewportRect(Vector<int, 2> position, Vector<int, 2> size);
// The rectangle counts from the top-left corner of the viewport's height.
void SetScissor(Vector<int, 2> position, Vector<int, 2> size);
void ClearScissor();
void SetDepthTest(bool on);
void SetLineSmooth(bool on);
// The width of lines (line meshes, DrawLines) in framebuffer pixels; 1 after
// Load. Windows set it to their framebuffer's scale, so that lines are as
// wide on a high-density screen as on an ordinary one.
void SetLineWidth(float width);

void SetColor(float r, float g, float b, float a);
void SetColorV(Vector<float, 4> colour);
Vector<float, 4> GetColor();
// The current colour as written into batched vertices (truncated 255 x c).
Vector<std::uint8_t, 4> GetColorBytes();

void SetBlendMode(BlendMode mode);
BlendMode GetBlendMode();
// Empty: the window's default framebuffer. The viewport is left alone.
void SetRenderTarget(std::shared_ptr<Canvas> canvas);
void ResetRenderTarget();
// Empty: the default shader.
void UseShader(std::shared_ptr<Shader> shader);
// Does not flush: callers flush before they change the texture of a batch.
void SetMainImage(std::shared_ptr<ImageTexture> texture);
const std::shared_ptr<ImageTexture>& GetMainImage();

// The model transform stack. Each new operation applies after those already
// on the top: Translate(p) then Scale(s) scales the translation too.
void ResetTransform();
void Push();
// Removes `count` transforms; the bottom one is never removed.
void Pop(int count);
void Translate(Vector<float, 2> offset);
void TranslateXYZ(Vector<float, 3> offset);
void Rotate(float angle);
void Scale(Vector<float, 2> factors);
// Replaces the top transform: after a Push, the Pop brings back the one it
// replaced.
void SetTransform(const Matrix4& transform);
const Matrix4& GetTransform();
std::size_t GetTransformDepth();

// `topLeft` maps to the viewport's top-left corner, `bottomRight` to its
// bottom-right; depth testing off.
void SetOrtho(Vector<float, 2> topLeft, Vector<float, 2> bottomRight);
// Pixel coordinates with y growing downwards.
void SetOrtho2D(Vector<float, 2> size);
// Depth testing on.
void SetPerspective(Vector<float, 2> viewportSize, float fieldOfView, Vector<float, 3> eye,
                    Vector<float, 3> target, Vector<float, 3> up, float near, float far);
void SetProjection(const Matrix4& projection);
Matrix4 GetProjection();

// Back to the window's framebuffer, the default shader, identity transform,
// no scissor and alpha blending; projection, viewport, colour and depth
// state are kept.
void BeginFrame();

// Draw calls. Positions are in the coordinates of the current transform and
// projection; colours come from the current colour except for the gradient.
void FillRect(Vector<float, 2> position, Vector<float, 2> size);
void FillRectXYWH(float x, float y, float width, float height);
void FillRectGradient(Vector<float, 2> position, Vector<float, 2> size, Vector<float, 4> top,
                      Vector<float, 4> bottom);
// `origin` is the pivot in texture pixels: it lands on `position`, and the
// picture turns about it (clockwise for positive angles in y-down pixels).
void DrawTexture(std::shared_ptr<ImageTexture> texture, Vector<float, 2> position, float rotation,
                 Vector<float, 2> scale, Vector<float, 2> origin);
void DrawTextureRegion(std::shared_ptr<ImageTexture> texture, Vector<float, 2> position, Vector<float, 2> size,
                       Vector<float, 2> topLeftUv, Vector<float, 2> bottomRightUv);
// Points 0-1, 2-3, ... are segments. An odd last point pairs with the first
// point of the next call unless a flush comes between.
void DrawLines(const Vector<float, 2>* points, std::uint64_t count);
// Drawn at once as projection x T(position) x R x S x T(-origin) x top x v;
// instanced when `instances` is not 1.
void DrawMesh(const std::shared_ptr<Mesh>& mesh, std::uint32_t instances, Vector<float, 3> position,
              float rotation, Vector<float, 3> scale, Vector<float, 3> origin);
void DrawMeshAt(const std::shared_ptr<Mesh>& mesh, Vector<float, 2> position, float rotation,
                Vector<float, 2> scale, Vector<float, 2> origin);

// Text. The placement is in the text's vertices; position, rotation and
// scale of the object calls apply on top of it, and glyph colours are
// multiplied by the current colour. DrawText draws the string in the
// current colour through the state's own text object, which SetTextFont
// makes (or gives a new font); before that, or with an empty font, it draws
// nothing.
void DrawText(std::string_view text, Vector<float, 2> position, float rotation, Vector<float, 2> scale);
void DrawTextObject(const std::shared_ptr<Text>& text, Vector<float, 2> position, float rotation,
                    Vector<float, 2> scale);
void SetTextFont(std::shared_ptr<Font> font);
// The state's text object; empty before the first SetTextFont with a font.
const std::shared_ptr<Text>& GetTextObject();

} // namespace Graphics
} // namespace qel
