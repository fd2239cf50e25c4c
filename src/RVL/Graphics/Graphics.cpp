/*
 * Keeps the drawing state in step with OpenGL and draws the batch of small primitives. Load has to
 * come first: it fetches the entry points and makes the batch mesh, white texture and default
 * shader. Flush then uploads the collected vertices and indices, sets up the attributes and the
 * transform for the current shader, draws, and empties the batch. Setters that would change how
 * collected geometry looks flush before they touch the state. Transform and projection changes
 * only set a dirty flag, and the combined matrix reaches the shader at the next draw.
 */
#include "RVL/Graphics/Graphics.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/GraphicsInternal.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Shader.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Image/Image.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qel::Graphics {

namespace detail {

DrawingState& State()
{
    // Never destroyed, like the resource bindings: nothing here may issue
    // GL calls after the context is gone at process exit.
    static auto* state = new DrawingState;
    return *state;
}

// The mesh's vertex buffer must be bound already, because glVertexAttribPointer records the buffer
// bound at the time of the call. Locations come from the current shader, so the setup has to be
// repeated when either the mesh or the shader changes.
void ApplyVertexFormat(const VertexFormat& format)
{
    // Arrays enabled for an earlier mesh would otherwise still be read during this draw.
    for (GLuint i = 0; i < 16; ++i)
        glDisableVertexAttribArray(i);
    const auto& shader = GetResourceBindings().currentShader;
    if (!shader)
        return;
    for (const auto& a : format.GetAttributes())
    {
        const int location = shader->GetAttributeLocation(a.name);
        // The shader has no such attribute, so its data is left unused.
        if (location < 0)
            continue;
        const bool isFloat = a.type == AttributeType::Float;
        // An interleaved format steps over the whole vertex. Otherwise each attribute is tightly
        // packed: three floats step 12 bytes, four byte components step 4.
        const auto stride = static_cast<GLsizei>(format.IsInterleaved() ? format.GetSize()
                                                                        : static_cast<std::uint64_t>(a.components) *
                                                                              (isFloat ? 4u : 1u));
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        glVertexAttribPointer(static_cast<GLuint>(location), a.components, isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE,
                              a.type == AttributeType::NormalizedByte ? GL_TRUE : GL_FALSE, stride,
                              reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a.offset)));
    }
}

void UploadTransform()
{
    auto& s = State();
    const auto& shader = GetResourceBindings().currentShader;
    // Without a shader the flag stays set, so the matrix is still sent once there is one.
    if (!s.transformDirty || !shader || s.transforms.empty())
        return;
    shader->SetUniformMatrix("Transform", Matrix4::Multiply(s.projection, s.transforms.back()));
    s.transformDirty = false;
}

void ApplyBlendMode()
{
    switch (State().blendMode)
    {
    case BlendMode::None:
        glDisable(GL_BLEND);
        break;
    case BlendMode::Add:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        break;
    case BlendMode::Subtract:
        glEnable(GL_BLEND);
        // Reverse subtract takes the scaled source away from what is already there: destination -
        // source x alpha.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        break;
    case BlendMode::Multiply:
        glEnable(GL_BLEND);
        // The result is source x destination; the source alpha does not weigh the colour.
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        glBlendEquation(GL_FUNC_ADD);
        break;
    case BlendMode::Alpha:
    default:
        glEnable(GL_BLEND);
        // Alpha has its own factors so that an opaque target stays opaque: drawing alpha 0.5 over
        // 1 gives 0.5 + 1 x 0.5 = 1, where the colour factors would give 0.25 + 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        break;
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

} // namespace detail

namespace {

using detail::State;

void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                               const void*)
{
    // A negative length means that the message ends with a null character.
    const std::string_view text(message, length >= 0 ? static_cast<std::size_t>(length) : std::strlen(message));
    if (type == GL_DEBUG_TYPE_ERROR)
        LogError("[OpenGL] {}", text);
    else
        LogInfo("[OpenGL] {}", text);
}

std::shared_ptr<ImageTexture> CreateWhiteTexture()
{
    Image white(1, 1, 4, Image::kUnsigned8);
    white.Fill(1.0f);
    return std::make_shared<ImageTexture>(white, false);
}

// Loads the entry points and checks the version, once per process.
void LoadEntryPoints(GLLoader loader)
{
    auto& bindings = GetResourceBindings();
    const int version = loader != nullptr ? gladLoadGL(reinterpret_cast<GLADloadfunc>(loader)) : gladLoaderLoadGL();
    if (version == 0)
    {
        // Recorded before the throw, so that later calls of Load return quietly instead of trying
        // again.
        bindings.loadState = LoadState::Failed;
        throw Error("Failed to load OpenGL.");
    }
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Thrown while the state is still NotLoaded, so a later Load tries again. The check comes
    // before the debug calls below, which are core only from 4.3 on.
    if (major < 4 || (major == 4 && minor < 3))
        throw Error("OpenGL 4.3 is not supported. Please update your graphics drivers.");
    glEnable(GL_DEBUG_OUTPUT);
    glDebugMessageCallback(OnDebugMessage, nullptr);
    detail::ApplyBlendMode();
    bindings.loadState = LoadState::Loaded;
}

// Flush, then let the new transform reach the shader at the next draw.
template <class Change>
void ChangeTransform(Change change)
{
    // The batch is drawn with the transform current at draw time, so what was collected under the
    // old one must go out first.
    Flush();
    auto& stack = State().transforms;
    // Before the first load the stack is still empty; it starts as identity
    // rather than letting a change reach past its end.
    if (stack.empty())
        stack.assign(1, Matrix4::Identity());
    change(stack);
    State().transformDirty = true;
}

void ReplaceProjection(const Matrix4& projection)
{
    Flush();
    State().projection = projection;
    State().transformDirty = true;
    Flush();
}

} // namespace

