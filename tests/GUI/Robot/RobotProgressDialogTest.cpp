// The progress of an arm's work over the modal properties dialog, on the X
// server: its EMERGENCY STOP takes the user's click while nothing else of
// the program does, and the dialog under it holds the program's input again
// once it is gone. Clicks go through the X server, as the user's hand does:
// an event sent to a button reaches it through any modal hold.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/gauge.h>

#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Robot/RobotProgressDialog.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RobotPanelTestSupport.h"
#include "support/DarkTheme.h"
#include "support/FakeDevices.h"
#include "support/LogCapture.h"
#include "support/ScreenClicks.h"
#include "support/WxTest.h"

// It reads the screen with Xlib, whose macros clash with the names above.
#include "OnScreenPicture.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// A window of the program with one button, counting the clicks it takes.
struct CountedButton
{
    CountedButton(wxWindow* parent, const wxString& label) : button(new wxButton(parent, wxID_ANY, label))
    {
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++clicks; });
    }
    wxButton* button;
    int clicks = 0;
};

// The main window (a frame with a button standing for its tools) and a
// modal dialog over it, from whose loop the tests run, as the properties
// dialog's arm panel starts the work.
class RobotProgressDialogTest : public test::WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(760, 520));
        run = std::make_unique<CountedButton>(frame, "Run");
        run->button->SetSize(wxRect(600, 450, 140, 50));
        frame->Show();
        arm = std::make_shared<test::FakeArm>("P1");
        ASSERT_TRUE(DeviceRegistry::Register(arm));
        key = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
        EmergencyStop::SetOffered(true);
        ASSERT_TRUE(PumpUntil([&] { return run->button->IsShownOnScreen(); }));
    }
    void TearDown() override
    {
        EmergencyStop::SetOffered(false);
        if (!key.empty())
            DeviceRegistry::Remove(key);
        if (frame)
            frame->Destroy();
        Pump();
    }

    // Runs `script` inside a modal dialog's loop over the frame, then ends
    // the loop. The dialog lies over the frame but for its Run, and its own
    // button lies where the progress, centred on it, leaves it in view.
    void InModalDialog(const std::function<void(wxDialog&, CountedButton&)>& script)
    {
        wxDialog dialog(frame, wxID_ANY, "properties", wxPoint(0, 0), wxSize(600, 420));
        CountedButton inDialog(&dialog, "Page");
        inDialog.button->SetSize(wxRect(20, 20, 140, 40));
        dialog.CallAfter([&] {
            EXPECT_TRUE(PumpUntil([&] { return inDialog.button->IsShownOnScreen(); }));
            script(dialog, inDialog);
            dialog.EndModal(wxID_OK);
        });
        dialog.ShowModal();
    }

    // One click through the X server on the middle of `window`.
    bool Click(const wxWindow& window)
    {
        return test::ClickOnScreen(window, [](const std::function<bool()>& done) { return PumpUntil(done); });
    }

    // A click on `target` that is taken: every click sent before it has
    // been handled, or dropped, by then.
    bool ClickTaken(CountedButton& target)
    {
        const int before = target.clicks;
        return Click(*target.button) && PumpUntil([&] { return target.clicks > before; });
    }

    wxFrame* frame = nullptr;
    std::unique_ptr<CountedButton> run;
    std::shared_ptr<test::FakeArm> arm;
    std::string key;
};

TEST_F(RobotProgressDialogTest, ItsEmergencyStopTakesTheClickWhileItHoldsTheProgramsInput)
{
    InModalDialog([&](wxDialog& properties, CountedButton& page) {
        auto* progress = new RobotProgressDialog(&properties, "Creating Map",
                                                 "Verifying physical reachability of map grid cells...", true);
        EmergencyStopPanel* stop = progress->GetEmergencyStop();
        ASSERT_TRUE(PumpUntil([&] { return stop->GetButton().IsShownOnScreen(); }));

        test::LogCapture log;
        ASSERT_TRUE(Click(stop->GetButton()));
        EXPECT_TRUE(PumpUntil([&] { return arm->stops.load() == 1; })) << "the stop did not take the click";
        EXPECT_TRUE(log.Contains("Emergency stop command sent to 1 device(s)")) << log.Text();

        // Neither the main window nor the dialog under the progress takes a
        // click; Cancel does, after them.
        ASSERT_TRUE(Click(*run->button));
        ASSERT_TRUE(Click(*page.button));
        ASSERT_TRUE(Click(*progress->GetCancelButton()));
        EXPECT_TRUE(PumpUntil([&] { return progress->WasCancelled(); }));
        EXPECT_FALSE(progress->Update(40));
        EXPECT_EQ(run->clicks, 0);
        EXPECT_EQ(page.clicks, 0);

        // Gone, the progress leaves the dialog under it modal, as it was.
        progress->Destroy();
        Pump();
        ASSERT_TRUE(Click(*run->button));
        EXPECT_TRUE(ClickTaken(page));
        EXPECT_EQ(run->clicks, 0) << "the main window takes clicks under the modal dialog";
    });
}

