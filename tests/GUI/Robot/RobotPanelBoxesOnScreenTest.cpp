// The boxes of the arms' control panels as the user meets them under a
// window manager that answers frame-extent requests as real ones do. A panel
// lies in the node properties, a modal dialog over the main window: its
// boxes, and the alarm question of a move it started, belong to that dialog,
// which holds the user's input while it is up. Without a window of its own
// the question opened at the screen's corner, over the main window's
// toolbar, and at first at two pixels by one, its text empty.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "GUI/Dialogs/ArmQuestionUser.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Dialogs/MainMenuBar.h"
#include "GUI/RavelinApp/UserChoiceHook.h"
#include "GUI/Robot/DobotMagicianControlPanel.h"
#include "GUI/Robot/DobotMagicianE6ControlPanel.h"
#include "GUI/Robot/RobotDialogs.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RobotPanelTestSupport.h"
#include "support/BoxOnScreen.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/FrameExtentsWindowManager.h"
#include "support/MagicianSimulator.h"
#include "support/QelContextScope.h"
#include "support/WxTest.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// Looks at each of the toolkit's message boxes where it shows over `owner`,
// then closes it as its OK button does; other modal dialogs are handed to
// `otherDialog`, which ends them.
class LookedAtMessageBoxes final : public wxModalDialogHook
{
public:
    using PumpUntil = std::function<bool(const std::function<bool()>&)>;

    explicit LookedAtMessageBoxes(PumpUntil pumpUntil) : m_pumpUntil(std::move(pumpUntil)) { Register(); }
    ~LookedAtMessageBoxes() override { Unregister(); }

    const wxWindow* owner = nullptr;
    std::function<void(wxDialog&)> otherDialog;
    std::vector<std::string> texts;
    std::vector<std::string> misplaced;

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        dialog->CallAfter([this, dialog, box] {
            if (box != nullptr)
                LookAt(*box);
            else
                otherDialog(*dialog);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    void LookAt(wxMessageDialogBase& box)
    {
        texts.push_back(box.GetMessage().utf8_string());
        // The toolkit's box is GTK's own, made as it is shown.
        EXPECT_TRUE(m_pumpUntil([&] { return test::ShownArea(box).has_value(); })) << "the box never showed";
        if (const std::string wrong = test::Misplacement(box, *owner); !wrong.empty())
            misplaced.push_back(texts.back() + ": " + wrong);
        using Respond = void (*)(void*, int);
        static const auto respond = reinterpret_cast<Respond>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        constexpr int kGtkResponseOk = -5;
        if (respond != nullptr && box.GetHandle() != nullptr)
            respond(box.GetHandle(), kGtkResponseOk);
        else
            ADD_FAILURE() << "the box cannot be closed";
    }

    PumpUntil m_pumpUntil;
};

class RobotPanelBoxesOnScreenTest : public test::WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DobotMagicianE6Timings timings;
        timings.presetPause = 0ms;
        timings.settlePoll = 1ms;
        timings.ping = [](std::string_view, std::int32_t) { return true; };
        sim.Rest(5, {300, 0, 150, 180, 0, 0});
        arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
        arm->QueryInfo();
        ASSERT_TRUE(DeviceRegistry::Register(arm));
        armKey = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
        EmergencyStop::SetOffered(true);

        // As the application shows its main window.
        main = new MainFrame;
        wxTheApp->SetTopWindow(main);
        main->Show();
        main->SetMenuBar(new MainMenuBar({}, {}));
        ASSERT_TRUE(PumpUntil([&] { return test::ShownArea(*main).has_value(); }));

        ASSERT_TRUE(questions.Start([](const std::function<bool()>& done) { return PumpUntil(done, 60s); }));
    }

    void TearDown() override
    {
        if (properties != nullptr)
            properties->Destroy();
        if (main != nullptr)
            main->Destroy();
        wxTheApp->SetTopWindow(nullptr);
        Pump();
        EmergencyStop::SetOffered(false);
        if (!armKey.empty())
            DeviceRegistry::Remove(armKey);
        // The panel gives the arm back once its last move has ended.
        if (arm)
        {
            EXPECT_TRUE(PumpUntil([&] { return test::DeviceLockIsFree(arm->GetDeviceLock()); }, 120s));
        }
        EXPECT_TRUE(questions.Stop([](const std::function<bool()>& done) { return PumpUntil(done); }));
    }

