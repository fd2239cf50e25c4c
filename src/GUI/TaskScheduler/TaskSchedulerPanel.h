#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <boost/signals2/signal.hpp>
#include <wx/timer.h>
#include <wx/window.h>

#include "RVL/App/Task/Scheduler/CameraPicture.h"
#include "RVL/App/Task/Scheduler/TaskScheduler.h"
#include "RVL/App/Task/Scheduler/TaskSchedulerHost.h"

namespace qel {

// Sent to the top window with the number of queued tasks as its integer.
wxDECLARE_EVENT(EVT_TASK_COUNT, wxCommandEvent);

// The task panel beside the project notebook: owns the task scheduler, shows
// one row per unfinished entry in queue order, and answers on the GUI thread
// what running tasks ask. The main window keeps one for the life of the
// process.
class TaskSchedulerPanel : public wxWindow, public TaskSchedulerHost
{
public:
    explicit TaskSchedulerPanel(wxWindow* parent);
    ~TaskSchedulerPanel() override;

    TaskScheduler& GetScheduler() noexcept { return *m_scheduler; }

    std::shared_ptr<TaskScheduler::Entry> AddTask(std::unique_ptr<Task> task, std::shared_ptr<Node> node,
                                                  std::shared_ptr<DataViewOptions> viewOptions,
                                                  std::string_view name, TaskScheduler::Priority priority);

    // Marks a continuous run as armed for as long as the token lives. Its
    // queue empties between two passes, and what must wait for an idle
    // scheduler waits through that moment as well.
    std::shared_ptr<void> ArmContinuousRun();
    // Whether a continuous run is armed.
    bool HasArmedRun() const { return m_armedRuns->load() != 0; }

    // Any thread: the queued entries, and one more for each armed continuous
    // run. A device pass or refresh waits until there is none.
    std::size_t CountHeldWork() const;

    // Fired on the GUI thread with the entry count.
    boost::signals2::signal<void(int)>& GetCountSignal() noexcept { return m_countSignal; }

    // Fired on the GUI thread with the node of each run that failed, before
    // the count without it and before its failure is shown.
    boost::signals2::signal<void(const std::shared_ptr<Node>&)>& GetFailureSignal() noexcept
    {
        return m_failureSignal;
    }

    // Set by the shell: shows a node's tree item as running or not.
    std::function<void(const std::shared_ptr<Node>&, bool)> onNodeRunning;

    // Set by the main window: runs at the end of every beat, where the
    // window keeps its run tools in step with the queue.
    std::function<void()> onBeat;

    // Set by the device layer: the latest frame of a tracking camera, laid
    // under a live-tracking scan that ends without an overlay.
    CameraFrameSource cameraFrames;

    // Rebuilds the rows.
    void Update() override;

    // One beat of the 100 ms timer.
    void Tick();

    // TaskSchedulerHost
    void OnEntryCountChanged(std::uint64_t count) override;
    void OnEntryFailed(const TaskContext& context) override;
    void ShowWarning(const std::string& text) override;
    void ShowNodeRunning(const std::shared_ptr<Node>& node, bool running) override;
    bool ConfirmSecondPass(TaskEvent event) override;
    void ShowRestoreSetup() override;
    void LayCameraPicture(Task& task, const TaskContext& context) override;
    // A generic scan made by a node whose positioner is a tracking camera.
    bool IsLiveTracking(const Task& task, const TaskContext& context) const override;

private:
    void OnTimer(wxTimerEvent& event);
    void OnThreadEvent(wxThreadEvent& event);
    // Fires the failure signal for the failures heard since the last call.
    void TellFailures();

    std::unique_ptr<TaskScheduler> m_scheduler;
    // Shared with the tokens, which a page may hold past the panel.
    std::shared_ptr<std::atomic<std::size_t>> m_armedRuns = std::make_shared<std::atomic<std::size_t>>(0);
    boost::signals2::signal<void(int)> m_countSignal;
    boost::signals2::signal<void(const std::shared_ptr<Node>&)> m_failureSignal;
    // Failed runs' nodes from the scheduler thread, not yet told.
    std::mutex m_failedMutex;
    std::vector<std::shared_ptr<Node>> m_failedNodes;
    wxTimer m_timer;
};

} // namespace qel
