#pragma once

#include "GUI/FeatureSets/FeatureSetPrompts.h"
#include "GUI/FeatureSets/FeatureSetServices.h"
#include "RVL/Image/Image.h"
#include "RVL/KRT/KRTMapStore.h"

#include "support/SavePicture.h"
#include "support/TempDir.h"
#include "support/WxTest.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

// Answers the dialogs' message boxes and file pickers from a script and
// keeps what they were asked. Without a scripted answer a question is
// answered Yes and a notice OK.
class ScriptedPrompts : public FeatureSetPrompts
{
public:
    struct Shown
    {
        std::string text;
        std::string caption;
        long style;
    };

    int Message(wxWindow*, std::string_view text, std::string_view caption, long style) override
    {
        shown.push_back({std::string(text), std::string(caption), style});
        if (onMessage)
            onMessage(shown.back());
        if (!answers.empty())
        {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return (style & wxYES_NO) ? wxYES : wxOK;
    }

    std::optional<std::string> AskSavePath(wxWindow*, std::string_view message, std::string_view wildcard) override
    {
        pickers.push_back(std::string(message) + " | " + std::string(wildcard));
        if (paths.empty())
            return std::nullopt;
        auto path = paths.front();
        paths.pop_front();
        return path;
    }

    std::size_t Count(std::string_view text) const
    {
        return static_cast<std::size_t>(
            std::ranges::count_if(shown, [&](const Shown& s) { return s.text == text; }));
    }

    std::vector<Shown> shown;
    std::deque<int> answers;
    std::deque<std::optional<std::string>> paths;
    std::vector<std::string> pickers;
    std::function<void(const Shown&)> onMessage;
};

// Sees every modal dialog before it shows: `answer` gives the code that
// stands in for the dialog's whole modal run, or wxID_NONE to let it run.
class ModalHook : public wxModalDialogHook
{
public:
    ModalHook() { Register(); }
    ~ModalHook() override { Unregister(); }

    std::function<int(wxDialog&)> answer;
    std::vector<std::string> titles;

protected:
    int Enter(wxDialog* dialog) override
    {
        titles.push_back(dialog->GetTitle().utf8_string());
        return answer ? answer(*dialog) : wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

// A fixture with a private store in a temporary folder and scripted prompts.
class FeatureSetWxTest : public WxTest
{
protected:
    FeatureSetWxTest()
    {
        store.SetDirectory(dir.Path());
        services.store = &store;
        services.prompts = prompts;
        services.requestDeviceRefresh = [this] { ++refreshes; };
    }

    template <class T>
    static T* Find(wxWindow& parent, const char* name)
    {
        return dynamic_cast<T*>(parent.FindWindow(name));
    }

    static void Click(wxWindow& parent, const char* name)
    {
        auto* button = Find<wxButton>(parent, name);
        ASSERT_NE(button, nullptr) << name;
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }

    static void Select(wxListBox& list, int index)
    {
        list.SetSelection(index);
        wxCommandEvent event(wxEVT_LISTBOX, list.GetId());
        event.SetInt(index);
        event.SetEventObject(&list);
        list.ProcessWindowEvent(event);
    }

    // Shows the dialog modally and runs the script inside its modal loop; a
    // dialog that the script leaves open is ended with -1.
    static int RunModal(wxDialog& dialog, std::function<void()> script)
    {
        wxTheApp->CallAfter([&dialog, script = std::move(script)] {
            script();
            if (dialog.IsModal())
                dialog.EndModal(-1);
        });
        return dialog.ShowModal();
    }

    // The window as it is on the screen, kept when RVL_SAVE_PICTURES names
    // a folder.
    static void SaveScreenshot(wxWindow& window, const std::string& name)
    {
        window.Raise();
        Pump();
        const wxSize size = window.GetClientSize();
        const wxPoint origin = window.ClientToScreen(wxPoint(0, 0));
        wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
        {
            wxMemoryDC memory(bitmap);
            wxScreenDC screen;
            memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &screen, origin.x, origin.y);
        }
        const wxImage shot = bitmap.ConvertToImage();
        Image picture(shot.GetWidth(), shot.GetHeight(), 3, Image::kUnsigned8);
        std::copy_n(shot.GetData(), picture.GetByteSize(), picture.GetData());
        SavePictureIfAsked("RVL_SAVE_PICTURES", picture, name);
    }

    TempDir dir;
    KRTMapStore store;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    FeatureSetServices services;
    int refreshes = 0;
};

} // namespace qel::test
