#include "GlContext.h"

#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/GraphicsState.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>

namespace qel::test {

namespace {

std::string EglFailure(std::string_view what)
{
    return fmt::format("{} failed (EGL error 0x{:04x})", what, static_cast<unsigned>(eglGetError()));
}

std::mutex errorsMutex;
std::vector<std::string> glErrors;

void GLAPIENTRY RecordDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                                   const void*)
{
    if (type != GL_DEBUG_TYPE_ERROR)
        return;
    std::lock_guard lock(errorsMutex);
    glErrors.emplace_back(message, length >= 0 ? static_cast<std::size_t>(length) : std::strlen(message));
}

std::atomic<std::uint64_t> drawCalls{0};

// Puts a counting step in front of every draw entry point the loader filled.
void CountDrawCalls()
{
#define RVL_COUNT_DRAW(name)                                   \
    {                                                          \
        static decltype(glad_##name) original = nullptr;       \
        if (original == nullptr && glad_##name != nullptr)     \
        {                                                      \
            original = glad_##name;                            \
            glad_##name = [](auto... arguments) {              \
                drawCalls.fetch_add(1, std::memory_order_relaxed); \
                original(arguments...);                        \
            };                                                 \
        }                                                      \
    }
    RVL_COUNT_DRAW(glDrawArrays)
    RVL_COUNT_DRAW(glDrawArraysIndirect)
    RVL_COUNT_DRAW(glDrawArraysInstanced)
    RVL_COUNT_DRAW(glDrawArraysInstancedBaseInstance)
    RVL_COUNT_DRAW(glDrawElements)
    RVL_COUNT_DRAW(glDrawElementsBaseVertex)
    RVL_COUNT_DRAW(glDrawElementsIndirect)
    RVL_COUNT_DRAW(glDrawElementsInstanced)
    RVL_COUNT_DRAW(glDrawElementsInstancedBaseInstance)
    RVL_COUNT_DRAW(glDrawElementsInstancedBaseVertex)
    RVL_COUNT_DRAW(glDrawElementsInstancedBaseVertexBaseInstance)
    RVL_COUNT_DRAW(glDrawRangeElements)
    RVL_COUNT_DRAW(glDrawRangeElementsBaseVertex)
    RVL_COUNT_DRAW(glDrawTransformFeedback)
    RVL_COUNT_DRAW(glDrawTransformFeedbackInstanced)
    RVL_COUNT_DRAW(glDrawTransformFeedbackStream)
    RVL_COUNT_DRAW(glDrawTransformFeedbackStreamInstanced)
#undef RVL_COUNT_DRAW
}

struct SharedContext
{
    std::unique_ptr<GlContext> context;
    std::string failure;
};

// Made on first use and kept to the end of the process, as the resources in
// the drawing state live that long too.
const SharedContext& Shared()
{
    static SharedContext* shared = [] {
        auto* s = new SharedContext;
        s->context = GlContext::Create(4, 3, s->failure);
        if (!s->context)
            return s;
        try
        {
            LoadGraphicsFromSourceRoot(&GlContext::GetProcAddress);
        }
        catch (const std::exception& e)
        {
            s->context.reset();
            s->failure = fmt::format("Graphics::Load failed: {}", e.what());
            return s;
        }
        CountDrawCalls();
        // Errors fail the test that caused them, so they are recorded as
        // they happen rather than only logged.
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(RecordDebugMessage, nullptr);
        return s;
    }();
    return *shared;
}

} // namespace

std::unique_ptr<GlContext> GlContext::Create(int major, int minor, std::string& failure)
{
    // The software rasteriser: the same pixels on every machine, and no
    // dependence on a GPU or its device nodes.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::unique_ptr<GlContext> context(new GlContext);
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
    {
        failure = EglFailure("eglGetPlatformDisplay(surfaceless)");
        return nullptr;
    }
    EGLint eglMajor = 0, eglMinor = 0;
    if (!eglInitialize(display, &eglMajor, &eglMinor))
    {
        failure = EglFailure("eglInitialize");
        return nullptr;
    }
    context->m_display = display;
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        failure = EglFailure("eglBindAPI(OpenGL)");
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs == 0)
    {
        failure = EglFailure("eglChooseConfig(OpenGL)");
        return nullptr;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        major,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        minor,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext made = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (made == EGL_NO_CONTEXT)
    {
        failure = EglFailure(fmt::format("eglCreateContext({}.{} core)", major, minor));
        return nullptr;
    }
    context->m_context = made;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, made))
    {
        failure = EglFailure("eglMakeCurrent without a surface");
        return nullptr;
    }
    return context;
}

GlContext::~GlContext()
{
    if (m_display == nullptr)
        return;
    if (m_context != nullptr)
    {
        if (eglGetCurrentContext() == m_context)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
}

void GlContext::TerminateDisplay()
{
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY)
        eglTerminate(display);
}

void GlContext::MakeCurrent() const
{
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context);
}

void* GlContext::GetProcAddress(const char* name)
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

const GlContext* SharedGlContext(std::string* failure)
{
    const SharedContext& shared = Shared();
    if (failure != nullptr)
        *failure = shared.failure;
    if (shared.context)
        shared.context->MakeCurrent();
    return shared.context.get();
}

void GlTest::SetUp()
{
    const SharedContext& shared = Shared();
    if (!shared.context)
    {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && *ci != '\0')
            FAIL() << "no OpenGL 4.3 core context: " << shared.failure;
        GTEST_SKIP() << "no OpenGL 4.3 core context: " << shared.failure;
    }
    shared.context->MakeCurrent();
    TakeGlErrors();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    LoadGraphicsFromSourceRoot(nullptr);
    // Some tests drive GL directly; the state's blend mode is applied anew
    // so that GL and the state agree again.
    Graphics::SetBlendMode(BlendMode::None);
    Graphics::SetBlendMode(BlendMode::Alpha);
    Graphics::ClearScissor();
    Graphics::SetDepthTest(false);
}

void GlTest::TearDown()
{
    if (!Shared().context)
        return;
    auto& bindings = Graphics::GetResourceBindings();
    bindings.renderTarget.reset();
    bindings.currentShader.reset();
    bindings.defaultShader.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    for (const auto& message : TakeGlErrors())
        ADD_FAILURE() << "OpenGL reported: " << message;
}

std::vector<std::string> GlTest::TakeGlErrors()
{
    std::lock_guard lock(errorsMutex);
    return std::exchange(glErrors, {});
}

std::uint64_t DrawCallCount()
{
    return drawCalls.load(std::memory_order_relaxed);
}

void LoadGraphicsFromSourceRoot(void* (*loader)(const char*))
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(RVL_SOURCE_ROOT);
    try
    {
        Graphics::Load(loader);
    }
    catch (...)
    {
        std::filesystem::current_path(previous);
        throw;
    }
    std::filesystem::current_path(previous);
}

std::string SourcePath(std::string_view relative)
{
    return fmt::format("{}/{}", RVL_SOURCE_ROOT, relative);
}

std::string AssetPath(std::string_view name)
{
    return fmt::format("{}/assets/{}", RVL_SOURCE_ROOT, name);
}

} // namespace qel::test
