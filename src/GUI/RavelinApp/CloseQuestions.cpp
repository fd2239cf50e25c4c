#include "GUI/RavelinApp/CloseQuestions.h"

#include "App/Project/Project.h"
#include "GUI/Dialogs/ProjectPage.h"

#include <wx/event.h>

namespace qel {

bool VetoCloseForUnsavedProjects(wxCloseEvent& event, const std::vector<wxWindow*>& pages)
{
    if (!event.CanVeto())
        return false;
    bool cancelled = false;
    for (wxWindow* window : pages)
        if (auto* page = dynamic_cast<ProjectPage*>(window))
            cancelled = !page->GetProject().AskSaveChanges() || cancelled;
    if (cancelled)
        event.Veto();
    return cancelled;
}

} // namespace qel
