#include "GUI/Dialogs/MainFrame.h"

#include <algorithm>

#include <wx/bitmap.h>
#include <wx/dcbuffer.h>
#include <wx/iconbndl.h>
#include <wx/dir.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Node/TaskNode.h"
#include "App/Project/NodeRunRules.h"
#include "App/Project/Project.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dialogs/EmergencyStopWindow.h"
#include "GUI/Dialogs/ProjectPage.h"
#include "GUI/Dialogs/ToolStateRules.h"
#include "GUI/Dips.h"
#include "GUI/Project/ProjectsNotebook.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/WxUtf8.h"
#include "RVL/Base/Log.h"
#include "RVL/System/Version.h"

namespace qel {

namespace {

const wxColour kOrange(255, 128, 0, 255);

// GTK draws its status bar with the theme's colours whatever the window is
// told: this one paints its own orange bar and the text of field 0.
class OrangeStatusBar : public wxStatusBar
{
public:
    explicit OrangeStatusBar(wxWindow* parent) : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetBackgroundColour(kOrange);
        Bind(wxEVT_PAINT, &OrangeStatusBar::OnPaint, this);
    }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(kOrange));
        dc.Clear();
        dc.SetFont(GetFont());
        dc.SetTextForeground(*wxBLACK);
        const wxRect area = GetClientRect().Deflate(FromDIP(4), 0);
        dc.DrawLabel(GetStatusText(0), area, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    }
};

struct ToolRow
{
    int id;
    const char* label;
    const char* picture;
    const char* shortHelp;
    const char* longHelp;
};

constexpr int kSeparator = -1;

constexpr ToolRow kTools[] = {
    {MainFrame::ToolNew, "New", "assets/textures/toolnew.png", "New project", "New project"},
    {MainFrame::ToolOpen, "Open", "assets/textures/toolopen.png", "Open project", "Open project"},
    {MainFrame::ToolSave, "Save", "assets/textures/toolsave.png", "Save project", "Save project"},
    {kSeparator, nullptr, nullptr, nullptr, nullptr},
    {MainFrame::ToolRun, "Run", "assets/textures/toolplay.png", "Run unavailable: select a project or runnable node",
     "Run is disabled because no runnable project or node is selected."},
    {MainFrame::ToolContinuous, "Continuous", "assets/textures/toolcont.png",
     "Continuous run unavailable: select a project or runnable node",
     "Continuous run is disabled because no runnable project or node is selected."},
    {MainFrame::ToolPause, "Pause", "assets/textures/toolResumePause.png", "Pause/Resume running task",
     "Pause the running task after the current step finishes."},
    {MainFrame::ToolStop, "Stop", "assets/textures/toolstop.png", "Stop all scans", "Stop all scans"},
    {MainFrame::ToolNode, "Node", "assets/textures/toolnode.png", "Node properties",
     "Node properties: Opens the node properties page where you can adjust scanner positions and analyzer "
     "settings."},
    {kSeparator, nullptr, nullptr, nullptr, nullptr},
    {MainFrame::ToolModule, "Module", "assets/textures/toolmodule.png", "New module node",
     "New module node: The module node is used for organization. Nodes inherit settings when created under the "
     "module node."},
    {kSeparator, nullptr, nullptr, nullptr, nullptr},
    {MainFrame::ToolSpectral, "Spectral", "assets/textures/toolspectral.png", "New spectral node",
     "New spectral node: Spectral node scans store frequency/amplitude information. Useful for detecting the most "
     "prominent frequencies."},
    {MainFrame::ToolSpatial, "Spatial", "assets/textures/toolspatial.png", "New spatial node",
     "New spatial node: Spatial node scans store amplitude at each cell for a single frequency."},
    {MainFrame::ToolCombined, "Combined", "assets/textures/toolcombined.png", "New combined (spectral/spatial) node",
     "New combined node: Shows both frequency and location-based amplitudes. Provides more detail than spectral or "
     "spatial but may take longer to run."},
    {kSeparator, nullptr, nullptr, nullptr, nullptr},
    {MainFrame::ToolReport, "Report Generator", "assets/textures/toolreport.png", "New report generator node",
     "New report generator node: The report generator will create a word document containing your scans. It is "
     "written as a .docx file, which any word processor opens."},
    {MainFrame::ToolComparison, "Comparison", "assets/textures/toolcomparison.png", "New comparison node",
     "New comparison node: Allows you to select two scans to compare. Provides a complete spectral view, the "
     "spectral delta and spatial delta."},
};

