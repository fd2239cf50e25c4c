#pragma once

#include "GUI/Graphics/SharedGLContext.h"
#include "RVL/Image/Image.h"
#include "support/GlContext.h"
#include "support/WxTest.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/log.h>
#include <wx/sizer.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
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

    // Lays the frame's window over its whole client area and shows the frame.
    void ShowFilling(wxWindow& window)
    {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(&window, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        frame->Layout();
    }

    // Screen pixels per toolkit pixel of the window: GDK_SCALE on a test
    // display that runs at a display scale above 1, else 1.
    static int Scale(const wxWindow& window)
    {
        return std::max(1, static_cast<int>(std::lround(window.GetContentScaleFactor())));
    }

    // The screen's pixels over the window's client area, read from the X
    // server: what the window swapped to the screen, not what OpenGL drew,
    // and never a copy the toolkit keeps. The server has the screen's own
    // pixels: Scale(window) times the client size each way. Through the X
    // calls the toolkit has loaded, without X's headers, whose macros clash
    // with ordinary names; black off the screen and where the server gives
    // nothing.
    static Image ScreenPicture(const wxWindow& window)
    {
        using Open = void* (*)(const char*);
        using Root = unsigned long (*)(void*);
        using GetImage = void* (*)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
        using GetPixel = unsigned long (*)(void*, int, int);
        using Release = int (*)(void*);
        static const auto open = reinterpret_cast<Open>(::dlsym(RTLD_DEFAULT, "XOpenDisplay"));
        static const auto root = reinterpret_cast<Root>(::dlsym(RTLD_DEFAULT, "XDefaultRootWindow"));
        static const auto getImage = reinterpret_cast<GetImage>(::dlsym(RTLD_DEFAULT, "XGetImage"));
        static const auto getPixel = reinterpret_cast<GetPixel>(::dlsym(RTLD_DEFAULT, "XGetPixel"));
        static const auto destroyImage = reinterpret_cast<Release>(::dlsym(RTLD_DEFAULT, "XDestroyImage"));
        static const auto close = reinterpret_cast<Release>(::dlsym(RTLD_DEFAULT, "XCloseDisplay"));
        constexpr int zPixmap = 2; // the image format of whole pixels

        const int scale = Scale(window);
        const wxPoint origin = window.ClientToScreen(wxPoint(0, 0)) * scale;
        const wxSize size = window.GetClientSize() * scale;
        Image picture(std::max(size.x, 1), std::max(size.y, 1), 3, Image::kUnsigned8);
        picture.Fill(0.0f);
        // The server refuses, and Xlib then ends the program, for an area
        // that reaches off the screen.
        const wxRect area = wxRect(origin, size).Intersect(wxRect(wxPoint(0, 0), wxGetDisplaySize() * scale));
        if (area.IsEmpty() || !(open && root && getImage && getPixel && destroyImage && close))
            return picture;
        void* display = open(nullptr);
        if (display == nullptr)
            return picture;
        if (void* image = getImage(display, root(display), area.x, area.y, static_cast<unsigned>(area.width),
                                   static_cast<unsigned>(area.height), ~0UL, zPixmap))
        {
            for (int y = 0; y < area.height; ++y)
            {
                const std::size_t row = static_cast<std::size_t>(area.y - origin.y + y) * picture.GetWidth();
                std::uint8_t* out = picture.GetData() + (row + static_cast<std::size_t>(area.x - origin.x)) * 3;
                for (int x = 0; x < area.width; ++x, out += 3)
                {
                    const unsigned long pixel = getPixel(image, x, y);
                    out[0] = static_cast<std::uint8_t>((pixel >> 16) & 0xff);
                    out[1] = static_cast<std::uint8_t>((pixel >> 8) & 0xff);
                    out[2] = static_cast<std::uint8_t>(pixel & 0xff);
                }
            }
            destroyImage(image);
        }
        close(display);
        return picture;
    }

public:
    // The smallest rectangle, in a picture's pixels, that holds every pixel
    // `matches` tells (given the pixel's bytes and its row) within the
    // picture's leftmost `columns` (all of them when negative); right is
    // below left and bottom above top where none does.
    struct Extent
    {
        int left;
        int top;
        int right;
        int bottom;
    };
    template <class Matches>
    static Extent ExtentOf(const Image& shot, Matches&& matches, int columns = -1)
    {
        const int width = shot.GetWidth();
        const int height = shot.GetHeight();
        const int across = columns < 0 ? width : std::min(columns, width);
        Extent extent{width, height, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < across; ++x)
                if (matches(shot.GetData() + (static_cast<std::size_t>(y) * width + x) * 3, y))
                {
                    extent.left = std::min(extent.left, x);
                    extent.right = std::max(extent.right, x);
                    extent.top = std::min(extent.top, y);
                    extent.bottom = std::max(extent.bottom, y);
                }
        return extent;
    }

    // Whether a window's picture, as ScreenPicture reads it, spreads over the
    // whole window: the pixels that differ from the window's background
    // (`isBackground` tells, given a pixel's bytes and its row) lie over
    // the window's middle both ways and across three quarters of it at
    // least one way, as a picture fitted to its aspect ratio does. A
    // picture drawn over a corner of the window only, as at a display scale
    // above 1 with the viewport in the toolkit's pixels, does not.
    static ::testing::AssertionResult SpreadsOverTheWindow(
        const Image& shot, const std::function<bool(const std::uint8_t* pixel, int y)>& isBackground)
    {
        const int width = shot.GetWidth();
        const int height = shot.GetHeight();
        const auto [left, top, right, bottom] =
            ExtentOf(shot, [&](const std::uint8_t* pixel, int y) { return !isBackground(pixel, y); });
        const bool centred = left < width / 2 && width / 2 < right && top < height / 2 && height / 2 < bottom;
        const bool spread = right - left > width * 3 / 4 || bottom - top > height * 3 / 4;
        if (!centred || !spread)
            return ::testing::AssertionFailure() << "the picture's marks span (" << left << ", " << top << ") to ("
                                                 << right << ", " << bottom << ") of " << width << " x " << height;
        return ::testing::AssertionSuccess();
    }

protected:
    wxFrame* frame = nullptr;
    // Kept to the end of the process, like the display and the toolkit: the
    // context must not go after the display connection at exit.
    static inline SharedGLContext* context = nullptr;
    static inline std::string failure;
};

} // namespace qel::test
