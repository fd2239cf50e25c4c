#pragma once

#include <functional>

#include <wx/string.h>

class wxWindow;

namespace qel {

// A question with two answers, the first labelled `yes`.
struct YesNoQuestion
{
    wxString text;
    wxString caption;
    wxString yes;
    wxString no;
    // wxICON_WARNING, wxICON_QUESTION, ...
    long icon = 0;
};

// The message boxes of the positioner pages, behind one seam so that tests
// script the answers. Empty functions use the toolkit's message dialogs.
struct PositionerPrompts
{
    // True for the first answer.
    std::function<bool(wxWindow* parent, const YesNoQuestion& question)> askYesNo;
    std::function<void(wxWindow* parent, const wxString& text, const wxString& caption)> inform;
};

// Replaces the prompts for the whole program (tests); returns the previous.
PositionerPrompts SetPositionerPrompts(PositionerPrompts prompts);

bool AskYesNo(wxWindow* parent, const YesNoQuestion& question);
void Inform(wxWindow* parent, const wxString& text, const wxString& caption);

} // namespace qel
