#include "GUI/Graphics/SharedGLContext.h"

#include "GlWindowTest.h"
#include "RVL/Base/Error.h"

#include <gtest/gtest.h>

#include <wx/glcanvas.h>
#include <wx/toplevel.h>

namespace qel {
namespace {

class SharedGLContextTest : public test::GlWindowTest
{
};

TEST_F(SharedGLContextTest, OnlyOneContextAtATime)
{
    EXPECT_EQ(SharedGLContext::Get(), context);
    EXPECT_THROW(SharedGLContext second, Error);
    EXPECT_EQ(SharedGLContext::Get(), context);
}

// Its hidden window must neither be seen nor keep the program alive once
// the user closed the last window.
TEST_F(SharedGLContextTest, HiddenWindowNeverKeepsTheProgramRunning)
{
    int hidden = 0;
    for (wxWindow* window : wxTopLevelWindows)
    {
        const auto* top = static_cast<wxTopLevelWindow*>(window);
        if (top->IsShown())
            continue;
        ++hidden;
        EXPECT_FALSE(top->ShouldPreventAppExit()) << top->GetTitle();
    }
    EXPECT_EQ(hidden, 1);
}

TEST_F(SharedGLContextTest, CanvasesAreNeverMadeCurrentBeforeTheyAreRealized)
{
    auto* canvas = new wxGLCanvas(Frame(100, 100), SharedGLContext::GetGLAttributes());
    EXPECT_FALSE(SharedGLContext::IsRealized(*canvas));
    EXPECT_TRUE(context->MakeCurrent(*canvas)) << "the hidden canvas stands in";
    EXPECT_FALSE(context->MakeCurrentForFrame(*canvas, true)) << "no frame can be drawn on it yet";
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return SharedGLContext::IsRealized(*canvas); }));
    EXPECT_TRUE(context->MakeCurrent(*canvas));
    EXPECT_TRUE(context->MakeCurrentForFrame(*canvas, true));
}

} // namespace
} // namespace qel