TEST_F(RobotProgressDialogTest, WithoutCancelItsStopIsAllItOffers)
{
    InModalDialog([&](wxDialog& properties, CountedButton&) {
        auto* progress = new RobotProgressDialog(&properties, "Moving & Creating Map",
                                                 "Moving robot to target plane and calculating reachability map...",
                                                 false);
        EXPECT_EQ(progress->GetCancelButton(), nullptr);
        EmergencyStopPanel* stop = progress->GetEmergencyStop();
        ASSERT_TRUE(PumpUntil([&] { return stop->GetButton().IsShownOnScreen(); }));
        EXPECT_TRUE(progress->Update(100));
        ASSERT_TRUE(Click(stop->GetButton()));
        EXPECT_TRUE(PumpUntil([&] { return arm->stops.load() == 1; })) << "the stop did not take the click";
        progress->Destroy();
        Pump();
    });
}

// The stop shows while a registered device offers one, also when the
// device loader finds or loses the arm while the work runs; the dialog then
// grows or shrinks to hold it.
TEST_F(RobotProgressDialogTest, ItsStopFollowsWhetherADeviceOffersOne)
{
    EmergencyStop::SetOffered(false);
    auto* progress = new RobotProgressDialog(frame, "Creating Map", "Verifying...", true);
    EmergencyStopPanel* stop = progress->GetEmergencyStop();
    Pump();
    EXPECT_FALSE(stop->IsShown());
    for (const bool offered : {true, false, true}) {
        EmergencyStop::SetOffered(offered);
        ASSERT_TRUE(PumpUntil([&] { return stop->IsShown() == offered; })) << offered;
        EXPECT_GE(progress->GetClientSize().x, stop->GetMinSize().x) << offered;
    }
    progress->Destroy();
    Pump();
}

// Both progress dialogs as the screen shows them, in the light and the dark
// theme: the stop whole, in red, apart from Cancel. Run at 100 %, 200 % and
// with large text. RVL_SAVE_PICTURES=<folder> keeps the pictures.
TEST_F(RobotProgressDialogTest, OnScreenItsStopShowsWhole)
{
    for (const bool dark : {false, true}) {
        std::optional<test::DarkTheme> theme;
        if (dark)
            theme.emplace();
        for (const bool cancellable : {true, false}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (cancellable ? ", cancellable" : ""));
            auto* progress =
                cancellable ? new RobotProgressDialog(frame, "Creating Map",
                                                      "Verifying physical reachability of map grid cells...", true)
                            : new RobotProgressDialog(frame, "Moving & Creating Map",
                                                      "Moving robot to target plane and calculating reachability "
                                                      "map...",
                                                      false);
            progress->Update(40);
            const EmergencyStopButton& button = progress->GetEmergencyStop()->GetButton();
            ASSERT_TRUE(PumpUntil([&] { return button.IsShownOnScreen(); }));
            EXPECT_GE(button.GetSize().x, button.GetBestSize().x) << "its text is cut";
            EXPECT_GE(button.GetSize().y, button.GetBestSize().y) << "its text is cut";
            EXPECT_TRUE(progress->GetScreenRect().Contains(button.GetScreenRect())) << "the dialog cuts it";
            if (cancellable) {
                EXPECT_FALSE(button.GetScreenRect().Intersects(progress->GetCancelButton()->GetScreenRect()));
            }
            EXPECT_EQ(button.GetLabel(), "EMERGENCY STOP");
            EXPECT_EQ(button.GetTextColour(), wxColour(255, 0, 0));
            test::SaveScreenshotIfAsked(*progress, std::string(cancellable ? "progress_creating_map"
                                                                     : "progress_moving_and_creating_map") +
                                                 (dark ? "_dark" : ""));
            progress->Destroy();
            Pump();
        }
    }
}

} // namespace
} // namespace qel
