#pragma once

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GUI/WxUtf8.h"
#include "support/GtkFileChooser_Linux.h"

namespace qel::test {

// The user at the toolkit's modal dialogs, for as long as it lives: every
// dialog that opens takes the next answer of the script, and what it showed
// is kept. A file dialog that is to choose a file is shown for real and
// accepted once it holds the file, because the toolkit reads the chosen path
// back from the dialog (here, asynchronously, as the folder loads). Other
// answers end the dialog before it shows. A dialog beyond the script fails
// the test and is cancelled. A file dialog's own Save button and its own
// question before it replaces a file are reached only by the answers that
// say so (Save, Type): the others accept the dialog past them.
class ScriptedDialogs : public wxModalDialogHook
{
public:
    struct Answer
    {
        int id = wxID_CANCEL;
        std::string path;          // the file a file dialog chooses, UTF-8
        std::function<void()> then; // what happens as the shown dialog closes
        // Typed into the name field in place of choosing a file: `path` is
        // then the folder.
        std::optional<std::string> typed;
        // The dialog's own Save button is pressed, and its question whether
        // to replace a file answered `replace`.
        bool pressSave = false;
        bool replace = true;
    };
    // A file dialog chooses `path` and is accepted; `then` runs as it closes,
    // before its caller reads the answer.
    static Answer Choose(std::string path, std::function<void()> then = {})
    {
        return {wxID_OK, std::move(path), std::move(then)};
    }
    // A file dialog chooses `path` and its own Save button is pressed, as a
    // user does, so that the dialog's own checks run: its question whether
    // to replace a file is answered Replace (`replace`) or Cancel, and then
    // the file dialog is cancelled too.
    static Answer Save(std::string path, bool replace = true)
    {
        Answer answer{wxID_OK, std::move(path)};
        answer.pressSave = true;
        answer.replace = replace;
        return answer;
    }
    // As Save, in `folder`, with `text` typed into the name field over the
    // part of the proposed name the dialog selects there.
    static Answer Type(std::string folder, std::string text, bool replace = true)
    {
        Answer answer = Save(std::move(folder), replace);
        answer.typed = std::move(text);
        return answer;
    }
    // Any dialog ends with the button `id` (wxID_OK, wxID_YES, wxID_CANCEL...).
    static Answer Press(int id) { return {id, {}}; }

    struct Shown
    {
        bool fileDialog = false;
        std::string title;
        std::string message;  // a message box's text
        std::string wildcard; // a file dialog's filters
        std::string folder;   // the folder and the name a file dialog
        std::string name;     // offers as it opens
        long style = 0;       // a file dialog's
        // The name field before Type typed into it, the selected part in
        // brackets: "[board].rvl".
        std::string nameField;
        // What the file dialog asked before it replaced a file; empty when
        // it did not ask.
        std::string replaceQuestion;
    };