void Load(GLLoader loader)
{
    auto& s = State();
    auto& bindings = GetResourceBindings();
    s.colourBytes = {255, 255, 255, 255};
    s.colour = {1.0f, 1.0f, 1.0f, 1.0f};
    // With empty counts, the flushes inside UseShader and ResetTransform below draw nothing while
    // the batch is being rebuilt. Anything still collected from before is dropped.
    s.vertexCount = 0;
    s.indexCount = 0;
    s.transformDirty = false;
    if (bindings.loadState == LoadState::NotLoaded)
    {
        std::lock_guard lock(s.loadMutex);
        // Read again under the lock, since another thread may have finished loading while this one
        // waited.
        if (bindings.loadState == LoadState::NotLoaded)
            LoadEntryPoints(loader);
    }
    if (bindings.loadState != LoadState::Loaded)
        return;

    s.vertices.assign(kBatchVertices, Vertex3D{});
    s.indices.assign(kBatchIndices, 0);
    s.batchMesh = std::make_shared<Mesh>(GetDefault3DVertexFormat(), kBatchVertices, kBatchIndices,
                                         PrimitiveType::Triangles);
    s.batchPrimitive = GL_TRIANGLES;
    const std::string vertexSource = fs::ReadEntireFile("assets/default_vert.glsl");
    const std::string fragmentSource = fs::ReadEntireFile("assets/default_frag.glsl");
    bindings.whiteTexture = CreateWhiteTexture();
    // Set before UseShader, which hands the main image on to the new shader.
    s.mainImage = bindings.whiteTexture;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, bindings.whiteTexture->GetHandle());
    bindings.defaultShader = std::make_shared<Shader>(vertexSource, fragmentSource);
    UseShader(bindings.defaultShader);
    s.colour = {1.0f, 1.0f, 1.0f, 1.0f};
    s.colourBytes = {255, 255, 255, 255};
    ResetTransform();
    // Gives the shader a valid matrix straight away. ResetTransform has left the dirty flag set,
    // so the first draw replaces it with projection x transform.
    bindings.currentShader->SetUniformMatrix("Transform", s.transforms.back());
    glLineWidth(1.0f);
    glEnable(GL_LINE_SMOOTH);
}

void Flush()
{
    auto& s = State();
    if (!IsLoaded() || s.vertexCount == 0)
        return;
    Mesh& mesh = *s.batchMesh;
    // Only the filled part of the batch is uploaded, not its full capacity.
    mesh.UpdateVertices(0, s.vertices.data(), std::uint64_t{s.vertexCount} * sizeof(Vertex3D));
    mesh.UpdateIndices(0, s.indices.data(), std::uint64_t{s.indexCount} * sizeof(std::uint32_t));
    mesh.SetDrawRange(0, s.indexCount);
    // Batched geometry carries its colour in its vertices.
    const auto& shader = GetResourceBindings().currentShader;
    if (shader->HasUniform("MulColor"))
        shader->SetUniformVec4("MulColor", {1.0f, 1.0f, 1.0f, 1.0f});
    // The order matters: the attribute setup refers to the bound mesh, and the draw call reads its
    // indices from offset 0 of the bound index buffer.
    mesh.Bind();
    detail::ApplyVertexFormat(*mesh.GetFormat());
    detail::UploadTransform();
    glDrawElements(s.batchPrimitive, static_cast<GLsizei>(s.indexCount), GL_UNSIGNED_INT, nullptr);
    s.vertexCount = 0;
    s.indexCount = 0;
}

void Clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    ClearF(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

// glClear keeps to the scissor rectangle while that test is on, and clears depth only while depth
// writes are enabled.
void ClearF(float r, float g, float b, float a)
{
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ClearDepth()
{
    // 1.0 is the far end of the depth range, so with GL_LESS whatever is nearer passes.
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void SetViewport(int x, int y, int width, int height)
{
    glViewport(x, y, width, height);
    // Stored as width, height, x, y; SetScissor reads the height from element 1.
    State().viewport = {width, height, x, y};
}

void SetViewportRect(Vector<int, 2> position, Vector<int, 2> size)
{
    SetViewport(position.x, position.y, size.x, size.y);
}

void SetScissor(Vector<int, 2> position, Vector<int, 2> size)
{
    Flush();
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts the scissor's y from the bottom. In a viewport 600 high, y = 10 with a height
    // of 100 becomes 600 - 10 - 100 = 490. The viewport must therefore be set first, and a later
    // change does not move the scissor.
    glScissor(position.x, State().viewport[1] - position.y - size.y, size.x, size.y);
}

void ClearScissor()
{
    Flush();
    glDisable(GL_SCISSOR_TEST);
}

void SetDepthTest(bool on)
{
    Flush();
    if (on)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
    }
    else
    {
        // The depth function and mask can stay as they are, since OpenGL neither tests nor writes
        // depth while the test is off.
        glDisable(GL_DEPTH_TEST);
    }
}

void SetLineSmooth(bool on)
{
    // After the change: lines already batched take the new setting too.
    if (on)
        glEnable(GL_LINE_SMOOTH);
    else
        glDisable(GL_LINE_SMOOTH);
    Flush();
}

void SetLineWidth(float width)
{
    // Batched lines were meant at the width they were given with.
    Flush();
    // NaN, infinities and widths below 1 all become 1; glLineWidth rejects zero and negative
    // widths with an error.
    if (IsLoaded())
        glLineWidth(std::isfinite(width) && width >= 1.0f ? width : 1.0f);
}

void SetColor(float r, float g, float b, float a)
{
    SetColorV({r, g, b, a});
}

// Needs no flush, because batched vertices carry their own colour bytes and keep the colour they
// were given.
void SetColorV(Vector<float, 4> colour)
{
    State().colour = colour;
    State().colourBytes = detail::ToBytes(colour);
}

Vector<float, 4> GetColor()
{
    return State().colour;
}

Vector<std::uint8_t, 4> GetColorBytes()
{
    return State().colourBytes;
}

void SetBlendMode(BlendMode mode)
{
    // Returning early keeps the batch together when callers set the same mode again.
    if (mode == State().blendMode)
        return;
    Flush();
    State().blendMode = mode;
    detail::ApplyBlendMode();
}

BlendMode GetBlendMode()
{
    return State().blendMode;
}

void SetRenderTarget(std::shared_ptr<Canvas> canvas)
{
    auto& bindings = GetResourceBindings();
    if (canvas == bindings.renderTarget)
        return;
    // Must come before the new framebuffer is bound, or the collected primitives would land in the
    // wrong target.
    Flush();
    // The shared pointer keeps the canvas alive for as long as it is the target.
    bindings.renderTarget = std::move(canvas);
    glBindFramebuffer(GL_FRAMEBUFFER, bindings.renderTarget ? bindings.renderTarget->GetFramebuffer() : 0);
    detail::ApplyBlendMode();
}

void ResetRenderTarget()
{
    SetRenderTarget(nullptr);
}

void UseShader(std::shared_ptr<Shader> shader)
{
    auto& bindings = GetResourceBindings();
    if (!shader)
        shader = bindings.defaultShader;
    // Before Load both pointers are empty, so asking for the default shader ends here without an
    // OpenGL call.
    if (shader == bindings.currentShader)
        return;
    // Flush draws with the current shader and may clear the dirty flag, so it has to run before
    // the flag is set and the shader replaced.
    Flush();
    State().transformDirty = true;
    bindings.currentShader = std::move(shader);
    glUseProgram(bindings.currentShader ? bindings.currentShader->GetProgram() : 0);
    // Uniforms belong to one program, so the new shader has to be told of the main image again.
    SetMainImage(State().mainImage);
    if (bindings.currentShader)
        bindings.currentShader->BindTextures();
}

void SetMainImage(std::shared_ptr<ImageTexture> texture)
{
    auto& s = State();
    // Kept even if the current shader has no MainImage, so that UseShader can pass it to the next
    // one. An empty texture is stored, but leaves the shader's uniform as it was.
    s.mainImage = std::move(texture);
    const auto& shader = GetResourceBindings().currentShader;
    if (s.mainImage && shader && shader->HasUniform("MainImage"))
        shader->SetUniformTexture("MainImage", s.mainImage);
}

const std::shared_ptr<ImageTexture>& GetMainImage()
{
    return State().mainImage;
}

void ResetTransform()
{
    // Drops every pushed level as well, leaving a depth of 1.
    ChangeTransform([](std::vector<Matrix4>& stack) { stack.assign(1, Matrix4::Identity()); });
}

// The top matrix stays the same, so neither a flush nor a new upload is needed.
void Push()
{
    auto& stack = State().transforms;
    stack.push_back(stack.empty() ? Matrix4::Identity() : stack.back());
}

// At a depth of 3, Pop(2) leaves the bottom transform and Pop(3) throws. The check comes before
// the flush, so a refused call changes nothing.
void Pop(int count)
{
    // A negative count compares as a huge unsigned one and is refused too.
    if (static_cast<std::uint64_t>(static_cast<std::int64_t>(count)) >= State().transforms.size())
        throw Error("Attempted to pop more Transform objects than was pushed");
    ChangeTransform([count](std::vector<Matrix4>& stack) { stack.resize(stack.size() - static_cast<std::size_t>(count)); });
}

void Translate(Vector<float, 2> offset)
{
    TranslateXYZ({offset.x, offset.y, 0.0f});
}

void TranslateXYZ(Vector<float, 3> offset)
{
    ChangeTransform([offset](std::vector<Matrix4>& stack) {
        // The new matrix goes on the left, so it acts on points after the transforms already
        // there.
        stack.back() = Matrix4::Multiply(Matrix4::Translate(offset), stack.back());
    });
}

void Rotate(float angle)
{
    ChangeTransform([angle](std::vector<Matrix4>& stack) {
        stack.back() = Matrix4::Multiply(Matrix4::RotateZ(angle), stack.back());
    });
}

void Scale(Vector<float, 2> factors)
{
    ChangeTransform([factors](std::vector<Matrix4>& stack) {
        // After Translate by 10, Scale by 2 takes x = 1 to (1 + 10) x 2 = 22. The z factor of 1
        // leaves depth alone.
        stack.back() = Matrix4::Multiply(Matrix4::Scale({factors.x, factors.y, 1.0f}), stack.back());
    });
}

void SetTransform(const Matrix4& transform)
{
    // Capturing by reference is enough, since the change runs before ChangeTransform returns.
    ChangeTransform([&transform](std::vector<Matrix4>& stack) { stack.back() = transform; });
}

// The reference points into the stack, and a Push may move the stack's storage. Copy the matrix if
// it has to outlive the next transform call.
const Matrix4& GetTransform()
{
    static const Matrix4 identity = Matrix4::Identity();
    const auto& stack = State().transforms;
    return stack.empty() ? identity : stack.back();
}

std::size_t GetTransformDepth()
{
    return State().transforms.size();
}

void SetOrtho(Vector<float, 2> topLeft, Vector<float, 2> bottomRight)
{
    ReplaceProjection(Matrix4::Ortho(topLeft.x, bottomRight.x, topLeft.y, bottomRight.y, -1.0f, 1.0f));
    // Follows the flush in ReplaceProjection, so geometry collected earlier is still drawn with
    // the depth state it had.
    glDisable(GL_DEPTH_TEST);
}

void SetOrtho2D(Vector<float, 2> size)
{
    SetOrtho({0.0f, 0.0f}, size);
}

void SetPerspective(Vector<float, 2> viewportSize, float fieldOfView, Vector<float, 3> eye, Vector<float, 3> target,
                    Vector<float, 3> up, float near, float far)
{
    // Points go through the view matrix first and then the perspective. The viewport height must
    // not be zero, as the aspect ratio divides by it.
    ReplaceProjection(Matrix4::Multiply(Matrix4::Perspective(fieldOfView, viewportSize.x / viewportSize.y, near, far),
                                        Matrix4::LookAt(eye, target, up)));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

void SetProjection(const Matrix4& projection)
{
    Flush();
    State().projection = projection;
    State().transformDirty = true;
}

Matrix4 GetProjection()
{
    return State().projection;
}

void BeginFrame()
{
    auto& s = State();
    auto& bindings = GetResourceBindings();
    if (bindings.renderTarget)
    {
        // Sends what was collected for the canvas to it before the window's framebuffer is bound.
        Flush();
        bindings.renderTarget.reset();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        detail::ApplyBlendMode();
    }
    UseShader(bindings.defaultShader);
    ResetTransform();
    Flush();
    // ResetTransform has flushed by now, so geometry collected under the scissor was still clipped
    // by it.
    glDisable(GL_SCISSOR_TEST);
    if (s.blendMode != BlendMode::Alpha)
    {
        Flush();
        s.blendMode = BlendMode::Alpha;
        detail::ApplyBlendMode();
    }
}

} // namespace qel::Graphics
