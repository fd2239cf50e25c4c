#pragma once

// What the tests of the program's EMERGENCY STOP over other windows share:
// the user at the modal windows, and the check that every stop on the screen
// that looks as if it took a click takes one.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dialogs/EmergencyStopWindow.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Dialogs/MainFrameWindowTest.h"
#include "GUI/WxUtf8.h"
#include "RVL/Image/Image.h"
#include "support/EmergencyStops.h"
#include "support/LogCapture.h"
#include "support/SavePicture.h"
#include "support/ScreenClicks.h"
#include "support/ScreenPixels.h"

namespace qel::test {

// The user at the program's modal windows: those `show` picks come up for
// real and `inside` works in each, inside its own loop, as the hand does,
// and ends it; every other one is answered before it shows, a message box
// with OK (its text kept), any other window with Cancel.
class ModalWindows final : public wxModalDialogHook
{
public:
    ModalWindows(std::function<bool(wxDialog&)> show, std::function<void(wxDialog&)> inside)
        : m_show(std::move(show)), m_inside(std::move(inside))
    {
        Register();
    }
    ~ModalWindows() override { Unregister(); }

    int Enter(wxDialog* dialog) override
    {
        // The toolkit's file dialog comes here twice as it shows.
        if (dialog == m_showing)
            return wxID_NONE;
        if (m_show(*dialog))
        {
            m_showing = dialog;
            dialog->CallAfter([this, dialog] {
                m_inside(*dialog);
                ++worked;
                m_showing = nullptr;
            });
            return wxID_NONE;
        }
        const auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        if (box == nullptr)
            return wxID_CANCEL;
        texts.push_back(ToUtf8(box->GetMessage()));
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

    std::vector<std::string> texts;
    int worked = 0;

private:
    std::function<bool(wxDialog&)> m_show;
    std::function<void(wxDialog&)> m_inside;
    const wxDialog* m_showing = nullptr;
};

inline bool IsMessageBox(const wxDialog& dialog)
{
    return dynamic_cast<const wxMessageDialogBase*>(&dialog) != nullptr;
}

// Ends a modal window shown for real as its OK (or Cancel) does. The
// toolkit's message box runs GTK's own loop, which only its answer ends.
inline void EndShownDialog(wxDialog& dialog, int id)
{
    if (dialog.IsModal())
    {
        dialog.EndModal(id);
        return;
    }
    using Respond = void (*)(void*, int);
    const auto respond = reinterpret_cast<Respond>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    constexpr int GtkOk = -5;
    constexpr int GtkCancel = -6;
    if (respond != nullptr && dialog.GetHandle() != nullptr)
        respond(dialog.GetHandle(), id == wxID_OK ? GtkOk : GtkCancel);
}

// The test's name and `name`, as a file name.
inline std::string PictureName(const std::string& name)
{
    std::string whole = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + name;
    std::replace(whole.begin(), whole.end(), '/', '_');
    return whole;
}

// The whole screen as a picture, kept when RVL_SAVE_PICTURES names a folder.
inline void SaveScreenIfAsked(const std::string& name)
{
    const char* folder = std::getenv("RVL_SAVE_PICTURES");
    if (folder == nullptr || *folder == '\0' || wxTheApp->GetTopWindow() == nullptr)
        return;
    const double scale = wxTheApp->GetTopWindow()->GetContentScaleFactor();
    const wxSize size = wxGetDisplaySize() * scale;
    const auto pixels = ScreenPixels(0, 0, size.x, size.y);
    if (pixels.empty())
        return;
    Image picture(size.x, size.y, 3, Image::kUnsigned8);
    std::uint8_t* out = picture.GetData();
    for (const std::uint32_t pixel : pixels)
    {
        *out++ = static_cast<std::uint8_t>(pixel >> 16);
        *out++ = static_cast<std::uint8_t>(pixel >> 8);
        *out++ = static_cast<std::uint8_t>(pixel);
    }
    SavePictureIfAsked("RVL_SAVE_PICTURES", picture,
                             PictureName(name));
}

// How many presses of any stop of the program: each writes the line.
inline std::size_t Presses(const test::LogCapture& log)
{
    return log.Count("Emergency stop command sent to");
}

// A real main frame whose stop is shown, with the check.
class StopsInReachTest : public MainFrameWindowTest
{
protected:
    // With a window of the program up that holds the input or lies over the
    // main window's stop while the arm's move is held: every stop on the
    // screen that takes clicks shows its red and takes one click through
    // the X server, the first one stopping the arm; every other one (the
    // main window's among them, held by the window in front) shows none of
    // its red where no live stop lies over it. The stops are clicked in
    // turn, the window of the main window's stop last: a stop in a window
    // that the stop ends may go with it.
    void ExpectEveryStopInViewTakesItsClick(const LogCapture& log, const std::function<bool()>& stopReachedTheArm,
                                            const std::string& pictureName)
    {
        const EmergencyStopButton& mainStop = main->emergencyStopPanel->GetButton();
        ASSERT_TRUE(PumpUntil([&] {
            const auto stops = StopsOnScreen();
            return std::any_of(stops.begin(), stops.end(),
                               [&](const EmergencyStopButton* stop) { return stop != &mainStop && stop->TakesInput(); });
        })) << "no stop in view takes clicks";
        EXPECT_FALSE(mainStop.TakesInput()) << "the window in front holds no input";
        std::vector<wxWeakRef<EmergencyStopButton>> live;
        std::string seen;
        const auto drawnAsTheyAct = [&] {
            live.clear();
            seen.clear();
            const auto stops = StopsOnScreen();
            std::vector<EmergencyStopButton*> liveStops;
            for (EmergencyStopButton* stop : stops)
                if (stop->TakesInput())
                {
                    live.emplace_back(stop);
                    liveStops.push_back(stop);
                }
            bool agree = true;
            for (EmergencyStopButton* stop : stops)
            {
                const std::size_t red = StopRedPixelsOnScreen(*stop);
                const wxWindow* top = wxGetTopLevelParent(stop);
                seen += fmt::format("{} in \"{}\": {}, {} red pixels; ", stop->TakesInput() ? "live" : "held",
                                    ToUtf8(top->GetLabel()), stop->IsEnabled() ? "enabled" : "disabled", red);
                const bool underALiveOne = std::any_of(liveStops.begin(), liveStops.end(), [&](const wxWindow* other) {
                    return other != stop && other->GetScreenRect().Intersects(stop->GetScreenRect());
                });
                if (stop->TakesInput() ? red == 0 : (red > 0 && !underALiveOne))
                    agree = false;
            }
            return agree;
        };
        EXPECT_TRUE(PumpUntil(drawnAsTheyAct)) << seen;
        SaveScreenIfAsked(pictureName);
        ASSERT_FALSE(live.empty()) << seen;
        std::stable_partition(live.begin(), live.end(), [&](const wxWeakRef<EmergencyStopButton>& stop) {
            return wxGetTopLevelParent(stop.get()) != main->emergencyStopWindow;
        });
        const auto pump = [](const std::function<bool()>& done) { return PumpUntil(done); };
        bool first = true;
        for (const auto& stop : live)
        {
            if (!stop || !stop->IsShownOnScreen())
                continue;
            const std::string where = ToUtf8(wxGetTopLevelParent(stop.get())->GetLabel());
            const std::size_t before = Presses(log);
            ASSERT_TRUE(ClickOnScreen(*stop, pump)) << where;
            EXPECT_TRUE(PumpUntil([&] { return Presses(log) > before; })) << "the stop in \"" << where
                                                                         << "\" took no click; " << seen;
            if (first)
                EXPECT_TRUE(Beat(stopReachedTheArm)) << "the stop never reached the arm: " << log.Text();
            first = false;
        }
    }

};

} // namespace qel::test
