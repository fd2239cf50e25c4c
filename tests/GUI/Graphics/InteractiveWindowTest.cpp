#include "GUI/Graphics/InteractiveWindow.h"

#include "GlWindowTest.h"
#include "RVL/Base/Error.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Image/Image.h"
#include "RVL/System/Clipboard.h"
#include "support/RecordingEntity.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include "support/SavePicture.h"
#include <gtest/gtest.h>

#include <wx/sizer.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace qel {
namespace {

using ::testing::ElementsAre;
using test::RecordingEntity;

using Rgb = std::array<int, 3>;

Rgb PixelAt(const Image& image, int x, int y)
{
    const int c = image.GetChannels();
    const std::uint8_t* p = image.GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * c;
    return {p[0], p[1], p[2]};
}

template <class Picture>
::testing::AssertionResult PixelNear(const Picture& picture, int x, int y, Rgb expected, int tolerance = 2)
{
    const Rgb actual = PixelAt(picture, x, y);
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << actual[0] << ", "
                                                 << actual[1] << ", " << actual[2] << "), expected (" << expected[0]
                                                 << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

// RVL_SAVE_PICTURES=<folder> keeps the pictures the tests look at, to be
// viewed by eye.
constexpr Vector<float, 4> kTop{0.0f, 70 / 255.0f, 120 / 255.0f, 1.0f};
constexpr Vector<float, 4> kBottom{0.0f, 0.0f, 64 / 255.0f, 1.0f};

class InteractiveWindowTest : public test::GlWindowTest
{
protected:
    // A frame of the given client size holding one interactive window with a
    // plot and a colour scale side by side, as the spatial view builds it.
    InteractiveWindow* Build(int width, int height, float spacing = 0.0f, bool show = true)
    {
        window = new InteractiveWindow(Frame(width, height));
        window->SetBackgroundTop(kTop);
        window->SetBackgroundBottom(kBottom);
        window->PushHorizontalSizer(1, 0, spacing);
        plot = new RecordingEntity("plot", journal, {0.9f, 0.9f, 0.2f, 1.0f});
        scale = new RecordingEntity("scale", journal, {0.2f, 0.9f, 0.2f, 1.0f});
        window->AddElement(plot, 1, 10);
        window->AddElement(scale, 0.01f, 48);
        connection = window->renderedSignal.connect([this](float) { ++renders; });
        if (show)
        {
            frame->Show();
            EXPECT_TRUE(PumpUntil([&] { return renders > 0; })) << "the window was never painted";
        }
        return window;
    }

    bool Process(wxEvent& event)
    {
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
        return event.GetSkipped();
    }

    void Mouse(wxEventType type, int x = 0, int y = 0)
    {
        wxMouseEvent event(type);
        event.m_x = x;
        event.m_y = y;
        EXPECT_TRUE(Process(event)) << "mouse events must reach the window's parents too";
    }

    void Wheel(int rotation, wxMouseWheelAxis axis = wxMOUSE_WHEEL_VERTICAL)
    {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.m_wheelRotation = rotation;
        event.m_wheelDelta = 120;
        event.m_wheelAxis = axis;
        EXPECT_TRUE(Process(event));
    }

    // Whether the key went on to the parent.
    bool Key(int code)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        return Process(event);
    }

    std::shared_ptr<RecordingEntity::Journal> journal = std::make_shared<RecordingEntity::Journal>();
    InteractiveWindow* window = nullptr;
    RecordingEntity* plot = nullptr;
    RecordingEntity* scale = nullptr;
    int renders = 0;
    boost::signals2::scoped_connection connection;
};

// The entities are laid out over the framebuffer, which has the screen's
// pixels (s times the window's logical ones each way), with minimum sizes
// in logical pixels, and each learns the scale.
TEST_F(InteractiveWindowTest, PaintLaysTheEntitiesOutOverTheClientArea)
{
    Build(1000, 400);
    const wxSize client = window->GetClientSize();
    ASSERT_EQ(client, wxSize(1000, 400));
    const float s = static_cast<float>(Scale(*window));
    EXPECT_EQ(plot->size, (Vector<float, 2>{952 * s, 400 * s}));
    EXPECT_EQ(scale->size, (Vector<float, 2>{48 * s, 400 * s}));
    EXPECT_EQ(scale->drawnAt, (Vector<float, 2>{952 * s, 0}));
    EXPECT_EQ(plot->dpiScale, s);
    EXPECT_EQ(scale->dpiScale, s);
    EXPECT_FALSE(window->IsLayoutDirty());

    frame->SetClientSize(300, 200);
    ASSERT_TRUE(PumpUntil([&] { return plot->size == Vector<float, 2>{252 * s, 200 * s}; }))
        << "plot is " << plot->size.x << " x " << plot->size.y;
    EXPECT_EQ(scale->size, (Vector<float, 2>{48 * s, 200 * s}));
}

// What the screen shows: the gradient behind the entities and the entities
// on top, once the buffers are swapped.
TEST_F(InteractiveWindowTest, ScreenShowsTheGradientAndTheEntities)
{
    window = new InteractiveWindow(Frame(400, 200));
    window->SetBackgroundTop(kTop);
    window->SetBackgroundBottom(kBottom);
    window->PushHorizontalSizer(1, 0, 20);
    window->AddElement(new RecordingEntity("box", journal, {1.0f, 0.5f, 0.0f, 1.0f}), 1, 0);
    connection = window->renderedSignal.connect([this](float) { ++renders; });
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return renders > 0; }));

    // Places in the window's (logical) pixels, read in the screen's.
    const int s = Scale(*window);
    Image shot;
    ASSERT_TRUE(PumpUntil([&] {
        shot = ScreenPicture(*window);
        return PixelNear(shot, 200 * s, 100 * s, {255, 127, 0});
    })) << "the window's picture never reached the screen";
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", shot, "interactive_window_screen");
    ASSERT_EQ(shot.GetWidth(), 400 * s);
    EXPECT_TRUE(PixelNear(shot, 5 * s, 0, {0, 70, 120}, 3));
    EXPECT_TRUE(PixelNear(shot, 5 * s, 200 * s - 1, {0, 0, 64}, 3));
    EXPECT_TRUE(PixelNear(shot, 200 * s, 10 * s, {0, 66, 117}, 3)); // in the spacing, near the top
    // The box fills the window within the spacing, up to its far corner.
    EXPECT_TRUE(PixelNear(shot, 379 * s, 179 * s, {255, 127, 0}));
    EXPECT_TRUE(PixelNear(shot, 390 * s, 190 * s, {0, 3, 67}, 3)); // the spacing, near the bottom
}

