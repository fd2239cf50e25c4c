#pragma once

// The user at the boxes of a program that drives an arm, for the tests of
// where the arm's alarm question opens and what takes the user's clicks.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/toolbar.h>

#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Dialogs/UserChoiceDialog.h"
#include "GUI/RavelinApp/UserChoiceHook.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "GUI/WxUtf8.h"
#include "support/BoxOnScreen.h"
#include "support/FrameExtentsWindowManager.h"
#include "support/ScreenClicks.h"
#include "support/XButtons.h"

namespace qel::test {

// Message boxes are read and closed at once. Each question is looked at
// where it shows over `owner`, clicked at once where the main window's Save
// tool lies, as a hand already on its way there clicks, and then answered
// with a click on `answer` once its answers take clicks. Other modal dialogs
// are handed to `otherDialog`, which ends them.
class UserAtTheArmsQuestions final : public wxModalDialogHook
{
public:
    using PumpUntil = std::function<bool(const std::function<bool()>&)>;

    UserAtTheArmsQuestions(MainFrame& main, PumpUntil pumpUntil) : m_main(main), m_pumpUntil(std::move(pumpUntil))
    {
        Register();
    }
    ~UserAtTheArmsQuestions() override { Unregister(); }
    UserAtTheArmsQuestions(const UserAtTheArmsQuestions&) = delete;
    UserAtTheArmsQuestions& operator=(const UserAtTheArmsQuestions&) = delete;

    const wxWindow* owner = nullptr;     // the window each question belongs to
    std::int32_t answer = 1;             // the index of the answer clicked
    std::string picture;                 // names the pictures of the questions
    std::function<void(wxDialog&)> otherDialog;
    std::vector<std::string> boxes;      // the texts of the message boxes
    std::vector<std::string> misplaced;  // what was wrong with each question
    int questions = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (const auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
        {
            boxes.push_back(ToUtf8(box->GetMessage()));
            return wxID_OK;
        }
        auto* question = dynamic_cast<UserChoiceDialog*>(dialog);
        if (question == nullptr && !otherDialog)
        {
            ADD_FAILURE() << "a dialog nobody expected: " << ToUtf8(dialog->GetTitle());
            return wxID_CANCEL;
        }
        dialog->CallAfter([this, dialog, question] {
            if (question != nullptr)
                Answer(*question);
            else
                otherDialog(*dialog);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    void Answer(UserChoiceDialog& question)
    {
        ++questions;
        const bool shown = m_pumpUntil([&] { return ShownArea(question).has_value(); });
        EXPECT_TRUE(shown) << "the question never showed";
        EXPECT_EQ(question.GetParent(), owner) << "the question does not belong to its window";
        if (owner != nullptr)
        {
            if (const std::string wrong = Misplacement(question, *owner); !wrong.empty())
                misplaced.push_back(wrong);
            if (!picture.empty())
                SaveBoxPictureIfAsked(question, *owner, picture + "_" + std::to_string(questions));
        }
        EXPECT_TRUE(PointAt(SavePosition(), m_pumpUntil)) << "the pointer did not reach Save";
        EXPECT_TRUE(SendClick());
        auto* button = wxDynamicCast(question.FindWindow(answer), wxButton);
        if (button == nullptr || !m_pumpUntil([&] { return question.AnswersTakeClicks(); }) ||
            !ClickOnScreen(*button, m_pumpUntil))
        {
            ADD_FAILURE() << "the answer could not be clicked";
            question.EndModal(wxID_CANCEL);
        }
    }

    // The middle of the Save tool on the screen. The toolkit cannot tell
    // where a tool lies under GTK; GTK's calls are looked up in the process.
    wxPoint SavePosition() const
    {
        using Type = unsigned long (*)();
        using IsA = int (*)(void*, unsigned long);
        using Child = void* (*)(void*);
        using NthItem = void* (*)(void*, int);
        using Translate = int (*)(void*, void*, int, int, int*, int*);
        using Length = int (*)(void*);
        static const auto toolbarType = Gtk<Type>("gtk_toolbar_get_type");
        static const auto binType = Gtk<Type>("gtk_bin_get_type");
        static const auto isA = Gtk<IsA>("g_type_check_instance_is_a");
        static const auto child = Gtk<Child>("gtk_bin_get_child");
        static const auto item = Gtk<NthItem>("gtk_toolbar_get_nth_item");
        static const auto translate = Gtk<Translate>("gtk_widget_translate_coordinates");
        static const auto width = Gtk<Length>("gtk_widget_get_allocated_width");
        static const auto height = Gtk<Length>("gtk_widget_get_allocated_height");
        if (toolbarType == nullptr || binType == nullptr || isA == nullptr || child == nullptr || item == nullptr ||
            translate == nullptr || width == nullptr || height == nullptr)
        {
            ADD_FAILURE() << "GTK's toolbar calls are out of reach";
            return {};
        }
        wxToolBar& toolbar = *m_main.toolbar;
        // The toolkit's widget holds GTK's toolbar.
        void* bar = toolbar.GetHandle();
        while (bar != nullptr && isA(bar, toolbarType()) == 0)
            bar = isA(bar, binType()) != 0 ? child(bar) : nullptr;
        void* save = bar != nullptr ? item(bar, toolbar.GetToolPos(MainFrame::ToolSave)) : nullptr;
        int x = 0;
        int y = 0;
        if (save == nullptr || translate(save, toolbar.GetHandle(), 0, 0, &x, &y) == 0)
        {
            ADD_FAILURE() << "the Save tool is out of reach";
            return {};
        }
        return toolbar.GetScreenPosition() + wxPoint(x + width(save) / 2, y + height(save) / 2);
    }

    template <class Function>
    static Function Gtk(const char* name)
    {
        return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
    }

    MainFrame& m_main;
    PumpUntil m_pumpUntil;
};

// The arm's questions as the program shows them, through its own hook, under
// a window manager that answers frame-extent requests as real ones do; the
// answers given are kept.
class ArmQuestionsShown
{
public:
    using PumpUntil = std::function<bool(const std::function<bool()>&)>;

    ::testing::AssertionResult Start(const PumpUntil& pumpUntil)
    {
        SetUserChoiceCallback([this](const UserChoiceRequest& request) {
            const std::int32_t given = UserChoiceGUIFn(request);
            std::lock_guard lock(m_mutex);
            m_answers.push_back(given);
            return given;
        });
        m_manager = std::make_unique<FrameExtentsWindowManager>();
        if (!m_manager->Ok())
            return ::testing::AssertionFailure() << "no window manager";
        if (!pumpUntil(ToolkitSeesFrameExtentRequests))
            return ::testing::AssertionFailure() << "GTK never saw the window manager";
        return ::testing::AssertionSuccess();
    }

    // The windows of the tests after this one show without waiting for a
    // window manager that has gone.
    ::testing::AssertionResult Stop(const PumpUntil& pumpUntil)
    {
        SetUserChoiceCallback({});
        m_manager.reset();
        if (!pumpUntil([] { return !ToolkitSeesFrameExtentRequests(); }))
            return ::testing::AssertionFailure() << "GTK still sees the window manager";
        return ::testing::AssertionSuccess();
    }

    std::vector<std::int32_t> Answers() const
    {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    UserChoiceHook m_hook;
    mutable std::mutex m_mutex;
    std::vector<std::int32_t> m_answers;
    std::unique_ptr<FrameExtentsWindowManager> m_manager;
};

} // namespace qel::test
