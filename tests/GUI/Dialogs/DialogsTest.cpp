// The question dialog with its hook, and the emergency-stop panel, on the
// test's X server.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <wx/button.h>
#include <wx/uiaction.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include "support/BoxOnScreen.h"
#include "support/FakeDevices.h"
#include "support/FrameExtentsWindowManager.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dialogs/UserChoiceDialog.h"
#include "GUI/ModalHold.h"
#include "GUI/WxUtf8.h"
#include "GUI/RavelinApp/UserChoiceHook.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "RVL/App/UserChoice/StoppableUserChoice.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Device/DeviceRegistry.h"
#include "support/LogCapture.h"
#include "support/ScreenClicks.h"
#include "support/WxEvents.h"
#include "support/WxTest.h"
#include "support/XButtons.h"

namespace qel::test {
namespace {

// Answers every modal dialog the way a user would, once it is on screen.
class ScriptedDialogs : public wxModalDialogHook
{
public:
    explicit ScriptedDialogs(std::function<void(wxDialog&)> act) : m_act(std::move(act)) { Register(); }
    ~ScriptedDialogs() override { Unregister(); }

    int shown = 0;
    std::vector<std::string> titles;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++shown;
        titles.emplace_back(dialog->GetTitle().utf8_str());
        dialog->CallAfter([this, dialog] { m_act(*dialog); });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog&)> m_act;
};

class UserChoiceTest : public WxTest
{
protected:
    // The answer `id` pressed as the user presses it: once it takes clicks.
    static void Press(wxDialog& dialog, int id)
    {
        auto* button = wxDynamicCast(dialog.FindWindow(id), wxButton);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return button->IsEnabled(); })) << "the answer never took clicks";
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }

    // A question of an arm's alarm, asked from a worker thread.
    std::future<std::int32_t> AskFromAWorker()
    {
        return std::async(std::launch::async, [this] {
            return hook.Ask({"Dobot Magician E6 Error", "Robot encountered an unexpected error or motion collision.",
                             {"Clear Errors", "Cancel"}});
        });
    }

    static bool Answered(const std::future<std::int32_t>& answer)
    {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    static bool Click(const wxWindow& window)
    {
        return ClickOnScreen(window, [](const std::function<bool()>& done) { return PumpUntil(done); });
    }

    UserChoiceHook hook;
};

TEST_F(UserChoiceTest, WorkerThreadGetsTheIndexOfTheThirdButton)
{
    std::vector<std::string> labels;
    ScriptedDialogs user([&](wxDialog& dialog) {
        for (int id = 0; id < 3; ++id)
            labels.emplace_back(wxDynamicCast(dialog.FindWindow(id), wxButton)->GetLabel().utf8_str());
        Press(dialog, 2);
    });
    auto answer = std::async(std::launch::async, [this] {
        return hook.Ask({"Dobot Magician E6 Error", "Arm stopped\nCollision detected", {"Retry", "Clear Errors", "Cancel"}});
    });
    ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), 2);
    EXPECT_EQ(labels, (std::vector<std::string>{"Retry", "Clear Errors", "Cancel"}));
    EXPECT_EQ(user.titles, std::vector<std::string>{"Dobot Magician E6 Error"});
    EXPECT_EQ(hook.PendingCount(), 0u);
}