// A data view replaces its window at every change of scan: the new window
// is made while the toolkit has it at 1 x 1 and is first painted at the
// size of the old one. Its pictures must reach the screen whole, with no
// further paint (the pointer's) to mend them.
TEST_F(InteractiveWindowTest, WindowThatReplacesAnotherShowsItsWholePictureOnTheScreen)
{
    Build(400, 200, 20);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(window, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Layout();
    for (int replacement = 1; replacement <= 3; ++replacement)
    {
        SCOPED_TRACE(fmt::format("replacement {}", replacement));
        frame->Freeze();
        connection.disconnect();
        window->Destroy();
        window = new InteractiveWindow(frame);
        window->SetBackgroundTop(kTop);
        window->SetBackgroundBottom(kBottom);
        window->PushHorizontalSizer(1, 0, 20);
        window->AddElement(new RecordingEntity("box", journal, {1.0f, 0.5f, 0.0f, 1.0f}), 1, 0);
        connection = window->renderedSignal.connect([this](float) { ++renders; });
        sizer->Add(window, 1, wxEXPAND);
        frame->Layout();
        const int before = renders;
        frame->Thaw();
        ASSERT_TRUE(PumpUntil([&] { return renders > before; })) << "the new window was never painted";

        // Places in the window's (logical) pixels, read in the screen's.
        const int s = Scale(*window);
        Image shot;
        const bool whole = PumpUntil(
            [&] {
                shot = ScreenPicture(*window);
                return PixelNear(shot, 5 * s, 0, {0, 70, 120}, 3) && PixelNear(shot, 5 * s, 200 * s - 1, {0, 0, 64}, 3) &&
                       PixelNear(shot, 200 * s, 100 * s, {255, 127, 0}) &&
                       PixelNear(shot, 379 * s, 179 * s, {255, 127, 0});
            },
            std::chrono::seconds(20));
        test::SavePictureIfAsked("RVL_SAVE_PICTURES", shot, fmt::format("interactive_window_replaced_{}", replacement));
        EXPECT_TRUE(whole) << PixelNear(shot, 5 * s, 0, {0, 70, 120}, 3).message() << "; "
                           << PixelNear(shot, 200 * s, 100 * s, {255, 127, 0}).message() << "; "
                           << PixelNear(shot, 379 * s, 179 * s, {255, 127, 0}).message();
    }
}

// The toolkit gives the pointer in the window's logical pixels; the
// entities hear it in the framebuffer's, relative to their corners.
TEST_F(InteractiveWindowTest, MouseIsRoutedToTheEntityUnderTheCursor)
{
    Build(400, 200, 10); // plot from (10, 10), scale from (342, 10), in logical pixels
    const int s = Scale(*window);
    const auto at = [s](const char* entity, int x, int y) { return fmt::format("{} move {},{}", entity, x * s, y * s); };
    journal->clear();

    Mouse(wxEVT_MOTION, 20, 30);
    Mouse(wxEVT_LEFT_DOWN, 20, 30);
    Mouse(wxEVT_MOTION, 350, 30);
    Mouse(wxEVT_LEFT_DOWN, 350, 30);
    Mouse(wxEVT_MOTION, 5, 5); // in the spacing
    Mouse(wxEVT_LEFT_DOWN, 5, 5);
    Mouse(wxEVT_LEFT_UP, 5, 5);
    Mouse(wxEVT_LEAVE_WINDOW, -1, -1);
    EXPECT_THAT(*journal, ElementsAre(at("plot", 10, 20), at("scale", -322, 20), "plot down 0", at("plot", 340, 20),
                                      at("scale", 8, 20), "scale down 0", at("plot", -5, -5), at("scale", -337, -5),
                                      "plot up 0", "scale up 0", "plot up 0", "scale up 0"));
}

TEST_F(InteractiveWindowTest, WheelStepsHaveMagnitudeOneAndSmoothScrollingIsDropped)
{
    Build(400, 200);
    journal->clear();
    Wheel(120);
    Wheel(-360);
    Wheel(480, wxMOUSE_WHEEL_HORIZONTAL);
    Wheel(0);
    EXPECT_THAT(*journal, ElementsAre("plot wheel 0,1", "scale wheel 0,1", "plot wheel 0,-1", "scale wheel 0,-1",
                                      "plot wheel 1,0", "scale wheel 1,0"));
}

TEST_F(InteractiveWindowTest, F9TogglesTheLayoutViewAndOtherKeysPassOn)
{
    Build(400, 200, 10);
    EXPECT_FALSE(Key(WXK_F9));
    EXPECT_TRUE(window->IsDebugView());
    const Image debug = window->RenderToImage({400, 200}, 1);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", debug, "interactive_window_layout");
    EXPECT_FALSE(Key(WXK_F9));
    EXPECT_FALSE(window->IsDebugView());
    EXPECT_TRUE(Key('A'));
    EXPECT_TRUE(Key(WXK_F8));
    EXPECT_FALSE(window->IsDebugView());

    // The debug background is lighter than the window's; the sizers' insets
    // show blue over it in the spacing, the entities draw on top.
    EXPECT_TRUE(PixelNear(debug, 0, 0, {127, 127, 127}, 3));
    EXPECT_GT(PixelAt(debug, 5, 100)[2], PixelAt(debug, 5, 100)[0] + 100);
    EXPECT_TRUE(PixelNear(debug, 100, 100, {229, 229, 51}));
}

TEST_F(InteractiveWindowTest, RenderToImageDrawsBackgroundTreeAndRenderedSlotsAtTheGivenSize)
{
    Build(400, 200, 40); // the gradient shows in the 40-pixel margin
    boost::signals2::scoped_connection overlay = window->renderedSignal.connect([](float) {
        Graphics::SetColor(1.0f, 0.0f, 1.0f, 1.0f);
        Graphics::FillRect({10, 10}, {20, 20});
        Graphics::FillRect({100, 100}, {20, 20});
    });
    const int before = renders;
    const Image image = window->RenderToImage({1200, 600}, 1);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", image, "interactive_window_1200x600");

    EXPECT_EQ(renders, before + 1);
    ASSERT_EQ(image.GetWidth(), 1200);
    ASSERT_EQ(image.GetHeight(), 600);
    EXPECT_EQ(image.GetChannels(), 3);
    EXPECT_EQ(plot->size, (Vector<float, 2>{1072, 520}));
    EXPECT_TRUE(PixelNear(image, 600, 0, {0, 70, 120}));
    EXPECT_TRUE(PixelNear(image, 0, 300, {0, 35, 92}));
    EXPECT_TRUE(PixelNear(image, 600, 599, {0, 0, 64}));
    EXPECT_TRUE(PixelNear(image, 600, 300, {229, 229, 51}));  // the plot
    EXPECT_TRUE(PixelNear(image, 1130, 300, {51, 229, 51}));  // the scale
    EXPECT_TRUE(PixelNear(image, 20, 20, {255, 0, 255}));     // the slot, over the background
    EXPECT_TRUE(PixelNear(image, 110, 110, {255, 0, 255}));   // and over the plot

    // The next paint lays the window out at its own size again.
    window->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return renders > before + 1; }));
    EXPECT_EQ(plot->size, (Vector<float, 2>{272, 120}));
}

