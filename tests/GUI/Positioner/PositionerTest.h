#pragma once

// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>


#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Positioner/FakeScanner.h"
#include "GUI/Positioner/PositionerKind.h"
#include "GUI/Positioner/PositionerPrompts.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Image/Image.h"
#include "support/SavePicture.h"

// Xlib's macros clash with names of the toolkit and the tests: it comes last.
#include "support/XScreenGrab.h"
#undef Status
#undef None
#undef Bool

namespace qel::test {

// Windows of the positioner pages on the shared display and context, with
// fake positioners in the registry and scripted message boxes.
class PositionerTest : public GlWindowTest
{
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetPositionerKindQuery([](const Scanner& scanner) {
            const auto* fake = dynamic_cast<const FakeScanner*>(&scanner);
            return fake != nullptr ? fake->GetKind() : PositionerKind::Other;
        });
        SetPositionerPrompts({[this](wxWindow*, const YesNoQuestion& q) {
                                  questions.push_back(q);
                                  return answer;
                              },
                              [this](wxWindow*, const wxString& text, const wxString& caption) {
                                  informed.push_back(caption + "|" + text);
                              }});
    }

    void TearDown() override
    {
        for (const auto& key : keys)
            DeviceRegistry::Remove(key);
        SetPositionerKindQuery({});
        SetPositionerPrompts({});
        GlWindowTest::TearDown();
    }

    // Registers a fake positioner; returns its registry key.
    std::string Register(const std::string& serial, PositionerKind kind, bool motorized = true)
    {
        auto device = DeviceRegistry::Register(std::make_shared<FakeScanner>(serial, kind, motorized));
        const std::string key = DeviceRegistry::MakeKey("Test", serial);
        keys.push_back(key);
        return key;
    }

    // Draws with `draw` into an off-screen picture of `size`.
    template <class Draw>
    Image RenderPicture(const wxGLCanvas& window, Vector<int, 2> size, Draw&& draw)
    {
        SharedGLContext::Get()->MakeCurrent(window);
        const auto canvas = std::make_shared<Canvas>(size, 3, PixelFormat::UInt8);
        Graphics::SetRenderTarget(canvas);
        Graphics::SetViewport(0, 0, size.x, size.y);
        Graphics::ClearScissor();
        Graphics::SetBlendMode(BlendMode::Alpha);
        draw();
        Graphics::Flush();
        Graphics::ResetRenderTarget();
        return canvas->GetImage();
    }

    // Shows the top-level window and pumps until `canvas` has painted a few
    // times since, so that the screen holds its picture.
    static bool ShowAndWaitForPaints(wxWindow& top, wxWindow& canvas, int count = 3)
    {
        // The count outlives the call: the binding stays with the window.
        auto paints = std::make_shared<int>(0);
        canvas.Bind(wxEVT_PAINT, [paints](wxPaintEvent& event) {
            ++*paints;
            event.Skip();
        });
        top.Show();
        top.Raise();
        const bool done = PumpUntil([&] {
            canvas.Refresh(false);
            return *paints >= count;
        });
        Pump();
        return done;
    }

    // What the screen shows of a window, saved as <name>.png in the folder
    // named by RVL_SAVE_PICTURES. Read from the X server itself, so that
    // OpenGL windows show what they swapped to the screen.
    static void SaveScreenshotIfAsked(wxWindow& window, const std::string& name)
    {
        const char* folder = std::getenv("RVL_SAVE_PICTURES");
        if (folder == nullptr || *folder == '\0')
            return;
        const wxRect rect = window.GetScreenRect();
        SavePictureIfAsked("RVL_SAVE_PICTURES", GrabScreenArea(rect.x, rect.y, rect.width, rect.height), name);
    }

    std::vector<std::string> keys;
    std::vector<YesNoQuestion> questions;
    std::vector<wxString> informed;
    bool answer = true;
};

} // namespace qel::test
