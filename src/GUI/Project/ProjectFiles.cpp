/*
 * Each page owns its project, and these methods find, fill and retitle the pages. Opening loads
 * the file into a local project first, then takes the same path as a new project and moves the
 * loaded one into that page. Opening and saving both finish by setting the page title and the
 * recent list, so an early return leaves both untouched.
 */
#include "GUI/Project/ProjectFiles.h"

#include <filesystem>

#include <fmt/format.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>

#include "App/Project/Project.h"
#include "App/Project/ProjectUi.h"
#include "App/Project/RecentProjects.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/FileDialogFolders.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Project/ProjectsNotebook.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/WxUtf8.h"

namespace qel {

namespace {

// Only the last extension goes: "hall.v2.rvl" becomes "hall.v2".
wxString PageTitle(const std::string& fileName)
{
    return FromUtf8(std::filesystem::path(fileName).stem().string());
}

std::optional<std::string> AskOpenFileDialog()
{
    wxFileDialog dialog(nullptr, "Open Ravelin project...", FileDialogStartFolder(FileDialogKind::Project),
                        wxEmptyString, "Ravelin Project (*.rvl)|*.rvl", wxFD_OPEN);
    if (dialog.ShowModal() == wxID_CANCEL)
        return std::nullopt;
    RememberFileDialogChoice(FileDialogKind::Project, dialog.GetPath());
    return ToUtf8(dialog.GetPath());
}

} // namespace

ProjectFiles::ProjectFiles(MainFrame& frame, RecentProjects& recent)
    : askOpenFile(AskOpenFileDialog), m_frame(frame), m_recent(recent)
{
}

ProjectPanel* ProjectFiles::NewProject()
{
    // OpenProject comes through here too and uses up a number: new, open, new gives "Project (1)",
    // the file's title, then "Project (3)".
    const wxString title = FromUtf8(fmt::format("Project ({})", ++m_newProjects));
    ProjectsNotebook* notebook = m_frame.projectsNotebook;
    notebook->Freeze();
    m_frame.ShowProjectArea(true);
    auto* page = new ProjectPanel(notebook, Project(), m_frame.taskScheduler);
    notebook->AddPage(page, title, true);
    m_frame.mainSizer->Layout();
    notebook->Thaw();
    return page;
}

int ProjectFiles::PageIndex(wxWindow* page) const
{
    return m_frame.projectsNotebook->GetPageIndex(page);
}

void ProjectFiles::OpenProject(const std::string& path)
{
    std::string fileName = path;
    if (fileName.empty())
    {
        // An unset chooser counts as cancelled.
        auto chosen = askOpenFile ? askOpenFile() : std::nullopt;
        if (!chosen)
            return;
        fileName = std::move(*chosen);
    }
    ProjectsNotebook* notebook = m_frame.projectsNotebook;
    // Pages never saved have no file name and can't match.
    for (std::size_t i = 0; i < notebook->GetPageCount(); ++i)
        if (auto* page = dynamic_cast<ProjectPanel*>(notebook->GetPage(i)))
            if (!page->GetProject().GetFileName().empty() &&
                RecentProjects::SameFile(page->GetProject().GetFileName(), fileName))
            {
                notebook->SetSelection(i);
                return;
            }
    // Loaded before any page exists, so a failed load leaves no empty page behind.
    Project project;
    if (!project.Load(fileName))
        return;
    ProjectPanel* page = NewProject();
    notebook->SetPageText(static_cast<std::size_t>(PageIndex(page)), PageTitle(fileName));
    // The page was built around an empty project; this replaces it and rebuilds the tree.
    page->SetProject(std::move(project));
    m_recent.Add(fileName);
}

void ProjectFiles::SaveProject(wxWindow* window, bool saveAs)
{
    if (window == nullptr)
    {
        ShowProjectFileMessage("There is no project to save.");
        return;
    }
    const int index = PageIndex(window);
    auto* page = dynamic_cast<ProjectPanel*>(window);
    // A window that is not a project page of this notebook is ignored without a message.
    if (index == wxNOT_FOUND || page == nullptr)
        return;
    Project& project = page->GetProject();
    if (!(saveAs ? project.SaveAs() : project.Save()))
        return;
    // The name is read after saving, since saving may have set it.
    m_frame.projectsNotebook->SetPageText(static_cast<std::size_t>(index), PageTitle(project.GetFileName()));
    m_recent.Add(project.GetFileName());
}

} // namespace qel