// Every "ravelin*.png" of the textures folder, one per size.
wxIconBundle LoadIcons()
{
    wxIconBundle bundle;
    wxArrayString files;
    if (wxDir::Exists("assets/textures"))
        wxDir::GetAllFiles("assets/textures", &files, "ravelin*.png", wxDIR_FILES);
    for (const auto& file : files)
    {
        wxIcon icon;
        if (icon.LoadFile(file, wxBITMAP_TYPE_PNG))
            bundle.AddIcon(icon);
    }
    return bundle;
}

} // namespace

MainFrame::MainFrame()
    : wxFrame(nullptr, wxID_ANY, FromUtf8(GetVersionString()), wxDefaultPosition,
              DipsBeforeCreation(SmallestScreenWidth, SmallestScreenHeight), wxDEFAULT_FRAME_STYLE)
{
    if (const auto icons = LoadIcons(); !icons.IsEmpty())
        SetIcons(icons);
    ShowWithoutWaitingForBorders();
    Maximize();

    mainSizer = new wxBoxSizer(wxVERTICAL);

    toolbar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL);
    toolbar->SetToolBitmapSize(wxSize(16, 16));
    for (const auto& row : kTools)
    {
        if (row.id == kSeparator)
        {
            toolbar->AddSeparator();
            continue;
        }
        auto* tool = toolbar->AddTool(row.id, row.label, LoadToolBitmap(row.picture), wxString());
        tool->SetShortHelp(row.shortHelp);
        tool->SetLongHelp(row.longHelp);
        switch (row.id)
        {
        case ToolRun: runTool = tool; break;
        case ToolContinuous: continuousTool = tool; break;
        case ToolPause: pauseTool = tool; break;
        case ToolStop: stopTool = tool; break;
        default: break;
        }
    }
    continuousTool->Enable(false);
    toolbar->EnableTool(ToolPause, false);
    toolbar->Realize();
    toolbar->Bind(wxEVT_MENU, &MainFrame::OnToolCommand, this);

    mainSizer->Add(toolbar, 0, wxEXPAND);
    rowSizer = new wxBoxSizer(wxHORIZONTAL);
    mainSizer->Add(rowSizer, 1, wxEXPAND);
    projectsNotebook = new ProjectsNotebook(this);
    rowSizer->Add(projectsNotebook, 1, wxEXPAND);
    auto* rightColumn = new wxBoxSizer(wxVERTICAL);
    rowSizer->Add(rightColumn, 0, wxEXPAND);

    auto* innerRow = new wxBoxSizer(wxHORIZONTAL);
    taskScheduler = new TaskSchedulerPanel(this);
    taskScheduler->SetMinSize(wxSize(Dips(*this, 180), 0));
    rightColumn->Add(innerRow, 9, wxEXPAND);
    innerRow->Add(taskScheduler, 1, wxEXPAND);
    innerRow->Add(new wxWindow(this, wxID_ANY), 0, wxEXPAND);
    taskScheduler->GetCountSignal().connect([this](int count) {
        ShowTaskColumn(count > 0);
        rowSizer->Layout();
    });
    taskScheduler->onBeat = [this] { ApplyToolStates(); };

    // The column is at least as wide as the button's text needs.
    emergencyStopPanel = new EmergencyStopPanel(this, wxID_ANY);
    emergencyStopPanel->Hide();
    rightColumn->Add(emergencyStopPanel, 1, wxEXPAND);
    // Every EMERGENCY STOP of the program, this window's or one in a dialog
    // in front of it, ends the runs: nothing queued before the stop starts
    // after it.
    EmergencyStop::SetFollowUp([this] { EndRuns(); });
    // The stop stays in reach over whatever window of the program holds the
    // input or lies over it; looked at whenever the program is idle, which
    // it also is under a modal window's loop.
    emergencyStopWindow = new EmergencyStopWindow(*this, *emergencyStopPanel);
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        event.Skip();
        emergencyStopWindow->Follow();
    });

    SetSizer(mainSizer);
    SetStatusBar(new OrangeStatusBar(this));
    PositionStatusBar();
}

MainFrame::~MainFrame()
{
    EmergencyStop::SetFollowUp({});
    if (taskScheduler)
        taskScheduler->onBeat = nullptr;
}

bool MainFrame::Layout()
{
    // GTK refuses a toolbar given less than one row of tools, and the window
    // passes through such sizes (a pixel or two) while the window manager
    // shows it; the user can also drag it that low. The children are laid
    // out in at least a square of one tool row, which holds the toolbar's
    // overflow button, and the frame shows what fits.
    const int row = toolbar != nullptr ? toolbar->GetBestSize().y : 0;
    const wxSize client = GetClientSize();
    if (GetSizer() == nullptr || (client.x >= row && client.y >= row))
        return wxFrame::Layout();
    GetSizer()->SetDimension(wxPoint(0, 0), wxSize(std::max(client.x, row), std::max(client.y, row)));
    return true;
}

