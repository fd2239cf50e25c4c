#include "GUI/Project/ProjectsNotebook.h"

#include "GUI/Dialogs/ProjectPage.h"
#include "GUI/RavelinApp/CloseQuestions.h"

namespace qel {

ProjectsNotebook::ProjectsNotebook(wxWindow* parent, wxWindowID id)
    : wxAuiNotebook(parent, id, wxDefaultPosition, wxDefaultSize, wxAUI_NB_DEFAULT_STYLE)
{
    Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &ProjectsNotebook::OnPageClose, this);
}

void ProjectsNotebook::OnPageClose(wxAuiNotebookEvent& event)
{
    auto* page = dynamic_cast<ProjectPage*>(GetPage(static_cast<std::size_t>(event.GetSelection())));
    // A failed or cancelled save answers false as Cancel does: the page and
    // its unsaved work stay.
    if (page != nullptr && !AskWhetherProjectsMayClose({page}))
        event.Veto();
}

} // namespace qel
