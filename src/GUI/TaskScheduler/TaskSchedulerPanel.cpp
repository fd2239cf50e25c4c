#include "GUI/TaskScheduler/TaskSchedulerPanel.h"

#include <opencv2/core.hpp>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "App/Node/IScannerNode.h"
#include "App/Node/Node.h"
#include "App/Overlay/ImageOverlay.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "GUI/TaskScheduler/TaskWindow.h"
#include "GUI/WxUtf8.h"
#include "RVL/App/Task/GenericScan.h"
#include "RVL/Device/Camera/Camera.h"
#include "RVL/System/Version.h"

namespace qel {

wxDEFINE_EVENT(EVT_TASK_COUNT, wxCommandEvent);

namespace {

constexpr int kCountEvent = 2;

wxString ProductCaption()
{
    return FromUtf8(GetProductName());
}

} // namespace

TaskSchedulerPanel::TaskSchedulerPanel(wxWindow* parent)
    : wxWindow(parent, wxID_ANY), m_scheduler(std::make_unique<TaskScheduler>(*this)), m_timer(this)
{
    // The picture comes from the camera the scan's tracker still holds open.
    cameraFrames = &Camera::CopyLatestFrame;
    SetSizer(new wxBoxSizer(wxVERTICAL));
    Bind(wxEVT_TIMER, &TaskSchedulerPanel::OnTimer, this, m_timer.GetId());
    Bind(wxEVT_THREAD, &TaskSchedulerPanel::OnThreadEvent, this);
    m_timer.Start(100);
}

TaskSchedulerPanel::~TaskSchedulerPanel()
{
    m_timer.Stop();
    // The rows go first: they hold entries whose threads the scheduler then
    // ends and waits for.
    DestroyChildren();
    m_scheduler.reset();
}

std::shared_ptr<TaskScheduler::Entry> TaskSchedulerPanel::AddTask(std::unique_ptr<Task> task,
                                                                  std::shared_ptr<Node> node,
                                                                  std::shared_ptr<DataViewOptions> viewOptions,
                                                                  std::string_view name,
                                                                  TaskScheduler::Priority priority)
{
    return m_scheduler->AddTask(std::move(task), std::move(node), std::move(viewOptions), name, priority);
}

std::shared_ptr<void> TaskSchedulerPanel::ArmContinuousRun()
{
    ++*m_armedRuns;
    return std::shared_ptr<void>(m_armedRuns.get(), [armed = m_armedRuns](void*) { --*armed; });
}

std::size_t TaskSchedulerPanel::CountHeldWork() const
{
    return m_scheduler->GetEntryCount() + m_armedRuns->load();
}

void TaskSchedulerPanel::Update()
{
    RebuildTaskWindows(*this);
}

void TaskSchedulerPanel::OnTimer(wxTimerEvent&)
{
    Tick();
}

void TaskSchedulerPanel::Tick()
{
    const auto asked = m_scheduler->ExchangeRowsState(0);
    if (asked == 2)
        Update();
    RefreshTaskWindows(*this);
    Refresh(asked > 1);
    m_scheduler->ChangeRowsState(1, 0);
    // A failure is told before it is shown: the box is modal, and a
    // continuous project that went on under it would bring one box a pass.
    TellFailures();
    m_scheduler->ProcessGuiWork();
    if (onBeat)
        onBeat();
}

void TaskSchedulerPanel::OnThreadEvent(wxThreadEvent& event)
{
    if (event.GetId() != kCountEvent)
        return;
    const int count = event.GetInt();
    // The frame this panel sits in, which the user sees; the application's
    // first top window is the hidden OpenGL host. The event rises from the
    // frame to the application, where the emergency-stop panel listens.
    if (wxWindow* top = wxGetTopLevelParent(this))
    {
        auto* command = new wxCommandEvent(EVT_TASK_COUNT);
        command->SetInt(count);
        wxQueueEvent(top->GetEventHandler(), command);
    }
    // The scheduler heard of a failure before it told this count.
    TellFailures();
    m_countSignal(count);
}

void TaskSchedulerPanel::OnEntryFailed(const TaskContext& context)
{
    std::lock_guard lock(m_failedMutex);
    m_failedNodes.push_back(context.node);
}

void TaskSchedulerPanel::TellFailures()
{
    std::vector<std::shared_ptr<Node>> failed;
    {
        std::lock_guard lock(m_failedMutex);
        failed.swap(m_failedNodes);
    }
    for (const auto& node : failed)
        m_failureSignal(node);
}

void TaskSchedulerPanel::OnEntryCountChanged(std::uint64_t count)
{
    auto* event = new wxThreadEvent(wxEVT_THREAD, kCountEvent);
    event->SetInt(static_cast<int>(count));
    wxQueueEvent(this, event);
}

void TaskSchedulerPanel::ShowWarning(const std::string& text)
{
    wxMessageBox(FromUtf8(text), ProductCaption(), wxOK | wxICON_WARNING, this);
}

void TaskSchedulerPanel::ShowNodeRunning(const std::shared_ptr<Node>& node, bool running)
{
    if (onNodeRunning)
        onNodeRunning(node, running);
}

bool TaskSchedulerPanel::ConfirmSecondPass(TaskEvent event)
{
    const char* text =
        event == TaskEvent::MoveBoardDown
            ? "Interleaved Scan\n\nThe second part of the interleaved scan will now begin. Please move the DUT down "
              "by 1 cell and click \"OK\", or click \"Cancel\" to end the scan now."
            : "Interleaved Scan\n\nThe second part of the interleaved scan will now begin. Please rotate the probe by "
              "90\t\u00b0 and click \"OK\", or click \"Cancel\" to end the scan now.";
    wxMessageDialog dialog(this, FromUtf8(text), "User intervention required", wxOK | wxCANCEL | wxICON_NONE);
    return dialog.ShowModal() == wxID_OK;
}

void TaskSchedulerPanel::ShowRestoreSetup()
{
    wxMessageBox("Interleaved scan complete.\n\nPlease return the DUT and probe to their original positions, then "
                 "click OK to continue.",
                 "Restore interleaved scan setup", wxOK | wxICON_INFORMATION, this);
}

void TaskSchedulerPanel::LayCameraPicture(Task&, const TaskContext& context)
{
    auto* spatial = dynamic_cast<ISpatialDataViewOptions*>(context.viewOptions.get());
    Project* project = context.node ? context.node->GetProject() : nullptr;
    if (!spatial || spatial->overlay || !project || !cameraFrames)
        return;
    cv::Mat frame;
    if (!cameraFrames(spatial->cameraName, frame))
        return;
    auto picture = MakeCameraPicture(frame);
    if (!picture)
        return;
    auto overlay = std::make_shared<ImageOverlay>(*picture);
    project->AddOverlay(overlay);
    spatial->overlay = std::move(overlay);
    spatial->changeSignal();
}

bool TaskSchedulerPanel::IsLiveTracking(const Task& task, const TaskContext& context) const
{
    if (!dynamic_cast<const GenericScanTask*>(&task))
        return false;
    if (const auto* scannerNode = dynamic_cast<const IScannerNode*>(context.node.get()))
        return scannerNode->scannerKind == ScannerKind::LiveTracking;
    return TaskSchedulerHost::IsLiveTracking(task, context);
}

} // namespace qel