TEST_F(InteractiveWindowTest, HiddenWindowStillRendersToAnImage)
{
    Build(400, 200, 0, false);
    ASSERT_FALSE(test::GlWindowTest::context->IsRealized(*window));
    const Image image = window->RenderToImage({64, 32}, 1);
    ASSERT_EQ(image.GetWidth(), 64);
    EXPECT_TRUE(PixelNear(image, 2, 16, {229, 229, 51}));
}

TEST_F(InteractiveWindowTest, CopyImageToClipboardHandsTheSinkTheFramebufferWidthAndTheGivenHeight)
{
    Build(400, 200);
    std::optional<Image> copied;
    const auto previous = Clipboard::SetImageSink([&](const Image& image) { copied = image; });
    window->CopyImageToClipboard({-1, 300});
    Clipboard::SetImageSink(previous);
    ASSERT_TRUE(copied.has_value());
    // The framebuffer's width: the screen's pixels.
    EXPECT_EQ(copied->GetWidth(), window->GetClientSize().x * Scale(*window));
    EXPECT_EQ(copied->GetHeight(), 300);
    EXPECT_TRUE(PixelNear(*copied, 10, 150, {229, 229, 51}));
}

TEST_F(InteractiveWindowTest, CopyWithoutAClipboardIsAnErrorAndTheWindowStillPaints)
{
    Build(400, 200);
    const auto previous = Clipboard::SetImageSink({});
    EXPECT_THROW(window->CopyImageToClipboard({-1, -1}), Error);
    Clipboard::SetImageSink(previous);

    const int before = renders;
    window->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return renders > before; }));
    EXPECT_EQ(Graphics::GetRenderTarget(), nullptr);
}

TEST_F(InteractiveWindowTest, EntityRedrawRepaintsAndANullEntityChangesNothing)
{
    Build(400, 200);
    window->AddElement(nullptr, 1, 0);
    EXPECT_FALSE(window->IsLayoutDirty());

    const int before = renders;
    scale->redrawSignal();
    EXPECT_TRUE(PumpUntil([&] { return renders > before; }));
}

TEST_F(InteractiveWindowTest, ClosingTheWindowDeletesItsEntities)
{
    Build(400, 200);
    bool deleted = false;
    plot->onDestroy = [&] { deleted = true; };
    frame->Destroy();
    frame = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return deleted; }));
}

} // namespace
} // namespace qel
