#include "GUI/RavelinApp/CloseQuestions.h"

#include "App/Project/Project.h"
#include "GUI/Dialogs/ProjectPage.h"

#include <wx/event.h>

namespace qel {

bool AskWhetherProjectsMayClose(const std::vector<ProjectPage*>& pages)
{
    // The questions are modal and the program goes on under them: a
    // continuous run would start pass after pass while the user decides
    // whether its project closes. No pass starts before every question is
    // answered, and none after the close is to go ahead.
    for (ProjectPage* page : pages)
        page->HoldContinuousPasses(true);
    bool cancelled = false;
    for (ProjectPage* page : pages)
        cancelled = !page->GetProject().AskSaveChanges() || cancelled;
    for (ProjectPage* page : pages)
    {
        if (!cancelled)
            page->ClearContinuousProject();
        page->HoldContinuousPasses(false);
    }
    return !cancelled;
}

bool VetoCloseForUnsavedProjects(wxCloseEvent& event, const std::vector<wxWindow*>& pages)
{
    if (!event.CanVeto())
        return false;
    std::vector<ProjectPage*> projects;
    for (wxWindow* window : pages)
        if (auto* page = dynamic_cast<ProjectPage*>(window))
            projects.push_back(page);
    const bool cancelled = !AskWhetherProjectsMayClose(projects);
    if (cancelled)
        event.Veto();
    return cancelled;
}

} // namespace qel
