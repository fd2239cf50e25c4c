/*
 * Turns rectangles, textured quads and line lists into vertices of one shared batch, and draws
 * meshes directly. A shape first passes through Admit, which flushes whatever cannot share a draw
 * with it, and only then writes at the batch's current end. Position and colour are stored per
 * vertex, so shapes that agree in primitive and texture can go out together. DrawMesh goes round
 * the batch: it flushes it, puts its placement on a transform level of its own, draws, and pops
 * that level.
 */
#include "RVL/Graphics/Graphics.h"

#include "RVL/Graphics/GraphicsInternal.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Shader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qel::Graphics {

namespace {

using detail::State;

// Every call draws nothing while the drawing state is not loaded: the batch
// arrays do not exist yet, or OpenGL could not be loaded at all.

// Makes room in the batch for primitives of one kind and texture: whatever
// the batch holds of another kind or texture, or what would overflow it, is
// drawn first.
void Admit(GLenum primitive, const std::shared_ptr<ImageTexture>& texture, std::uint32_t vertices,
           std::uint32_t indices)
{
    // Callers write their vertices right after this and must stay within the counts they asked
    // for, since neither AppendQuad nor DrawLines checks bounds.
    auto& s = State();
    // Pending vertices were laid out for the kind stored until now, so they are drawn before it
    // changes.
    if (s.batchPrimitive != primitive)
    {
        Flush();
        s.batchPrimitive = primitive;
    }
    if (s.mainImage != texture)
    {
        Flush();
        SetMainImage(texture);
    }
    // Exactly filling the batch is allowed; only going over either limit forces a draw.
    if (s.vertexCount + vertices > kBatchVertices || s.indexCount + indices > kBatchIndices)
        Flush();
}

// Corners top-left, top-right, bottom-right, bottom-left (y down).
void AppendQuad(const Vector<float, 2> (&corners)[4], const Vector<std::uint8_t, 4> (&colours)[4],
                const Vector<float, 2> (&uvs)[4])
{
    auto& s = State();
    // Indices count from the start of the batch, not of the quad. With 8 vertices already there
    // the order below gives 8, 9, 10 and 8, 10, 11: two triangles sharing the diagonal from
    // top-left to bottom-right.
    const std::uint32_t base = s.vertexCount;
    for (int i = 0; i < 4; ++i)
        s.vertices[base + i] = Vertex3D({corners[i].x, corners[i].y, 0.0f}, colours[i].x, colours[i].y,
                                        colours[i].z, colours[i].w, uvs[i]);
    static constexpr std::uint32_t kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        s.indices[s.indexCount + i] = base + kOrder[i];
    s.vertexCount += 4;
    s.indexCount += 6;
}

void BatchRect(Vector<float, 2> p, Vector<float, 2> size, Vector<std::uint8_t, 4> top, Vector<std::uint8_t, 4> bottom)
{
    // Plain rectangles all name the same white texture, so a run of them stays in one batch. The
    // first two corners take the top colour and the last two the bottom one; interpolation between
    // them makes the gradient.
    Admit(GL_TRIANGLES, GetResourceBindings().whiteTexture, 4, 6);
    AppendQuad({p, {p.x + size.x, p.y}, {p.x + size.x, p.y + size.y}, {p.x, p.y + size.y}}, {top, top, bottom, bottom},
               {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}});
}

GLenum ToGl(PrimitiveType primitive)
{
    switch (primitive)
    {
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan:
        return GL_TRIANGLE_FAN;
    case PrimitiveType::Lines:
        return GL_LINES;
    case PrimitiveType::LineStrip:
        return GL_LINE_STRIP;
    // Triangles shares the default, so a value outside the enumeration is drawn as separate
    // triangles.
    case PrimitiveType::Triangles:
    default:
        return GL_TRIANGLES;
    }
}

} // namespace

void FillRect(Vector<float, 2> position, Vector<float, 2> size)
{
    if (!IsLoaded())
        return;
    // The colour is copied into the vertices now, so a later change of it leaves rectangles
    // already in the batch as they are.
    const auto colour = State().colourBytes;
    BatchRect(position, size, colour, colour);
}

