#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qel::test {

// A headless OpenGL core-profile context: EGL on Mesa's surfaceless
// platform with the software rasteriser, so no display or GPU is needed.
// It has no default framebuffer; tests draw into canvases.
class GlContext
{
public:
    // Made current on the calling thread; null with the reason in `failure`
    // when the platform cannot provide it.
    static std::unique_ptr<GlContext> Create(int major, int minor, std::string& failure);
    ~GlContext();

    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    void MakeCurrent() const;
    // Entry points of the current context, for loaders.
    static void* GetProcAddress(const char* name);
    // Ends the process's EGL display once no context of it is left: the
    // driver reads its settings (such as a version override) again when the
    // next Create starts it anew.
    static void TerminateDisplay();

private:
    GlContext() = default;
    void* m_display = nullptr;
    void* m_context = nullptr;
};

// The one 4.3 core context of the program, made current on the calling
// thread with the drawing state loaded on it (Graphics::Load through EGL,
// draw calls counted) and driver errors recorded; null with
// the reason in `failure` when none can be made. Made on the first call and
// kept to the end of the process.
const GlContext* SharedGlContext(std::string* failure = nullptr);

// Draw calls (any glDraw* entry point) issued on the shared context since
// the program began: the test context counts them so that tests can see
// batching, without any cost in the library itself.
std::uint64_t DrawCallCount();

// Runs Graphics::Load from the repository's root, where the default shader
// files lie relative to the working directory.
void LoadGraphicsFromSourceRoot(void* (*loader)(const char*));

// Base fixture of OpenGL tests: one 4.3 core context for the whole test
// program with the drawing state loaded on it (Graphics::Load through EGL);
// each test starts from a freshly loaded state with alpha blending and no
// scissor, and the render target and shaders are cleared between tests. Errors the driver reports during a test fail it unless the
// test takes them with TakeGlErrors. Without a context the test fails when
// the CI variable is set (a CI run must not pass by skipping) and is
// skipped otherwise.
class GlTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Driver error messages since the test began (or the last call).
    static std::vector<std::string> TakeGlErrors();
};

// A file of the repository's "assets" folder.
std::string AssetPath(std::string_view name);
// A file of the repository, by its path from the repository's root.
std::string SourcePath(std::string_view relative);

} // namespace qel::test
