#pragma once

#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "GUI/WxUtf8.h"

namespace qel::test {

// Answers the toolkit's message boxes with OK at once, for as long as it
// lives, and keeps their texts; other dialogs run as they would.
class AnsweredMessageBoxes final : public wxModalDialogHook
{
public:
    AnsweredMessageBoxes() { Register(); }
    ~AnsweredMessageBoxes() override { Unregister(); }
    AnsweredMessageBoxes(const AnsweredMessageBoxes&) = delete;
    AnsweredMessageBoxes& operator=(const AnsweredMessageBoxes&) = delete;

    int Enter(wxDialog* dialog) override
    {
        const auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        if (box == nullptr)
            return wxID_NONE;
        texts.push_back(ToUtf8(box->GetMessage()));
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

    std::vector<std::string> texts;
};

} // namespace qel::test
