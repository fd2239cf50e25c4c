#pragma once

#include <functional>
#include <optional>
#include <string>

class wxWindow;

namespace qel {

class MainFrame;
class ProjectPanel;
class RecentProjects;

// Puts projects into pages of the main frame's notebook and back into
// files: new, open (or select the page already showing the file), save, and
// the recent-projects list they keep up to date.
class ProjectFiles
{
public:
    ProjectFiles(MainFrame& frame, RecentProjects& recent);

    // An empty project on a new, selected page titled "Project (n)".
    ProjectPanel* NewProject();
    // An empty path asks for the file.
    void OpenProject(const std::string& path);
    // Null: tells the user there is nothing to save.
    void SaveProject(wxWindow* page, bool saveAs);

    // The file chooser of Open; tests script it. No value: cancelled.
    std::function<std::optional<std::string>()> askOpenFile;

private:
    int PageIndex(wxWindow* page) const;

    MainFrame& m_frame;
    RecentProjects& m_recent;
    int m_newProjects = 0;
};

} // namespace qel