// A question holds every click of the program while a scan or a panel's
// motion waits for it; with an arm registered it offers EMERGENCY STOP, which
// takes the user's hand and leaves the question to be answered.
TEST_F(UserChoiceTest, TheQuestionKeepsTheEmergencyStopInReachWhileAnArmIsRegistered)
{
    auto arm = std::make_shared<FakeArm>("Q1");
    ASSERT_TRUE(DeviceRegistry::Register(arm));
    const std::string key = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
    for (const bool offered : {false, true})
    {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        EmergencyStop::SetOffered(offered);
        bool shownWhole = false;
        ScriptedDialogs user([&](wxDialog& dialog) {
            auto& question = dynamic_cast<UserChoiceDialog&>(dialog);
            EmergencyStopPanel* stop = question.GetEmergencyStop();
            ASSERT_NE(stop, nullptr);
            if (offered && PumpUntil([&] { return stop->GetButton().IsShownOnScreen(); }))
            {
                shownWhole = question.GetClientRect().Contains(stop->GetRect()) &&
                             stop->GetSize().x >= stop->GetButton().GetBestSize().x;
                EXPECT_TRUE(ClickOnScreen(stop->GetButton(), [](const std::function<bool()>& done) {
                    return PumpUntil(done);
                }));
                EXPECT_TRUE(PumpUntil([&] { return arm->stops.load() == 1; })) << "the stop did not take the click";
            }
            EXPECT_EQ(stop->IsShown(), offered);
            Press(dialog, 1);
        });
        auto answer = std::async(std::launch::async, [this] {
            return hook.Ask({"Dobot Magician E6 Error", "Arm stopped\nCollision detected", {"Clear Errors", "Cancel"}});
        });
        ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(answer.get(), 1) << "the stop answered the question";
        EXPECT_EQ(shownWhole, offered);
    }
    EXPECT_EQ(arm->stops.load(), 1);
    EmergencyStop::SetOffered(false);
    DeviceRegistry::Remove(key);
}

TEST_F(UserChoiceTest, GuiThreadAsksAtOnceWithoutPosting)
{
    ScriptedDialogs user([](wxDialog& dialog) { Press(dialog, 0); });
    Pump();
    ASSERT_FALSE(wxTheApp->HasPendingEvents());
    // Shown and answered inside the call: nothing waits in the queue.
    EXPECT_EQ(hook.Ask({"Question", "Go on?", {"Yes", "No"}}), 0);
    EXPECT_EQ(user.shown, 1);
}

TEST_F(UserChoiceTest, CloseBoxAnswersCancel)
{
    ScriptedDialogs user([](wxDialog& dialog) { dialog.Close(); });
    EXPECT_EQ(hook.Ask({"Question", "Go on?", {"Yes", "No"}}), wxID_CANCEL);
    EXPECT_EQ(wxID_CANCEL, 5101);
}

TEST_F(UserChoiceTest, CancellingPendingQuestionsReleasesTheWaitingWorker)
{
    ScriptedDialogs user([this](wxDialog&) { hook.CancelPending(); });
    auto answer = std::async(std::launch::async, [this] { return hook.Ask({"Question", "Wait", {"OK"}}); });
    ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), 5101);
}

TEST_F(UserChoiceTest, InstalledHookServesAskForUserChoice)
{
    SetUserChoiceCallback(UserChoiceGUIFn);
    ScriptedDialogs user([](wxDialog& dialog) { Press(dialog, 1); });
    EXPECT_EQ(AskForUserChoice({"Title", "Message", {"A", "B"}}), 1);
    SetUserChoiceCallback({});
}

TEST_F(UserChoiceTest, AQuestionWithdrawnBeforeItReachesTheHookIsNeverShown)
{
    // A dialog shown by mistake is closed at once, so that the fault shows
    // as a count rather than as a test waiting for an answer.
    ScriptedDialogs user([](wxDialog& dialog) { dialog.EndModal(wxID_CANCEL); });
    // The callback captures nothing: the helper that asks may still be
    // returning from it when the next test installs another.
    static std::atomic<int> shownAnswer{-1};
    shownAnswer = -1;
    SetUserChoiceCallback([](const UserChoiceRequest& request) {
        const std::int32_t answer = UserChoiceGUIFn(request);
        shownAnswer = answer;
        return answer;
    });
    auto held = std::make_shared<std::promise<void>>();
    std::future<void> helperHeld = held->get_future();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stop{false};
    auto answer = std::async(std::launch::async, [&stop, held, released] {
        StoppableUserChoice handler(stop, std::chrono::milliseconds(1), UserChoiceHook::WithdrawLater);
        // The helper has found the question still wanted and not asked yet.
        handler.SetBeforeAskHook([held, released] {
            held->set_value();
            released.wait();
        });
        ThreadTaskEventHandlerScope scope(&handler);
        return AskForUserChoice({"Dobot Magician E6 Error", "The arm stopped.", {"Clear Errors", "Cancel"}});
    });
    helperHeld.get();
    stop = true;
    const std::future_status gaveUp = answer.wait_for(std::chrono::seconds(30));
    // The withdrawal reaches the GUI thread before the question does and
    // finds nothing to take off the screen.
    bool withdrawalHandled = false;
    wxTheApp->CallAfter([&] { withdrawalHandled = true; });
    const bool handled = PumpUntil([&] { return withdrawalHandled; });
    const std::size_t pendingBefore = hook.PendingCount();
    release.set_value();
    ASSERT_EQ(gaveUp, std::future_status::ready);
    EXPECT_EQ(answer.get(), StoppableUserChoice::NoChoice);
    ASSERT_TRUE(handled);
    EXPECT_EQ(pendingBefore, 0u);

    ASSERT_TRUE(PumpUntil([] { return shownAnswer.load() != -1; }));
    EXPECT_EQ(shownAnswer.load(), wxID_CANCEL);
    EXPECT_EQ(user.shown, 0);
    EXPECT_EQ(hook.PendingCount(), 0u);
    SetUserChoiceCallback({});
}