wxBitmap MainFrame::LoadToolBitmap(const std::string& path)
{
    wxBitmap bitmap;
    {
        wxLogNull quiet;
        bitmap.LoadFile(FromUtf8(path), wxBITMAP_TYPE_ANY);
    }
    if (bitmap.IsOk())
        return bitmap;
    LogError("[MainFrame] Failed to load toolbar bitmap: {}", path);
    return wxBitmap(16, 16);
}

ProjectPage* MainFrame::GetCurrentProjectPage() const
{
    return dynamic_cast<ProjectPage*>(projectsNotebook->GetCurrentPage());
}

bool MainFrame::AnyContinuousRun() const
{
    // Each page arms the scheduler for as long as its project runs
    // continuously.
    return taskScheduler != nullptr && taskScheduler->HasArmedRun();
}

void MainFrame::ShowTaskColumn(bool queued)
{
    // The queue of a continuous run empties between two passes, and the
    // count says so before the page queues the next: a column that went
    // with it came back a moment later, at every pass, and the page beside
    // it jumped under the pointer each time.
    m_taskColumnForRun = !queued && AnyContinuousRun();
    taskScheduler->Show(queued || m_taskColumnForRun);
}

void MainFrame::EndRuns()
{
    // Every project's continuous run ends, not only the one in front: every
    // project's runs are cancelled, and a project left armed would queue its
    // next pass as soon as the queue emptied.
    for (std::size_t i = 0; i < projectsNotebook->GetPageCount(); ++i)
        if (auto* open = dynamic_cast<ProjectPage*>(projectsNotebook->GetPage(i)))
            open->ClearContinuousProject();
    auto& scheduler = taskScheduler->GetScheduler();
    scheduler.SetHold(false);
    for (const auto& weak : scheduler.GetEntries())
        if (auto entry = weak.lock())
            entry->Cancel();
}

void MainFrame::OnToolCommand(wxCommandEvent& event)
{
    ProjectPage* page = GetCurrentProjectPage();
    const auto noNode = [] { wxMessageBox("Select a node to run.", wxMessageBoxCaptionStr, wxOK); };
    switch (event.GetId())
    {
    case ToolNew:
        if (projectActions.newProject)
            projectActions.newProject();
        break;
    case ToolOpen:
        if (projectActions.openProject)
            projectActions.openProject(std::string());
        break;
    case ToolSave:
        if (projectActions.saveProject)
            projectActions.saveProject(page);
        break;
    case ToolRun:
    {
        if (page == nullptr)
            break;
        auto node = page->GetCurrentNode();
        if (!node)
            noNode();
        else if (node == page->GetProject().GetRoot())
            page->RunAllNodes();
        else
            page->RunNode(node, false);
        break;
    }
    case ToolContinuous:
    {
        if (page == nullptr)
            break;
        auto node = page->GetCurrentNode();
        if (!node)
            noNode();
        else if (node == page->GetProject().GetRoot())
            page->RunProjectContinuously();
        else if (page->CanRunContinuously(node))
            page->RunNode(node, true);
        else
            wxMessageBox("Continuous Run is unavailable for this node with the current Interleaved, Orthogonal "
                         "Power, and Peak Hold settings.",
                         FromUtf8(GetProductName()), wxOK | wxICON_INFORMATION);
        break;
    }
    case ToolPause:
    {
        auto& scheduler = taskScheduler->GetScheduler();
        auto entry = scheduler.GetActiveEntry();
        if (!entry)
            break;
        const auto state = entry->GetState();
        if (state == TaskScheduler::Running)
        {
            scheduler.SetHold(true);
            if (!entry->Pause())
                scheduler.SetHold(false);
        }
        else if (state == TaskScheduler::Paused)
            entry->Resume();
        break;
    }
    case ToolStop: EndRuns(); break;
    case ToolNode:
        if (page != nullptr)
        {
            auto node = page->GetCurrentNode();
            page->OpenNodeProperties(node ? node : page->GetProject().GetRoot());
        }
        break;
    case ToolModule: AddNodeToCurrentProject(std::make_shared<RootNode>()); break;
    case ToolSpectral: AddNodeToCurrentProject(std::make_shared<SpectralNode>()); break;
    case ToolSpatial: AddNodeToCurrentProject(std::make_shared<SpatialNode>()); break;
    case ToolCombined: AddNodeToCurrentProject(std::make_shared<CombinedNode>()); break;
    case ToolReport: AddNodeToCurrentProject(std::make_shared<ReportGeneratorNode>()); break;
    case ToolComparison: AddNodeToCurrentProject(std::make_shared<ComparisonNode>()); break;
    default: break;
    }
}

