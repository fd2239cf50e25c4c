#include "GUI/Project/ProjectsNotebook.h"

#include "App/Project/Project.h"
#include "GUI/Dialogs/ProjectPage.h"

namespace qel {

ProjectsNotebook::ProjectsNotebook(wxWindow* parent, wxWindowID id)
    : wxAuiNotebook(parent, id, wxDefaultPosition, wxDefaultSize, wxAUI_NB_DEFAULT_STYLE)
{
    Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &ProjectsNotebook::OnPageClose, this);
}

void ProjectsNotebook::OnPageClose(wxAuiNotebookEvent& event)
{
    auto* page = dynamic_cast<ProjectPage*>(GetPage(static_cast<std::size_t>(event.GetSelection())));
    if (page == nullptr)
        return;
    // No pass of the project's continuous run starts under the question,
    // and none once the page is to close.
    page->HoldContinuousPasses(true);
    // A failed or cancelled save answers false as Cancel does: the page and
    // its unsaved work stay.
    const bool closes = page->GetProject().AskSaveChanges();
    if (closes)
        page->ClearContinuousProject();
    page->HoldContinuousPasses(false);
    if (!closes)
        event.Veto();
}

} // namespace qel
