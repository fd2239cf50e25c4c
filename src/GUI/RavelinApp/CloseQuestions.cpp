#include "GUI/RavelinApp/CloseQuestions.h"

#include "App/Project/Project.h"
#include "GUI/Dialogs/ProjectPage.h"

#include <wx/event.h>

namespace qel {

bool VetoCloseForUnsavedProjects(wxCloseEvent& event, const std::vector<wxWindow*>& pages)
{
    if (!event.CanVeto())
        return false;
    std::vector<ProjectPage*> projects;
    for (wxWindow* window : pages)
        if (auto* page = dynamic_cast<ProjectPage*>(window))
            projects.push_back(page);
    // The questions are modal and the program goes on under them: a
    // continuous run would start pass after pass while the user decides
    // whether its project closes. No pass starts before every question is
    // answered, and none after the close is to go ahead; after a cancelled
    // close the runs go on as before.
    for (ProjectPage* page : projects)
        page->HoldContinuousPasses(true);
    bool cancelled = false;
    for (ProjectPage* page : projects)
        cancelled = !page->GetProject().AskSaveChanges() || cancelled;
    for (ProjectPage* page : projects)
    {
        if (!cancelled)
            page->ClearContinuousProject();
        page->HoldContinuousPasses(false);
    }
    if (cancelled)
        event.Veto();
    return cancelled;
}

} // namespace qel