TEST_F(UserChoiceTest, StructuredMessageShowsABoldHeadingAboveItsBody)
{
    const UserChoiceRequest request{"Title", "Plain line\n\n\n\nHeading\nBody", {"OK"}};
    auto* dialog = new UserChoiceDialog(nullptr, request);
    std::vector<wxStaticText*> texts;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* text = wxDynamicCast(child, wxStaticText))
            texts.push_back(text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->GetLabel(), "Plain line");
    EXPECT_EQ(texts[1]->GetLabel(), "Heading");
    EXPECT_EQ(texts[1]->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(texts[2]->GetLabel(), "Body");
    EXPECT_NE(texts[2]->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    dialog->Destroy();
}

// A question opens centred over the window that holds the user's input when
// it comes (a modal dialog, such as the node properties; a window shown
// holding the input, such as the progress of a map build), else over the
// main window, whole and wholly on the screen. Under a window manager that
// answers frame-extent requests as real ones do, a question without a window
// of its own opened at the screen's corner, over the main window's toolbar,
// from the second question on: three in a row over each.
TEST_F(UserChoiceTest, TheQuestionOpensCentredOverTheWindowThatHoldsTheInputElseOverTheMainWindow)
{
    // Shown before the window manager runs, as the application's main
    // window is shown at once whatever the window manager.
    auto* main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(60, 40), wxSize(1000, 700));
    main->Show();
    wxTheApp->SetTopWindow(main);
    auto* properties = new wxDialog(main, wxID_ANY, "Node properties", wxPoint(300, 200), wxSize(700, 500));
    auto* progress = new wxDialog(main, wxID_ANY, "Creating Map", wxPoint(150, 500), wxSize(420, 140));
    ASSERT_TRUE(PumpUntil([&] { return ShownArea(*main).has_value(); }));
    std::optional<FrameExtentsWindowManager> manager(std::in_place);
    ASSERT_TRUE(manager->Ok());
    ASSERT_TRUE(PumpUntil(ToolkitSeesFrameExtentRequests, std::chrono::seconds(60)))
        << "GTK never saw the window manager";

    const wxWindow* owner = nullptr;
    std::vector<std::string> misplaced;
    int asked = 0;
    const auto askThrice = [&] {
        for (int i = 0; i < 3; ++i)
        {
            auto answer = AskFromAWorker();
            ASSERT_TRUE(PumpUntil([&] { return Answered(answer); }));
            EXPECT_EQ(answer.get(), 1);
        }
    };
    ScriptedDialogs user([&](wxDialog& dialog) {
        auto* question = dynamic_cast<UserChoiceDialog*>(&dialog);
        if (question == nullptr)
        {
            // The node properties: the questions come while it is up.
            ASSERT_TRUE(PumpUntil([&] { return ShownArea(dialog).has_value(); }));
            askThrice();
            dialog.EndModal(wxID_OK);
            return;
        }
        ++asked;
        EXPECT_EQ(question->GetParent(), owner);
        ASSERT_TRUE(PumpUntil([&] { return ShownArea(*question).has_value(); }));
        if (const std::string wrong = Misplacement(*question, *owner); !wrong.empty())
            misplaced.push_back(ToUtf8(owner->GetLabel()) + ": " + wrong);
        SaveBoxPictureIfAsked(*question, *owner, "question_over_" + ToUtf8(owner->GetLabel()));
        Press(dialog, 1);
    });

    owner = main;
    askThrice();
    owner = properties;
    properties->ShowModal();
    owner = progress;
    ShowHoldingInput(*progress);
    ASSERT_TRUE(PumpUntil([&] { return ShownArea(*progress).has_value(); }));
    askThrice();
    progress->Hide();

    EXPECT_EQ(asked, 9);
    EXPECT_EQ(misplaced, std::vector<std::string>{});
    wxTheApp->SetTopWindow(nullptr);
    main->Destroy();
    // The windows of the tests after this one show without waiting for a
    // window manager that has gone.
    manager.reset();
    EXPECT_TRUE(PumpUntil([] { return !ToolkitSeesFrameExtentRequests(); }));
}

