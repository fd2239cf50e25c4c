#pragma once

#include "GUI/Graphics/SharedGLContext.h"
#include "support/GlContext.h"
#include "support/WxTest.h"

#include <wx/frame.h>
#include <wx/log.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace qel::test {

// Windows that draw: the wx fixture's display with the application's shared
// OpenGL context on it (GLX, as the toolkit's canvases use), the drawing
// state loaded from the repository's assets. One context for the program,
// as the application has one.
class GlWindowTest : public WxTest
{
protected:
    static void SetUpTestSuite()
    {
        // The toolkit's OpenGL canvases speak GLX only.
        ::setenv("GDK_BACKEND", "x11", 1);
        WxTest::SetUpTestSuite();
        if (!started || context || !failure.empty())
            return;
        // Toolkit messages go to the test's output: a message box would
        // wait for a click that never comes.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        try
        {
            context = new SharedGLContext([] { LoadGraphicsFromSourceRoot(nullptr); });
        }
        catch (const std::exception& e)
        {
            failure = e.what();
        }
    }

    void SetUp() override
    {
        WxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!context)
        {
            if (Display::Required())
                GTEST_FAIL() << "no shared OpenGL context: " << failure;
            GTEST_SKIP() << "no shared OpenGL context: " << failure;
        }
    }

    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        Pump();
    }

    // A shown top-level frame of the given client size for the test's window.
    wxFrame* Frame(int width, int height)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "test", wxDefaultPosition, wxDefaultSize);
        frame->SetClientSize(width, height);
        return frame;
    }

    wxFrame* frame = nullptr;
    // Kept to the end of the process, like the display and the toolkit: the
    // context must not go after the display connection at exit.
    static inline SharedGLContext* context = nullptr;
    static inline std::string failure;
};

} // namespace qel::test