void FillRectXYWH(float x, float y, float width, float height)
{
    FillRect({x, y}, {width, height});
}

void FillRectGradient(Vector<float, 2> position, Vector<float, 2> size, Vector<float, 4> top,
                      Vector<float, 4> bottom)
{
    if (!IsLoaded())
        return;
    BatchRect(position, size, detail::ToBytes(top), detail::ToBytes(bottom));
}

void DrawTexture(std::shared_ptr<ImageTexture> texture, Vector<float, 2> position, float rotation,
                 Vector<float, 2> scale, Vector<float, 2> origin)
{
    if (!texture || !IsLoaded())
        return;
    Admit(GL_TRIANGLES, texture, 4, 6);
    const auto w = static_cast<float>(texture->GetWidth());
    const auto h = static_cast<float>(texture->GetHeight());
    // The origin is in texture pixels and is subtracted before scaling. A 100 by 50 texture with
    // origin (50, 25) and scale 2 gets corners from (-100, -50) to (100, 50), with the origin at
    // zero.
    Vector<float, 2> corners[4] = {{-origin.x * scale.x, -origin.y * scale.y},
                                   {(w - origin.x) * scale.x, -origin.y * scale.y},
                                   {(w - origin.x) * scale.x, (h - origin.y) * scale.y},
                                   {-origin.x * scale.x, (h - origin.y) * scale.y}};
    // Not-a-number counts as a rotation too, and spoils the quad as it would
    // any other drawing.
    if (rotation != 0.0f)
    {
        const Matrix4 turn = Matrix4::RotateZ(rotation);
        for (auto& c : corners)
            c = Matrix4::TransformPoint(turn, c);
    }
    // Added last, so the position is neither scaled nor turned: it is where the origin lands and
    // the point the picture turns about.
    for (auto& c : corners)
        c = {position.x + c.x, position.y + c.y};
    const auto colour = State().colourBytes;
    AppendQuad(corners, {colour, colour, colour, colour}, {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
}

void DrawTextureRegion(std::shared_ptr<ImageTexture> texture, Vector<float, 2> position, Vector<float, 2> size,
                       Vector<float, 2> topLeftUv, Vector<float, 2> bottomRightUv)
{
    if (!texture || !IsLoaded())
        return;
    Admit(GL_TRIANGLES, texture, 4, 6);
    const auto colour = State().colourBytes;
    const Vector<float, 2> a = topLeftUv, b = bottomRightUv;
    // The size comes from the caller and not from the texture, so the chosen region is stretched
    // to fill it. Swapping the two x coordinates of the region mirrors the picture.
    AppendQuad({position,
                {position.x + size.x, position.y},
                {position.x + size.x, position.y + size.y},
                {position.x, position.y + size.y}},
               {colour, colour, colour, colour}, {a, {b.x, a.y}, b, {a.x, b.y}});
}

void DrawLines(const Vector<float, 2>* points, std::uint64_t count)
{
    // Points are taken in pairs: four of them make two separate segments, not a connected line.
    if (points == nullptr || count < 2 || !IsLoaded())
        return;
    auto& s = State();
    const auto colour = s.colourBytes;
    // A list longer than the batch goes in pieces of the batch's (even)
    // size, so every pair stays within one draw and each segment is drawn.
    while (count > 0)
    {
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kBatchVertices));
        // Asked anew for each piece. A full piece only fits an empty batch, so it pushes out
        // whatever came before it.
        Admit(GL_LINES, GetResourceBindings().whiteTexture, piece, piece);
        for (std::uint32_t i = 0; i < piece; ++i)
        {
            s.vertices[s.vertexCount] = Vertex3D({points[i].x, points[i].y, 0.0f}, colour.x, colour.y, colour.z,
                                                 colour.w, {0.0f, 0.0f});
            // No vertex is shared between segments, so each index is simply the number of the
            // vertex just written.
            s.indices[s.indexCount++] = s.vertexCount++;
        }
        points += piece;
        count -= piece;
    }
}

