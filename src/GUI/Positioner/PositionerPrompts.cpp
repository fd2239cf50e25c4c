#include "GUI/Positioner/PositionerPrompts.h"

#include <wx/msgdlg.h>

#include <utility>

namespace qel {

namespace {

PositionerPrompts& Installed()
{
    static PositionerPrompts prompts;
    return prompts;
}

} // namespace

PositionerPrompts SetPositionerPrompts(PositionerPrompts prompts)
{
    return std::exchange(Installed(), std::move(prompts));
}

bool AskYesNo(wxWindow* parent, const YesNoQuestion& question)
{
    if (Installed().askYesNo)
        return Installed().askYesNo(parent, question);
    wxMessageDialog dialog(parent, question.text, question.caption, wxYES_NO | question.icon);
    dialog.SetYesNoLabels(question.yes, question.no);
    return dialog.ShowModal() == wxID_YES;
}

void Inform(wxWindow* parent, const wxString& text, const wxString& caption)
{
    if (Installed().inform)
    {
        Installed().inform(parent, text, caption);
        return;
    }
    wxMessageBox(text, caption, wxOK | wxCENTRE, parent);
}

} // namespace qel
