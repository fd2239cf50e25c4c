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
// never touches a window. The calls come from three places:
// - OnEntryCountChanged and OnEntryFailed: the scheduler's own thread, with
//   the scheduler's entry lock held exclusively. The host only records or
//   queues what it hears: a call back into the scheduler from there
//   (AddTask, GetEntries, GetEntryCount, CancelEntries...) deadlocks on that
//   lock.
// - IsLiveTracking: TaskScheduler::AddTask, on the thread that adds the task
//   (the GUI thread in the program), with the entry lock and the new entry's
//   task lock held. The same holds: it reads the task and its context only.
// - Every other call: TaskScheduler::ProcessGuiWork, which the owner calls on
//   the GUI thread, with no scheduler lock held, so these may show modal
//   dialogs and call into the scheduler. LayCameraPicture alone runs with its
//   entry's task lock held: it must not read that entry's task again.
class TaskSchedulerHost
{
public:
    virtual ~TaskSchedulerHost() = default;

    // Whenever the number of entries changed; the host only queues it to the
    // GUI thread.
    virtual void OnEntryCountChanged(std::uint64_t /*count*/) {}

    // When an entry whose task failed leaves the queue: before the count
    // without it is told, and before its failure is queued for the user.
    // Whoever queues more work when the queue empties learns in time that a
    // run failed. The host only keeps it, to pass it on from the GUI thread.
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