    ScriptedDialogs() { Register(); }
    ~ScriptedDialogs() override
    {
        Unregister();
        EXPECT_TRUE(answers.empty()) << answers.size() << " scripted dialog answers were not used";
    }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    std::deque<Answer> answers;
    std::vector<Shown> shown;

protected:
    int Enter(wxDialog* dialog) override
    {
        // A file dialog that is let show passes here again on its way in.
        if (dialog == m_showing)
            return wxID_NONE;
        auto* files = dynamic_cast<wxFileDialog*>(dialog);
        Shown seen;
        seen.fileDialog = files != nullptr;
        seen.title = ToUtf8(dialog->GetTitle());
        if (const auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
            seen.message = ToUtf8(box->GetMessage());
        if (files != nullptr)
        {
            // The toolkit keeps a file dialog's title as its message.
            seen.title = ToUtf8(files->GetMessage());
            seen.wildcard = ToUtf8(files->GetWildcard());
            seen.folder = ToUtf8(files->GetDirectory());
            seen.name = ToUtf8(files->GetFilename());
            seen.style = files->GetWindowStyle();
        }
        shown.push_back(std::move(seen));
        if (answers.empty())
        {
            ADD_FAILURE() << "a dialog nobody expected: \"" << shown.back().title << "\" " << shown.back().message;
            return wxID_CANCEL;
        }
        Answer answer = std::move(answers.front());
        answers.pop_front();
        if (files == nullptr || answer.id != wxID_OK)
            return answer.id;
        m_showing = files;
        m_then = std::move(answer.then);
        files->CallAfter([this, files, answer = std::move(answer), seen = shown.size() - 1] {
            Accept(*files, answer, seen);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog != m_showing)
            return;
        m_showing = nullptr;
        if (m_poll)
            m_poll->Stop();
        if (const auto then = std::exchange(m_then, {}))
            then();
    }

private:
    // Chooses the file (or types the name), then accepts the dialog once it
    // holds it: past the dialog's own checks with OK, or by its own Save
    // button, answering what the dialog asks then.
    void Accept(wxFileDialog& files, const Answer& answer, std::size_t seen)
    {
        const wxString path = FromUtf8(answer.path);
        if (answer.typed)
            files.SetDirectory(path);
        else
            files.SetPath(path);
        // The previous dialog's timer has stopped; it goes now, outside its
        // own handler.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        m_poll = std::make_unique<wxTimer>();
        m_poll->Bind(wxEVT_TIMER, [this, &files, answer, path, seen, deadline, saved = false](wxTimerEvent&) mutable {
            const bool late = std::chrono::steady_clock::now() >= deadline;
            if (saved)
            {
                // The dialog checks the name, asynchronously, and asks
                // before it replaces a file, or closes (and Exit stops this).
                if (const auto question = GtkFileChooser::AnswerReplaceQuestion(files, answer.replace))
                {
                    shown[seen].replaceQuestion = *question;
                    if (!answer.replace)
                    {
                        m_poll->Stop();
                        files.EndModal(wxID_CANCEL);
                    }
                }
                else if (late)
                {
                    m_poll->Stop();
                    ADD_FAILURE() << "the file dialog neither closed nor asked after Save";
                    files.EndModal(wxID_CANCEL);
                }
                return;
            }
            bool ready = false;
            if (answer.typed)
            {
                // The dialog fills its name field and selects a proposed
                // name's stem as it shows, and changes folders as it can.
                const auto field = GtkFileChooser::NameField(files);
                ready = files.GetDirectory() == path && field &&
                        (field->empty() || field->find('[') != std::string::npos) &&
                        GtkFileChooser::Type(files, *answer.typed);
                if (ready)
                    shown[seen].nameField = *field;
            }
            else
            {
                ready = files.GetPath() == path;
                // The dialog completes a typed name to a file of its folder
                // once the folder has loaded ("old" to "old.rvl"): the name
                // is typed again over the completion.
                if (!ready && !late)
                    files.SetPath(path);
            }
            if (!ready && !late)
                return;
            if (!ready)
            {
                m_poll->Stop();
                ADD_FAILURE() << "the file dialog never held " << (answer.typed ? *answer.typed : answer.path)
                              << " but " << ToUtf8(files.GetPath());
                files.EndModal(wxID_CANCEL);
                return;
            }
            if (answer.pressSave)
            {
                saved = true;
                if (!GtkFileChooser::PressAccept(files))
                {
                    m_poll->Stop();
                    ADD_FAILURE() << "the file dialog has no Save button";
                    files.EndModal(wxID_CANCEL);
                }
                return;
            }
            m_poll->Stop();
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            ok.SetEventObject(&files);
            files.ProcessWindowEvent(ok);
        });
        m_poll->Start(10);
    }

    wxDialog* m_showing = nullptr;
    std::function<void()> m_then;
    std::unique_ptr<wxTimer> m_poll;
};

} // namespace qel::test