void DrawMesh(const std::shared_ptr<Mesh>& mesh, std::uint32_t instances, Vector<float, 3> position,
              float rotation, Vector<float, 3> scale, Vector<float, 3> origin)
{
    if (!mesh || !IsLoaded())
        return;
    // Shapes batched earlier must be drawn before the mesh, and before its texture and transform
    // replace theirs.
    Flush();
    // A mesh made before the drawing state was loaded has no texture yet.
    SetMainImage(mesh->GetTexture() ? mesh->GetTexture() : GetResourceBindings().whiteTexture);
    mesh->Bind();
    detail::ApplyVertexFormat(*mesh->GetFormat());
    const GLenum primitive = ToGl(mesh->GetPrimitive());

    const bool hasOrigin = origin.x * origin.x + origin.y * origin.y + origin.z * origin.z > 0.0f;
    const bool needsTranslate =
        hasOrigin || position.x * position.x + position.y * position.y + position.z * position.z > 0.0f;
    const bool hasRotation = rotation != 0.0f;
    const bool hasScale = scale.x != 1.0f || scale.y != 1.0f;
    // A mesh with default placement pushes nothing and is drawn under the caller's transform as it
    // stands.
    const bool pushed = needsTranslate || hasRotation || hasScale;
    auto& s = State();
    if (pushed)
    {
        Push();
        if (hasOrigin)
            TranslateXYZ({-origin.x, -origin.y, -origin.z});
        if (hasScale)
        {
            Flush();
            // Scale and rotation edit the top matrix in place, so each has to mark the transform
            // dirty itself.
            s.transforms.back() = Matrix4::Multiply(Matrix4::Scale(scale), s.transforms.back());
            s.transformDirty = true;
        }
        if (hasRotation)
        {
            Flush();
            s.transforms.back() = Matrix4::Multiply(Matrix4::RotateZ(rotation), s.transforms.back());
            s.transformDirty = true;
        }
        if (needsTranslate)
            TranslateXYZ(position);
    }
    // Uploaded once the placement is complete. The mesh's own vertices are not rewritten, so the
    // current colour goes to the shader as a uniform, if it has one of that name.
    detail::UploadTransform();
    const auto& shader = GetResourceBindings().currentShader;
    if (shader && shader->HasUniform("MulColor"))
        shader->SetUniformVec4("MulColor", s.colour);

    const auto first = mesh->GetDrawFirst();
    const auto drawCount = static_cast<GLsizei>(mesh->GetDrawCount());
    if (mesh->GetIndexCapacity() != 0)
    {
        // OpenGL wants a byte offset here, and the indices are 32-bit: a first index of 6 starts
        // 24 bytes in. Without indices the same number counts vertices.
        const auto* offset = reinterpret_cast<const void*>(std::uintptr_t{first} * 4);
        // Zero instances also take the instanced call, which then draws nothing.
        if (instances != 1)
            glDrawElementsInstanced(primitive, drawCount, GL_UNSIGNED_INT, offset, static_cast<GLsizei>(instances));
        else
            glDrawElements(primitive, drawCount, GL_UNSIGNED_INT, offset);
    }
    else if (instances != 1)
    {
        glDrawArraysInstanced(primitive, static_cast<GLint>(first), drawCount, static_cast<GLsizei>(instances));
    }
    else
    {
        glDrawArrays(primitive, static_cast<GLint>(first), drawCount);
    }
    if (pushed)
        Pop(1);
}

void DrawMeshAt(const std::shared_ptr<Mesh>& mesh, Vector<float, 2> position, float rotation,
                Vector<float, 2> scale, Vector<float, 2> origin)
{
    DrawMesh(mesh, 1, {position.x, position.y, 0.0f}, rotation, {scale.x, scale.y, 1.0f},
             {origin.x, origin.y, 0.0f});
}

} // namespace qel::Graphics
