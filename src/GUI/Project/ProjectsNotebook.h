#pragma once

#include <wx/aui/auibook.h>

namespace qel {

// The tabbed area of the main frame: one project page per tab. Closing a
// tab asks the page's project whether its changes may go.
class ProjectsNotebook : public wxAuiNotebook
{
public:
    explicit ProjectsNotebook(wxWindow* parent, wxWindowID id = wxID_ANY);

    void OnPageClose(wxAuiNotebookEvent& event);
};

} // namespace qel
