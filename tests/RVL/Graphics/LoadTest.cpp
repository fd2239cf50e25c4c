/*
 * Exercises how the graphics library loads OpenGL: a loader that finds nothing, a context that is
 * too old, the system's own loader, and a second load on top of live state. The load cases each
 * run their checks in a child process through InFreshProcess, because the load state is
 * process-wide and would carry over between them. Their bodies report by returning text, where an
 * empty string means success, and that text becomes the child's exit code. The reload case runs in
 * the test process itself, on the context its fixture provides.
 */
#include "RVL/Base/Error.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "support/GlContext.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace qel {
namespace {

// Loading happens once per process, so each case runs in a process of its
// own (a re-run of this program); `body` returns what went wrong, or
// nothing. Without the platform's OpenGL the case passes unless on CI.
void InFreshProcess(const std::function<std::string()>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, so gtest assertions made there would not reach the parent;
    // only the exit code does. The empty pattern accepts any stderr output. std::_Exit ends the
    // child without running static destructors or atexit handlers, so stderr is flushed by hand
    // first.
    EXPECT_EXIT(
        {
            const std::string failure = body();
            if (!failure.empty())
                std::fprintf(stderr, "%s\n", failure.c_str());
            std::fflush(stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Turns a missing context into a result for InFreshProcess. With CI unset or empty it returns an
// empty string, which counts as a pass; with CI=1 it returns the reason, which fails the case.
std::string NoContext(const std::string& failure)
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' ? "no OpenGL context: " + failure : std::string();
}

bool EndsWith(std::string_view text, std::string_view tail)
{
    // The size test has to come first: for a shorter text the unsigned subtraction would wrap
    // round and substr would throw std::out_of_range.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The text of the Error that `action` throws, or a note that it threw none.
std::string ThrownText(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const Error& e)
    {
        // Only Error is turned into text; an exception of another type goes on to the caller.
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(GraphicsLoadTest, EntryPointsThatCannotBeLoadedFailOnceThenLoadReturnsSilently)
{
    // The return type is spelled out because the body returns std::string objects, string literals
    // and {}, from which no single type could be deduced.
    InFreshProcess([]() -> std::string {
        const std::string text = ThrownText([] { Graphics::Load([](const char*) -> void* { return nullptr; }); });
        if (!EndsWith(text, "Failed to load OpenGL."))
            return "first load: " + text;
        if (Graphics::GetResourceBindings().loadState != Graphics::LoadState::Failed)
            return "the load state is not marked failed";
        try
        {
            // The state is Failed by now, so both forms of the call, with and without a loader,
            // must come back without throwing.
            Graphics::Load();
            Graphics::Load([](const char*) -> void* { return nullptr; });
        }
        catch (const std::exception& e)
        {
            return std::string("a later load threw: ") + e.what();
        }
        // Nothing is drawn, and nothing reaches past the unallocated batch.
        Graphics::FillRectXYWH(0, 0, 10, 10);
        const Vector<float, 2> points[2] = {{0, 0}, {1, 1}};
        Graphics::DrawLines(points, 2);
        Graphics::Flush();
        if (Graphics::IsLoaded() || Graphics::GetWhiteTexture() || Graphics::GetShader())
            return "resources were made without OpenGL";
        return {};
    });
}

TEST(GraphicsLoadTest, CoreContextOlderThanFourThreeIsRefusedAndLeavesTheStateUnloaded)
{
    InFreshProcess([]() -> std::string {
        std::string failure;
        // Mesa hands out its newest core version for any request; the
        // override makes the driver one that offers 3.3 only.
        setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 1);
        auto old = test::GlContext::Create(3, 3, failure);
        unsetenv("MESA_GL_VERSION_OVERRIDE");
        if (!old)
            return NoContext(failure);
        const std::string text =
            ThrownText([] { test::LoadGraphicsFromSourceRoot(&test::GlContext::GetProcAddress); });
        if (!EndsWith(text, "OpenGL 4.3 is not supported. Please update your graphics drivers."))
            return "3.3 load: " + text;
        // A refusal for age must differ from a failure to find the entry points: the state stays
        // NotLoaded, which is what lets the second half of this case load again in the same
        // process.
        if (Graphics::GetResourceBindings().loadState != Graphics::LoadState::NotLoaded || Graphics::GetShader())
            return "the 3.3 context left the state changed";
        // Not marked failed: a suitable context loads later. Some Mesa
        // builds keep the version override as long as the display lives.
        old.reset();
        test::GlContext::TerminateDisplay();
        auto current = test::GlContext::Create(4, 3, failure);
        if (!current)
            return NoContext(failure);
        // Called outside ThrownText, so an Error here is not swallowed as text but leaves the body
        // and fails the case.
        test::LoadGraphicsFromSourceRoot(&test::GlContext::GetProcAddress);
        if (!Graphics::IsLoaded() || !Graphics::GetShader())
            return "a 4.3 context did not load after the refusal";
        return {};
    });
}

TEST(GraphicsLoadTest, DriverMessagesAreLoggedErrorsAsErrors)
{
    InFreshProcess([]() -> std::string {
        std::string failure;
        auto context = test::GlContext::Create(4, 3, failure);
        if (!context)
            return NoContext(failure);
        test::LoadGraphicsFromSourceRoot(nullptr);
        if (!Graphics::IsLoaded())
            return "the system's default loader did not load OpenGL";
        // Synchronous output makes the driver call back before glDebugMessageInsert returns, so
        // both messages have been delivered when the log is read below.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        test::LogCapture log;
        // The length of -1 tells OpenGL that the message is null-terminated.
        glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, -1,
                             "broken thing");
        glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 2, GL_DEBUG_SEVERITY_HIGH, -1,
                             "passing remark");
        const std::string text = log.Text();
        if (text.find("Error: [OpenGL] broken thing\n") == std::string::npos)
            return "error not logged as an error: " + text;
        // The line must begin with [OpenGL], either after a newline or at the very start of the
        // log; rfind with position 0 tests only that start. A plain find would also accept "Error:
        // [OpenGL] passing remark".
        if (text.find("\n[OpenGL] passing remark\n") == std::string::npos &&
            text.rfind("[OpenGL] passing remark\n", 0) != 0)
            return "other message not logged as information: " + text;
        return {};
    });
}

class GraphicsReloadTest : public test::GlTest
{
};

TEST_F(GraphicsReloadTest, LoadGivesTheStartingStateAndDropsWhatWasBatched)
{
    const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{4, 4}, 4, PixelFormat::UInt8);
    Graphics::SetRenderTarget(canvas);
    Graphics::SetColor(1, 0, 0, 0.5f);
    Graphics::Push();
    Graphics::Translate({3, 4});
    Graphics::FillRectXYWH(0, 0, 1, 1);
    // Counted after the fill, which is still waiting in the batch. No new draw call after the
    // load, nor after the Flush, shows that the rectangle was dropped and not drawn late.
    const auto before = test::DrawCallCount();
    test::LoadGraphicsFromSourceRoot(nullptr);
    EXPECT_EQ(test::DrawCallCount() - before, 0u);
    Graphics::Flush();
    EXPECT_EQ(test::DrawCallCount() - before, 0u);

    EXPECT_TRUE(Graphics::IsLoaded());
    // The colour set above was (1, 0, 0, 0.5), so a second component of 1 and an alpha byte of 255
    // can only come from a reset. In the same way a depth of 1 shows that the Push is gone.
    EXPECT_EQ(Graphics::GetColor().y, 1.0f);
    EXPECT_EQ(Graphics::GetColorBytes().w, 255);
    EXPECT_EQ(Graphics::GetTransformDepth(), 1u);
    EXPECT_EQ(Graphics::GetTransform(), Matrix4::Identity());
    ASSERT_NE(Graphics::GetDefaultShader(), nullptr);
    EXPECT_EQ(Graphics::GetShader(), Graphics::GetDefaultShader());
    ASSERT_NE(Graphics::GetWhiteTexture(), nullptr);
    EXPECT_EQ(Graphics::GetWhiteTexture()->GetSize(), (Vector<int, 2>{1, 1}));
    EXPECT_EQ(Graphics::GetMainImage(), Graphics::GetWhiteTexture());
    EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
    // This case shares its process with others, so the render target is put back for whatever runs
    // next.
    Graphics::ResetRenderTarget();
}

} // namespace
} // namespace qel
