#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "RVL/App/UserChoice/UserChoice.h"

namespace qel {

class Node;
class Task;
struct TaskContext;

// What the task scheduler needs of the window toolkit. The scheduler itself
// never touches a window: every call below except OnEntryCountChanged comes
// from TaskScheduler::ProcessGuiWork, which the owner calls on the GUI
// thread.
class TaskSchedulerHost
{
public:
    virtual ~TaskSchedulerHost() = default;

    // From the scheduler thread, whenever the number of entries changed; the
    // host only queues it to the GUI thread.
    virtual void OnEntryCountChanged(std::uint64_t /*count*/) {}

    // From the scheduler thread, when an entry whose task failed leaves the
    // queue: before the count without it is told, and before its failure is
    // queued for the user. Whoever queues more work when the queue empties
    // learns in time that a run failed. The host only passes it on.
    virtual void OnEntryFailed(const TaskContext& /*context*/) {}

    // A warning for the user (failed tasks, a refused live-tracking scan).
    virtual void ShowWarning(const std::string& /*text*/) {}

    // Marks the node's tree item as running or not.
    virtual void ShowNodeRunning(const std::shared_ptr<Node>& /*node*/, bool /*running*/) {}

    // The second pass of an interleaved scan (events MoveBoardDown and
    // RotateProbe): true when the user confirmed it.
    virtual bool ConfirmSecondPass(TaskEvent /*event*/) { return false; }

    // The interleaved scan ended: the user puts board and probe back.
    virtual void ShowRestoreSetup() {}

    // Lays the live-tracking camera's picture under the scan of a task that
    // finished without an overlay.
    virtual void LayCameraPicture(Task& /*task*/, const TaskContext& /*context*/) {}

    // Whether a task is a live-tracking scan, of which only one may be
    // queued at a time. The default recognises a generic scan whose view
    // options use the camera-tracked grid.
    virtual bool IsLiveTracking(const Task& task, const TaskContext& context) const;
};

} // namespace qel