// The window a question belongs to may go while the question is up, as the
// progress of a map build goes when the build ends: the toolkit takes a
// window's children with it, and took the question in the middle of its own
// modal loop. The question stays, without an owner, until the user answers,
// and the answer reaches the asker.
TEST_F(UserChoiceTest, AQuestionWhoseWindowGoesStaysUntilItIsAnswered)
{
    auto* progress = new wxDialog(nullptr, wxID_ANY, "Creating Map", wxDefaultPosition, wxSize(420, 140));
    const wxWeakRef<wxDialog> alive(progress);
    ShowHoldingInput(*progress);
    ASSERT_TRUE(PumpUntil([&] { return ShownArea(*progress).has_value(); }));
    bool ownedByTheProgress = false;
    std::string owner;
    bool stayed = false;
    ScriptedDialogs user([&](wxDialog& dialog) {
        ownedByTheProgress = dialog.GetParent() == progress;
        owner = dialog.GetParent() != nullptr ? ToUtf8(dialog.GetParent()->GetLabel()) : "none";
        progress->Destroy();
        ASSERT_TRUE(PumpUntil([&] { return !alive; })) << "the progress did not go";
        stayed = dialog.IsShown() && dialog.GetParent() == nullptr;
        Press(dialog, 1);
    });
    auto answer = AskFromAWorker();
    ASSERT_TRUE(PumpUntil([&] { return Answered(answer); }));
    EXPECT_EQ(answer.get(), 1);
    EXPECT_TRUE(ownedByTheProgress) << "the question belonged to " << owner
                                    << ", not to the window that held the input";
    EXPECT_TRUE(stayed);
}

// A question comes up by itself, while the user may be about to click
// another window where it opens: a click right after it appears answers
// nothing, and its answers show that they take no click. Its EMERGENCY STOP
// takes the next click at once, which tells that the click before it has
// been handled. The pause is made long here, so that the machine's load
// cannot end it before the click arrives.
TEST_F(UserChoiceTest, AClickRightAfterTheQuestionAppearsAnswersNothing)
{
    auto arm = std::make_shared<FakeArm>("Q2");
    ASSERT_TRUE(DeviceRegistry::Register(arm));
    const std::string key = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
    EmergencyStop::SetOffered(true);
    const auto delay = UserChoiceDialog::GetAnswerDelay();
    UserChoiceDialog::SetAnswerDelay(std::chrono::hours(1));
    std::future<std::int32_t> answer;
    bool shownDisabled = false;
    bool answeredByTheClick = true;
    ScriptedDialogs user([&](wxDialog& dialog) {
        auto& question = dynamic_cast<UserChoiceDialog&>(dialog);
        auto* clearErrors = wxDynamicCast(question.FindWindow(0), wxButton);
        ASSERT_NE(clearErrors, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return clearErrors->IsShownOnScreen(); }));
        shownDisabled = !clearErrors->IsEnabled() && !question.AnswersTakeClicks();
        // Keys meant for the window under it press nothing either, the stop
        // included, which acts on Space and Enter once the user is on it.
        wxUIActionSimulator keys;
        EXPECT_TRUE(keys.Char(WXK_RETURN) && keys.Char(WXK_SPACE));
        EXPECT_TRUE(Click(*clearErrors));
        EXPECT_TRUE(Click(question.GetEmergencyStop()->GetButton()));
        EXPECT_TRUE(PumpUntil([&] { return arm->stops.load() >= 1; })) << "the stop did not take the click";
        EXPECT_EQ(arm->stops.load(), 1) << "a key pressed the stop";
        answeredByTheClick = Answered(answer);
        question.Close();
    });
    answer = AskFromAWorker();
    ASSERT_TRUE(PumpUntil([&] { return Answered(answer); }));
    UserChoiceDialog::SetAnswerDelay(delay);
    EmergencyStop::SetOffered(false);
    DeviceRegistry::Remove(key);
    EXPECT_TRUE(shownDisabled) << "the answers looked as though they took clicks";
    EXPECT_FALSE(answeredByTheClick);
    EXPECT_EQ(answer.get(), wxID_CANCEL);
}

