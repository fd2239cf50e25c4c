/*
 * Checks the wizard that turns three recorded arm poses into a plane: which points it refuses and
 * with what text, what it hands on, and when it forgets them. In the first tests a press of the
 * record button reads the pose through a callback the fixture supplies, a refusal ends up in the
 * scripted dialogs, and an accepted third point goes to the build callback. Later tests reach the
 * wizard through the E6 panel, beside a modal dialog, and on the screen in both themes. The offer
 * of the emergency stop is state shared by the whole program, so the tests that switch it on
 * switch it off at their end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Robot/DobotE6SetPlaneDialog.h"
#include "GUI/Robot/DobotMagicianE6ControlPanel.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RobotPanelTestSupport.h"
#include "support/FakeDevices.h"
#include "support/DarkTheme.h"
#include "support/FakeDobotE6Arm.h"
#include "support/FrameExtentsWindowManager.h"
#include "support/ScreenClicks.h"
#include "support/WxTest.h"

// It reads the screen with Xlib, whose macros clash with the names above.
#include "OnScreenPicture.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// The wizard under test gets three callbacks in place of an arm: one counts calls, one supplies
// the pose, one keeps the poses handed over for building.
class DobotE6SetPlaneDialogTest : public test::WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "wizard");
        dialog = new DobotE6SetPlaneDialog(
            frame, [this] { ++starts; },
            [this](E6Pose& pose, std::string& error) {
                // Returns without writing an error text, so the message shown for a disconnected
                // arm is not one this callback supplied.
                if (!connected)
                    return false;
                error.clear();
                pose = next;
                return true;
            },
            [this](const std::vector<E6Pose>& poses) { built.push_back(poses); });
    }
    void TearDown() override
    {
        // The wizard is a child of the frame and goes with it, so it is not destroyed here.
        // Destroy() on a frame is deferred, and the pump after it lets the deletion happen before
        // the next test.
        if (frame)
            frame->Destroy();
        Pump();
    }

    void Record(const E6Pose& pose)
    {
        // The pose has to be in place before the click, because the wizard asks for it while it
        // handles the press.
        next = pose;
        test::Click(dialog->RecordButton());
    }
    // With nothing shown this gives an empty string, so a missing warning fails the comparison
    // instead of reading back() of an empty list.
    std::string LastWarning() const { return dialogs.shown.empty() ? "" : dialogs.shown.back().text; }

    test::ScriptedRobotDialogs dialogs;
    wxFrame* frame = nullptr;
    DobotE6SetPlaneDialog* dialog = nullptr;
    bool connected = true;
    E6Pose next{};
    int starts = 0;
    // One entry for each build, copied from the wizard's list, so the poses can still be checked
    // after the wizard has emptied its own.
    std::vector<std::vector<E6Pose>> built;
};

TEST_F(DobotE6SetPlaneDialogTest, RecordingTheSamePointTwiceIsRefused)
{
    Record({0, 0, 0, 180, 0, 0});
    Record({0, 0, 0, 180, 0, 0});
    EXPECT_EQ(LastWarning(), "The probe is too close to Point 1 (distance: 0.0 mm, minimum required: 10.0 mm).\n\n"
                             "Please jog the probe to a different position before recording.");
    EXPECT_EQ(dialogs.shown.back().caption, "Set a Plane");
    EXPECT_EQ(dialog->RecordedPoses().size(), 1u);
    EXPECT_EQ(dialog->Prompt()->GetLabel(), "Point 2 of 3: Move probe to second point");
    // The refused press counts too: the first callback runs for both.
    EXPECT_EQ(starts, 2);
}

TEST_F(DobotE6SetPlaneDialogTest, TenMillimetresApartIsEnough)
{
    Record({0, 0, 0, 180, 0, 0});
    // The limit is inclusive: 9.9 mm from Point 1 is refused, while 10.0 mm below is accepted as
    // the second point.
    Record({0, 9.9, 0, 180, 0, 0});
    EXPECT_NE(LastWarning().find("Point 1 (distance: 9.9 mm"), std::string::npos) << LastWarning();
    EXPECT_EQ(dialog->RecordedPoses().size(), 1u);
    // Drops the expected refusal, so that the checks for an empty list see only what the next
    // presses bring up.
    dialogs.shown.clear();
    Record({0, 10.0, 0, 180, 0, 0});
    EXPECT_TRUE(dialogs.shown.empty());
    // GetLabelText() strips the mnemonic markers, so the ampersand compared here is the one the
    // user reads.
    EXPECT_EQ(dialog->RecordButton()->GetLabelText(), "Record Point 3 & Build Map");
    // The first two points lie on the line x = 0, so this one stands 100 mm off it and is wide
    // enough to build.
    Record({100, 50, 0, 180, 0, 0});
    EXPECT_TRUE(dialogs.shown.empty());
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].size(), 3u);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_TRUE(dialog->RecordedPoses().empty());
}

TEST_F(DobotE6SetPlaneDialogTest, PointsNearlyInALineAreRefused)
{
    // The width is the distance of the third point from the endless line through the first two,
    // here y = 0. (200, 20) lies beyond Point 2, yet its width is 20.0. (50, 9) is over 50 mm from
    // both points, so it passes the spacing rule and fails on its width of 9.0.
    const struct
    {
        E6Pose third;
        const char* width;
    } cases[] = {{{200, 20, 0, 180, 0, 0}, "20.0"}, {{50, 9, 0, 180, 0, 0}, "9.0"}};
    for (const auto& c : cases) {
        dialog->Reset();
        Record({0, 0, 0, 180, 0, 0});
        Record({100, 0, 0, 180, 0, 0});
        Record(c.third);
        EXPECT_EQ(LastWarning(),
                  std::string("The 3 recorded points lie too close to a straight line (triangle width: ") + c.width +
                      " mm).\n\nThe points must form a distinct triangle on the surface to define a plane.\nPlease "
                      "move the probe away from the line between Point 1 and Point 2.");
        // Only the third point is turned away; the first two stay, so the operator can try again
        // from there.
        EXPECT_EQ(dialog->RecordedPoses().size(), 2u);
    }
    EXPECT_TRUE(built.empty());
}

TEST_F(DobotE6SetPlaneDialogTest, CloseBoxForgetsThePoints)
{
    dialog->Show();
    Record({0, 0, 0, 180, 0, 0});
    Pump();
    // The condition is never true, so this pumps for the full 300 ms and gives the window time to
    // paint before its picture is taken.
    PumpUntil([] { return false; }, 300ms);
    test::SaveWindowPictureIfAsked(dialog, "set_a_plane_point_2");
    Record({100, 0, 0, 180, 0, 0});
    // Closing hides the wizard without destroying it: the checks below still read it, and it must
    // be back at its first point although two were recorded.
    dialog->Close();
    Pump();
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_TRUE(dialog->RecordedPoses().empty());
    EXPECT_EQ(dialog->RecordButton()->GetLabel(), "Record Point 1");
    EXPECT_EQ(dialog->Prompt()->GetLabel(), "Point 1 of 3: Move probe to first point");
}

TEST_F(DobotE6SetPlaneDialogTest, DisconnectedArmRecordsNothing)
{
    connected = false;
    Record({0, 0, 0, 180, 0, 0});
    EXPECT_EQ(LastWarning(), "Dobot E6 is not connected.");
    EXPECT_EQ(dialogs.shown.back().caption, "Ravelin");
    EXPECT_TRUE(dialog->RecordedPoses().empty());
}

// Through the E6 panel that owns the wizard.
TEST_F(DobotE6SetPlaneDialogTest, ThreeGoodPointsBuildAndFreezeTheMap)
{
    test::FakeRobotPanelHost host;
    DobotMagicianE6Parameters parameters;
    auto arm = std::make_shared<test::FakeDobotE6Arm>();
    auto* panel = new DobotMagicianE6ControlPanel(frame, &host, arm, &parameters);
    test::Click(panel->SetPlaneButton());
    DobotE6SetPlaneDialog* wizard = panel->PlaneWizard();
    ASSERT_TRUE(wizard->IsShown());
    for (const E6Pose& p : {E6Pose{300, 0, 100, 180, 0, 0}, E6Pose{400, 0, 100, 180, 0, 0},
                            E6Pose{300, 100, 200, 180, 0, 0}}) {
        // The arm must report the new pose before the click that records it. The three points span
        // the plane z = 100 + y.
        arm->SetFeedback(5, p, {0, 1, 0, 0});
        test::Click(wizard->RecordButton());
    }
    EXPECT_FALSE(wizard->IsShown());
    // The map is frozen some time after the last click, so the test pumps until the box is ticked
    // before it looks at the results.
    ASSERT_TRUE(PumpUntil([&] { return panel->FreezeMapCheckBox()->GetValue(); }));
    EXPECT_EQ(parameters.cellStates.width, 77);
    EXPECT_TRUE(parameters.originFromRobot);
    ASSERT_EQ(arm->movedTo.size(), 1u);
    // The height moved to equals the mean of the three recorded heights: (100 + 100 + 200) / 3 =
    // 133.33.
    EXPECT_NEAR(arm->movedTo[0][2], 133.33, 0.01);
    EXPECT_EQ(host.mapsShown, 1);
}

// The operator records the points here between jogs in the modal properties
// dialog the wizard is opened from: it takes the clicks of the user's hand
// while that dialog holds the rest of the program's input, and the main
// window still takes none.
TEST_F(DobotE6SetPlaneDialogTest, TakesTheUsersClicksBesideTheModalDialogItIsOpenedFrom)
{
    // Run starts at x = 600, y = 450, clear of the 500 by 400 dialog, so a click on it lands on
    // the main window and is not simply covered.
    frame->SetSize(wxRect(0, 0, 760, 520));
    auto* run = new wxButton(frame, wxID_ANY, "Run", wxPoint(600, 450), wxSize(140, 50));
    int runs = 0;
    run->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++runs; });
    frame->Show();
    const auto pumpUntil = [](const std::function<bool()>& done) { return PumpUntil(done); };

    wxDialog properties(frame, wxID_ANY, "properties", wxPoint(0, 0), wxSize(500, 400));
    auto* wizard = new DobotE6SetPlaneDialog(
        &properties, [] {},
        [this](E6Pose& pose, std::string&) {
            pose = next;
            return true;
        },
        [](const std::vector<E6Pose>&) {});
    // Queued before ShowModal(), which blocks, so this runs inside the modal loop. The checks in
    // it are EXPECTs: a failed ASSERT would return early, skip EndModal() and leave ShowModal()
    // waiting.
    properties.CallAfter([&] {
        wizard->Reset();
        wizard->Show();
        wxButton* record = wizard->RecordButton();
        if (PumpUntil([&] { return record->IsShownOnScreen() && run->IsShownOnScreen(); })) {
            next = {0, 0, 0, 180, 0, 0};
            EXPECT_TRUE(test::ClickOnScreen(*record, pumpUntil));
            EXPECT_TRUE(PumpUntil([&] { return wizard->RecordedPoses().size() == 1; }))
                << "the wizard did not take the click";
            // The second point is taken after the click on Run.
            EXPECT_TRUE(test::ClickOnScreen(*run, pumpUntil));
            next = {100, 0, 0, 180, 0, 0};
            EXPECT_TRUE(test::ClickOnScreen(*record, pumpUntil));
            EXPECT_TRUE(PumpUntil([&] { return wizard->RecordedPoses().size() == 2; }));
        }
        wizard->Hide();
        properties.EndModal(wxID_OK);
    });
    properties.ShowModal();
    EXPECT_EQ(runs, 0) << "the main window took a click under the modal dialog";
}

// The operator jogs the arm from the properties dialog while the wizard is
// up, and the wizard may lie over that dialog's stop: it keeps one of its
// own, which takes the user's hand beside the modal dialog.
TEST_F(DobotE6SetPlaneDialogTest, ItsEmergencyStopTakesTheUsersClickBesideTheModalDialog)
{
    auto arm = std::make_shared<test::FakeArm>("W1");
    ASSERT_TRUE(DeviceRegistry::Register(arm));
    const std::string key = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
    EmergencyStop::SetOffered(true);
    frame->Show();
    const auto pumpUntil = [](const std::function<bool()>& done) { return PumpUntil(done); };

    wxDialog properties(frame, wxID_ANY, "properties", wxPoint(0, 0), wxSize(500, 400));
    // The pose callback refuses each time, as no point is recorded here; only the stop matters.
    auto* wizard = new DobotE6SetPlaneDialog(
        &properties, [] {}, [](E6Pose&, std::string&) { return false; }, [](const std::vector<E6Pose>&) {});
    properties.CallAfter([&] {
        wizard->Reset();
        wizard->Show();
        EmergencyStopPanel* stop = wizard->GetEmergencyStop();
        if (PumpUntil([&] { return stop->GetButton().IsShownOnScreen(); })) {
            EXPECT_TRUE(wizard->GetClientRect().Contains(stop->GetRect()));
            EXPECT_TRUE(test::ClickOnScreen(stop->GetButton(), pumpUntil));
            EXPECT_TRUE(PumpUntil([&] { return arm->stops.load() == 1; })) << "the wizard's stop took no click";
        } else {
            ADD_FAILURE() << "the wizard shows no stop";
        }
        wizard->Hide();
        properties.EndModal(wxID_OK);
    });
    properties.ShowModal();
    // Undoes the two program-wide changes, the offer and the registered arm, before later tests
    // run.
    EmergencyStop::SetOffered(false);
    DeviceRegistry::Remove(key);
    // Read again once the dialog has closed: one click must give exactly one stop.
    EXPECT_EQ(arm->stops.load(), 1);
}

// The wizard on the screen holds all it shows: its EMERGENCY STOP at least
// as large as every other stop, with its text whole, and each prompt and
// button label whole, whether the stop was offered before the wizard was
// made or came once the device loader found the arm. In the light and the
// dark theme; run at 100 %, 200 % and with large text. RVL_SAVE_PICTURES=
// <folder> keeps the pictures.
TEST_F(DobotE6SetPlaneDialogTest, OnScreenItsStopAndEveryPromptShowWhole)
{
    // The panel is a temporary, gone at the end of this statement; only its minimum size is kept
    // as the measure for the wizard's stop.
    const wxSize least = EmergencyStopPanel(frame, wxID_ANY).GetMinSize();
    test::FrameExtentsWindowManager manager({0, 0, 37, 0});
    ASSERT_TRUE(manager.Ok());
    for (const bool dark : {false, true}) {
        // Filled only in the dark pass and destroyed at the end of it, so the theme lasts for both
        // wizards of that pass.
        std::optional<test::DarkTheme> theme;
        if (dark)
            theme.emplace();
        for (const bool offeredFirst : {true, false}) {
            const std::string name = std::string(dark ? "dark" : "light") + (offeredFirst ? "" : ", offered later");
            SCOPED_TRACE(name);
            // Set before the wizard is made. In the second case this takes back the offer left by
            // the first, and the call after Show() then plays the stop that comes late.
            EmergencyStop::SetOffered(offeredFirst);
            auto* wizard = new DobotE6SetPlaneDialog(
                frame, [] {},
                [this](E6Pose& pose, std::string&) {
                    pose = next;
                    return true;
                },
                [](const std::vector<E6Pose>&) {});
            wizard->Reset();
            // Where a window manager would place it, its frame on the screen.
            wizard->Move(100, 100);
            wizard->Show();
            EmergencyStop::SetOffered(true);
            ASSERT_TRUE(PumpUntil([&] { return wizard->GetEmergencyStop()->GetButton().IsShownOnScreen(); }));
            const E6Pose points[] = {{0, 0, 0, 180, 0, 0}, {100, 0, 0, 180, 0, 0}};
            // Three prompts but only two recordings: a third point would build the map and close
            // the wizard, so the last prompt is checked with two points held.
            for (std::size_t recorded = 0; recorded <= 2; ++recorded) {
                SCOPED_TRACE(wizard->Prompt()->GetLabel().utf8_string());
                // The result is ignored on purpose. This allows the layout up to 5 s to settle,
                // and the loop below then reports each text still cut by name.
                PumpUntil([&] { return test::CutInPlaneWizard(*wizard, least).empty(); }, 5s);
                for (const std::string& cut : test::CutInPlaneWizard(*wizard, least))
                    ADD_FAILURE() << cut;
                EXPECT_EQ(wizard->GetEmergencyStop()->GetButton().GetTextColour(), wxColour(255, 0, 0));
                test::SaveScreenshotIfAsked(*wizard, "set_a_plane_point_" + std::to_string(recorded + 1) +
                                                         (dark ? "_dark" : "") + (offeredFirst ? "" : "_offered_later"));
                if (recorded < 2) {
                    next = points[recorded];
                    wizard->OnRecordPoint();
                }
            }
            EXPECT_EQ(wizard->RecordedPoses().size(), 2u);
            // The wizard has to be gone before the next round changes the offer and makes another.
            wizard->Destroy();
            Pump();
        }
    }
    EmergencyStop::SetOffered(false);
}

} // namespace
} // namespace qel
