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
#include <string>
#include <utility>
#include <vector>

#include "GUI/WxUtf8.h"

namespace qel::test {

// The user at the toolkit's modal dialogs, for as long as it lives: every
// dialog that opens takes the next answer of the script, and what it showed
// is kept. A file dialog that is to choose a file is shown for real and
// accepted once it holds the file, because the toolkit reads the chosen path
// back from the dialog (here, asynchronously, as the folder loads). Other
// answers end the dialog before it shows. A dialog beyond the script fails
// the test and is cancelled.
class ScriptedDialogs : public wxModalDialogHook
{
public:
    struct Answer
    {
        int id = wxID_CANCEL;
        std::string path;          // the file a file dialog chooses, UTF-8
        std::function<void()> then; // what happens as the shown dialog closes
    };
    // A file dialog chooses `path` and is accepted; `then` runs as it closes,
    // before its caller reads the answer.
    static Answer Choose(std::string path, std::function<void()> then = {})
    {
        return {wxID_OK, std::move(path), std::move(then)};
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
        files->CallAfter([this, files, path = FromUtf8(answer.path)] { Accept(*files, path); });
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog != m_showing)
            return;
        m_showing = nullptr;
        if (const auto then = std::exchange(m_then, {}))
            then();
    }

private:
    // Chooses the file, then presses OK once the dialog holds it.
    void Accept(wxFileDialog& files, const wxString& path)
    {
        files.SetPath(path);
        // The previous dialog's timer has stopped; it goes now, outside its
        // own handler.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        m_poll = std::make_unique<wxTimer>();
        m_poll->Bind(wxEVT_TIMER, [this, &files, path, deadline](wxTimerEvent&) {
            const bool chosen = files.GetPath() == path;
            if (!chosen && std::chrono::steady_clock::now() < deadline)
            {
                // The dialog completes a typed name to a file of its folder
                // once the folder has loaded ("old" to "old.rvl"): the name
                // is typed again over the completion.
                files.SetPath(path);
                return;
            }
            m_poll->Stop();
            if (!chosen)
            {
                ADD_FAILURE() << "the file dialog never held " << ToUtf8(path) << " but " << ToUtf8(files.GetPath());
                files.EndModal(wxID_CANCEL);
                return;
            }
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