// A moment later the answers take the user's click, and the first one holds
// the keyboard, as in a box whose answers took clicks from the start. The
// moment is a fraction of a second: the user who reads the question first
// never meets it.
TEST_F(UserChoiceTest, TheAnswersTakeTheUsersClickAMomentAfterTheQuestionAppears)
{
    EXPECT_LT(UserChoiceDialog::GetAnswerDelay(), std::chrono::seconds(1));
    bool firstHeldTheKeyboard = false;
    ScriptedDialogs user([&](wxDialog& dialog) {
        auto& question = dynamic_cast<UserChoiceDialog&>(dialog);
        ASSERT_TRUE(PumpUntil([&] { return question.AnswersTakeClicks(); })) << "the answers never took clicks";
        auto* cancel = wxDynamicCast(question.FindWindow(1), wxButton);
        ASSERT_NE(cancel, nullptr);
        firstHeldTheKeyboard = wxWindow::FindFocus() == question.FindWindow(0);
        EXPECT_TRUE(Click(*cancel));
    });
    auto answer = AskFromAWorker();
    ASSERT_TRUE(PumpUntil([&] { return Answered(answer); }));
    EXPECT_EQ(answer.get(), 1) << "the click did not answer";
    EXPECT_TRUE(firstHeldTheKeyboard);
}

// ---- emergency stop ----

void SaveWindowIfAsked(wxWindow& window, const std::string& name)
{
    const char* folder = std::getenv("RVL_SAVE_PICTURES");
    if (folder == nullptr || *folder == '\0')
        return;
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxInitAllImageHandlers();
    const wxSize size = window.GetClientSize();
    wxBitmap bitmap(size);
    wxMemoryDC memory(bitmap);
    wxClientDC screen(&window);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    memory.SelectObject(wxNullBitmap);
    bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(std::string(folder) + "/" + name + ".png"), wxBITMAP_TYPE_PNG);
}

class EmergencyStopTest : public WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        frame = new wxFrame(nullptr, wxID_ANY, "stop", wxDefaultPosition, wxSize(240, 90));
        panel = new EmergencyStopPanel(frame, wxID_ANY);
        frame->Show();
        Pump();
    }
    void TearDown() override
    {
        for (const auto& key : keys)
            DeviceRegistry::Remove(key);
        if (frame)
            frame->Destroy();
        Pump();
    }

    std::shared_ptr<FakeArm> AddArm(const std::string& serial)
    {
        auto arm = std::make_shared<FakeArm>(serial);
        EXPECT_TRUE(DeviceRegistry::Register(arm));
        keys.push_back(DeviceRegistry::MakeKey(arm->manufacturer, arm->serial));
        return arm;
    }

    wxFrame* frame = nullptr;
    EmergencyStopPanel* panel = nullptr;
    std::vector<std::string> keys;
};