void MainFrame::AddNodeToCurrentProject(std::shared_ptr<Node> node)
{
    ProjectPage* page = GetCurrentProjectPage();
    if (page == nullptr && projectsNotebook->GetPageCount() > 0)
        page = dynamic_cast<ProjectPage*>(projectsNotebook->GetPage(0));
    if (page == nullptr && projectActions.newProject)
        page = projectActions.newProject();
    if (page == nullptr)
        return;
    page->AddChildNode(page->GetProject().GetRoot(), std::move(node));
}

void MainFrame::ShowProjectArea(bool show)
{
    Freeze();
    projectsNotebook->Show(show);
    // The scheduler's column shows only while a task is queued or a run is
    // armed, as its count slot keeps it: shown empty, it left a blank strip
    // beside a new or opened project's page until a task came and went.
    if (show)
        ShowTaskColumn(taskScheduler->GetScheduler().GetEntryCount() > 0);
    else
    {
        m_taskColumnForRun = false;
        taskScheduler->Hide();
    }
    Layout();
    Thaw();
}

void MainFrame::SetStatusLine(std::string_view text)
{
    SetStatusText(FromUtf8(text), 0);
    if (auto* bar = GetStatusBar())
        bar->Refresh(false);
}

void MainFrame::SetToolHelp(wxToolBarToolBase* tool, const wxString& shortHelp, const wxString& longHelp)
{
    if (tool->GetShortHelp() != shortHelp)
        toolbar->SetToolShortHelp(tool->GetId(), shortHelp);
    if (tool->GetLongHelp() != longHelp)
        toolbar->SetToolLongHelp(tool->GetId(), longHelp);
}

void MainFrame::EnableTool(wxToolBarToolBase* tool, bool enable)
{
    if (tool->IsEnabled() != enable)
        toolbar->EnableTool(tool->GetId(), enable);
}

void MainFrame::UpdateRunTool()
{
    SetToolHelp(runTool, "Run selected project or node once", "Run the currently selected project or node once.");
}

void MainFrame::UpdateContinuousRunTool(bool noSelection, bool allowed)
{
    EnableTool(continuousTool, allowed);
    if (allowed)
        SetToolHelp(continuousTool, "Run selected project or node continuously",
                    "Run the currently selected project or node repeatedly until stopped.");
    else if (noSelection)
        SetToolHelp(continuousTool, "Continuous run unavailable: select a project or runnable node",
                    "Continuous run is disabled because no runnable project or node is selected.");
    else
        SetToolHelp(continuousTool, "Continuous run unavailable for selected node",
                    "Continuous run is disabled for this scanner.");
}

void MainFrame::ShowEmergencyStop(bool show)
{
    if (emergencyStopPanel->IsShown() == show)
        return;
    emergencyStopPanel->Show(show);
    Layout();
}

void MainFrame::ApplyToolStates()
{
    ToolStateInput input;
    {
        auto& scheduler = taskScheduler->GetScheduler();
        auto lock = scheduler.LockEntriesShared();
        const auto& entries = scheduler.GetEntryList();
        input.anyQueued = !entries.empty();
        for (const auto& entry : entries)
        {
            const auto state = entry->GetState();
            if (state == TaskScheduler::Running || state == TaskScheduler::Paused || state == TaskScheduler::Pausing)
            {
                input.activeState = state;
                break;
            }
        }
    }
    if (ProjectPage* page = GetCurrentProjectPage())
    {
        input.hasPage = true;
        auto node = page->GetCurrentNode();
        if (!node)
            node = page->GetSelectedNode();
        input.hasNode = node != nullptr;
        if (node)
        {
            input.nodeIsRootOrTask = node == page->GetProject().GetRoot() ||
                                     std::dynamic_pointer_cast<TaskNode>(node) != nullptr;
            input.canRunContinuously = CanStartContinuousRun(node, page->GetProject().GetRoot());
        }
    }
    input.continuousRunArmed = AnyContinuousRun();
    ApplyToolStates(ApplyToolStateRules(input));
    // A run that ends while the column is kept for it with nothing queued (a
    // pass that queued nothing, a close that went ahead under its question)
    // brings no count that would hide the column.
    if (m_taskColumnForRun && !input.anyQueued && !input.continuousRunArmed)
    {
        ShowTaskColumn(false);
        rowSizer->Layout();
    }
}

void MainFrame::ApplyToolStates(const ToolStates& states)
{
    EnableTool(stopTool, states.stopEnabled);
    EnableTool(pauseTool, states.pauseEnabled);
    if (states.runEnabled)
        EnableTool(runTool, *states.runEnabled);
    if (states.continuousEnabled)
        EnableTool(continuousTool, *states.continuousEnabled);
    if (states.continuousUpdate)
        UpdateContinuousRunTool(states.continuousUpdate->noSelection, states.continuousUpdate->allowed);
}

} // namespace qel
