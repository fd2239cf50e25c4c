#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <wx/frame.h>

class wxBoxSizer;
class wxToolBar;
class wxToolBarToolBase;

namespace qel {

class EmergencyStopPanel;
class EmergencyStopWindow;
class Node;
class ProjectPage;
class ProjectsNotebook;
class TaskSchedulerPanel;
struct ToolStates;

// The project operations of the application object that the toolbar starts;
// the application sets them when it creates the frame.
struct ProjectActions
{
    // A new empty project on a new page, which it returns.
    std::function<ProjectPage*()> newProject;
    // Opens a project file; an empty path asks for one.
    std::function<void(const std::string&)> openProject;
    // Saves the page's project (null: there is no project to save).
    std::function<void(ProjectPage*)> saveProject;
};

// The application's one top-level window: toolbar, projects notebook, task
// panel above the emergency-stop panel, and the status bar listing the
// connected devices.
class MainFrame : public wxFrame
{
public:
    enum ToolId
    {
        ToolNew = 0,
        ToolOpen = 1,
        ToolSave = 2,
        ToolRun = 4,
        ToolContinuous = 5,
        ToolPause = 6,
        ToolStop = 7,
        ToolNode = 8,
        ToolModule = 9,
        ToolSpectral = 10,
        ToolSpatial = 11,
        ToolCombined = 12,
        ToolReport = 14,
        ToolComparison = 15,
    };

    MainFrame();
    ~MainFrame() override;

    // Lays the children out in the client area, but never in less room than
    // the toolbar needs.
    bool Layout() override;

    // A tool picture; a blank 16 x 16 one (logged) when the file is missing.
    static wxBitmap LoadToolBitmap(const std::string& path);

    void OnToolCommand(wxCommandEvent& event);
    void AddNodeToCurrentProject(std::shared_ptr<Node> node);
    void ShowProjectArea(bool show);
    void SetStatusLine(std::string_view text);
    void UpdateRunTool();
    void UpdateContinuousRunTool(bool noSelection, bool allowed);
    // Shows or hides the emergency-stop panel and lays the frame out again.
    void ShowEmergencyStop(bool show);

    // The projects notebook's current page as a project page, or null.
    ProjectPage* GetCurrentProjectPage() const;
    // Whether the project of any page, in front or not, runs continuously.
    bool AnyContinuousRun() const;

    // The scheduler beat: applies the tool-state rules to the run tools.
    void ApplyToolStates();
    void ApplyToolStates(const ToolStates& states);

    ProjectActions projectActions;

    wxToolBar* toolbar = nullptr;
    wxToolBarToolBase* stopTool = nullptr;
    wxToolBarToolBase* runTool = nullptr;
    wxToolBarToolBase* pauseTool = nullptr;
    wxToolBarToolBase* continuousTool = nullptr;
    // Pages are added by the project operations; each page implements
    // ProjectPage.
    ProjectsNotebook* projectsNotebook = nullptr;
    TaskSchedulerPanel* taskScheduler = nullptr;
    wxBoxSizer* mainSizer = nullptr;
    wxBoxSizer* rowSizer = nullptr;
    EmergencyStopPanel* emergencyStopPanel = nullptr;
    // The panel's stop over the window that keeps the user from it.
    EmergencyStopWindow* emergencyStopWindow = nullptr;

private:
    // What the Stop tool and every emergency stop do: no project's
    // continuous run goes on, the hold is cleared and every queued entry is
    // cancelled. A scan that an emergency stop ended on its arm still fails
    // with the stop: the arm's driver tells so when the cancelled scan ends
    // on it.
    void EndRuns();
    void EnableTool(wxToolBarToolBase* tool, bool enable);
    // Shows the task column while anything is queued, and while a
    // continuous run is armed with nothing queued.
    void ShowTaskColumn(bool queued);
    void SetToolHelp(wxToolBarToolBase* tool, const wxString& shortHelp, const wxString& longHelp);
    // Has the frame shown at the size it asks for as soon as it is shown,
    // rather than when the window manager has told its border widths.
    void ShowWithoutWaitingForBorders();

    // The task column is shown for an armed continuous run alone, with
    // nothing queued: no count comes to hide it if that run ends so.
    bool m_taskColumnForRun = false;
};

} // namespace qel