    // The node properties holding the panel `open` makes in it, as the
    // scanner page holds an arm's panel.
    template <class Open>
    void OpenProperties(Open&& open)
    {
        if (properties != nullptr)
            properties->Destroy();
        properties = new wxDialog(main, wxID_ANY, "Node properties", wxDefaultPosition, wxDefaultSize,
                                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(open(properties), 1, wxEXPAND);
        sizer->SetMinSize(properties->FromDIP(wxSize(900, 600)));
        properties->SetSizerAndFit(sizer);
        properties->Centre(wxBOTH);
    }

    // The E6's panel in the node properties.
    void OpenE6Panel()
    {
        OpenProperties([this](wxWindow* parent) {
            DobotMagicianE6ControlPanel::Options options;
            options.watch = {0ms, 1ms, 1ms, 60s};
            return panel = new DobotMagicianE6ControlPanel(parent, &host, arm, &parameters, options);
        });
    }

    std::vector<std::int32_t> Answers() const { return questions.Answers(); }

    test::QelContextScope context;
    test::DobotE6ArmSimulator sim;
    test::MagicianSimulator magicianSim;
    test::ScriptedRobotDialogs dialogs;
    test::FakeRobotPanelHost host;
    DobotMagicianE6Parameters parameters;
    std::shared_ptr<DobotMagicianE6> arm;
    std::string armKey;
    MainFrame* main = nullptr;
    wxDialog* properties = nullptr;
    DobotMagicianE6ControlPanel* panel = nullptr;
    test::ArmQuestionsShown questions;
};

// Home Position is refused by the controller three times in a row: each
// question opens centred over the node properties, whole, a click at the
// main window's Save right after it appears answers nothing, and the user's
// "Cancel" ends the move without sending it again.
TEST_F(RobotPanelBoxesOnScreenTest, ThePanelsAlarmQuestionOpensCentredOverItsDialogWholeAndTakesNoStrayClick)
{
    OpenE6Panel();
    test::UserAtTheArmsQuestions user(*main, [](const std::function<bool()>& done) { return PumpUntil(done); });
    user.owner = properties;
    user.answer = 1; // "Cancel"
    user.picture = "panel_question";
    std::vector<std::size_t> sent;
    user.otherDialog = [&](wxDialog& dialog) {
        EXPECT_TRUE(PumpUntil([&] { return test::ShownArea(dialog).has_value(); }));
        EXPECT_TRUE(PumpUntil([&] { return panel->OwnsArm() && arm->IsFeedbackFresh(5000); }));
        for (int i = 0; i < 3; ++i)
        {
            sim.dashboard.On("MovJ", test::DashboardReply::Error(-1), 1);
            const std::size_t before = sim.dashboard.Commands().size();
            test::Click(panel->HomeButton());
            EXPECT_TRUE(PumpUntil([&] { return !panel->IsPresetMoving(); }, 60s)) << "Home Position did not end";
            const auto commands = sim.dashboard.Commands();
            sent.push_back(static_cast<std::size_t>(std::count_if(
                commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                [](const std::string& c) { return c.starts_with("MovJ(") || c.starts_with("ClearError("); })));
        }
        dialog.EndModal(wxID_OK);
    };
    properties->ShowModal();

    EXPECT_EQ(user.questions, 3);
    EXPECT_EQ(Answers(), std::vector<std::int32_t>(3, 1));
    EXPECT_EQ(user.misplaced, std::vector<std::string>{});
    // The refused move alone, neither cleared nor sent again.
    EXPECT_EQ(sent, std::vector<std::size_t>(3, 1));
}

// The boxes the panels show, the E6's and the Magician's, open centred over
// the node properties that hold the panel; a box given no window to open
// over, as the map builder's failure, opens over the window that holds the
// user's input then.
TEST_F(RobotPanelBoxesOnScreenTest, ThePanelsMessageBoxesOpenCentredOverTheirDialog)
{
    // The toolkit's boxes, as the user sees them.
    RobotDialogs::Install(nullptr);
    DobotMagicianTimings magicianTimings;
    magicianTimings.forceStopPause = 100ms;
    magicianTimings.poll = 20ms;
    const auto magician = std::make_shared<DobotMagician>(magicianSim.PortPath(), magicianTimings);
    DobotMagicianParameters magicianParameters;
    DobotMagicianControlPanel* magicianPanel = nullptr;
    const struct
    {
        const char* name;
        bool e6;
        std::function<void()> raise;
        std::string text;
    } cases[] = {
        {"the E6 panel's Clear Errors", true, [&] { test::Click(panel->ClearErrorsButton()); },
         "All errors were successfully cleared."},
        {"the Magician panel's Clear Errors", false, [&] { test::Click(magicianPanel->ClearErrorsButton()); },
         "The device is not in an error state."},
        {"a box given no window", true,
         [] {
             RobotDialogs::Current().Message(nullptr, "Failed to move the robot to the target plane position.",
                                             "Ravelin", wxOK | wxICON_ERROR);
         },
         "Failed to move the robot to the target plane position."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.e6)
            OpenE6Panel();
        else
            OpenProperties([&](wxWindow* parent) {
                return magicianPanel = new DobotMagicianControlPanel(parent, &host, magician, &magicianParameters);
            });
        LookedAtMessageBoxes user([](const std::function<bool()>& done) { return PumpUntil(done); });
        user.owner = properties;
        user.otherDialog = [&](wxDialog& dialog) {
            EXPECT_TRUE(PumpUntil([&] { return test::ShownArea(dialog).has_value(); }));
            if (c.e6)
            {
                EXPECT_TRUE(PumpUntil([&] { return panel->OwnsArm() && arm->IsFeedbackFresh(5000); }));
            }
            else
            {
                EXPECT_TRUE(PumpUntil([&] { return magicianPanel->OwnsArm(); }));
            }
            c.raise();
            // The panels' commands report once the arm has answered.
            EXPECT_TRUE(PumpUntil([&] { return !user.texts.empty(); }, 60s)) << "no box came";
            dialog.EndModal(wxID_OK);
        };
        properties->ShowModal();
        EXPECT_EQ(user.texts, std::vector<std::string>{c.text});
        EXPECT_EQ(user.misplaced, std::vector<std::string>{});
        properties->Destroy();
        properties = nullptr;
        Pump();
    }
}

} // namespace
} // namespace qel