TEST_F(EmergencyStopTest, ArmThatFailsToStopDoesNotKeepTheOthersMoving)
{
    auto first = AddArm("A1");
    auto second = AddArm("A2");
    first->failStop = true;
    std::vector<std::string> reports;
    panel->reportFailure = [&](const std::string& text) { reports.push_back(text); };
    LogCapture log;

    // A click of the user's hand on the painted button, through the X
    // server.
    ASSERT_TRUE(PumpUntil([&] { return panel->GetButton().IsShownOnScreen(); }));
    ASSERT_TRUE(ClickOnScreen(panel->GetButton(), [](const std::function<bool()>& done) { return PumpUntil(done); }));
    ASSERT_TRUE(PumpUntil([&] { return second->stops.load() == 1; })) << "the button did not take the click";

    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(second->stops, 1);
    EXPECT_TRUE(log.Contains("Emergency stop command sent to 1 device(s)"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("arm did not answer"), std::string::npos);
}

// The stop acts as the hand presses it, before the button is let go, and a
// press that slides off the button before it is let go has stopped all the
// same; with the keyboard on it, Space and Enter stop as they go down, once
// a stroke however long the key is held.
TEST_F(EmergencyStopTest, ThePressStopsNotTheReleaseAndAPressThatSlidesOffStillStops)
{
    auto arm = AddArm("P1");
    EmergencyStopButton& button = panel->GetButton();
    const auto pump = [](const std::function<bool()>& done) { return PumpUntil(done); };
    ASSERT_TRUE(PumpUntil([&] { return button.IsShownOnScreen(); }));
    ASSERT_TRUE(PointAt(MiddleOnScreen(button), pump));
    ASSERT_TRUE(detail::SendButtons(1, {true})) << "the X server refused the press";
    EXPECT_TRUE(PumpUntil([&] { return arm->stops.load() == 1; })) << "the press did not stop the arm";
    const wxRect area = button.GetScreenRect();
    ASSERT_TRUE(PointAt(wxPoint(area.GetRight() + 40, area.GetBottom() + 40), pump));
    ASSERT_TRUE(detail::SendButtons(1, {false}));
    // A click elsewhere, after the release, tells that the release was seen.
    ASSERT_TRUE(SendClick());
    Pump();
    EXPECT_EQ(arm->stops.load(), 1) << "the release stopped again";

    wxUIActionSimulator keys;
    button.SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return button.HasFocus(); })) << "the stop takes no keyboard focus";
    int expected = 1;
    for (const int key : {WXK_SPACE, WXK_RETURN})
    {
        ++expected;
        ASSERT_TRUE(keys.KeyDown(key));
        EXPECT_TRUE(PumpUntil([&] { return arm->stops.load() == expected; })) << "key " << key << " did not stop";
        // Held down, the key repeats; the stop was pressed once.
        ASSERT_TRUE(keys.KeyDown(key));
        ASSERT_TRUE(keys.KeyUp(key));
        Pump();
        EXPECT_EQ(arm->stops.load(), expected) << "key " << key << " stopped again while held";
    }
}

TEST_F(EmergencyStopTest, WithoutArmsTheClickOnlyLogsZero)
{
    LogCapture log;
    EXPECT_EQ(panel->StopAll(), 0);
    EXPECT_TRUE(log.Contains("Emergency stop command sent to 0 device(s)"));
}

TEST_F(EmergencyStopTest, ColoursFollowTheQueuedTaskCount)
{
    const auto count = [](int n) {
        auto* event = new wxCommandEvent(EVT_TASK_COUNT);
        event->SetInt(n);
        wxQueueEvent(wxTheApp, event);
    };
    count(2);
    Pump();
    EXPECT_EQ(panel->GetButton().GetTextColour(), wxColour(255, 255, 255));
    EXPECT_EQ(panel->GetButton().GetFillColour(), wxColour(255, 0, 0));
    frame->Update();
    SaveWindowIfAsked(*panel, "emergency_stop_busy");
    count(0);
    Pump();
    EXPECT_EQ(panel->GetButton().GetTextColour(), wxColour(255, 0, 0));
    EXPECT_EQ(panel->GetButton().GetFillColour(), wxColour(255, 255, 255));
    frame->Update();
    SaveWindowIfAsked(*panel, "emergency_stop_idle");
}

} // namespace
} // namespace qel::test
