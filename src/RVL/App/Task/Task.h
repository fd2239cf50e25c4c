#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "RVL/App/Data/IScanData.h"

namespace qel {

class DataViewOptions;
class IScanData;
class LegacyDevice;
class Node;
class TaskEventHandler;

// What the scheduler entry that runs a task keeps about it. The task itself
// reads nothing from it; the entry reaches the node and the view options of
// the task's scan data through it when it answers task events.
struct TaskContext
{
    std::shared_ptr<Node> node;
    // The owning scheduler entry, which is the task thread's event handler.
    TaskEventHandler* entry = nullptr;
    std::shared_ptr<DataViewOptions> viewOptions;
};

// A unit of work that the task scheduler runs on a thread of its own: lock
// devices, step until done, give the devices back when paused or pre-empted,
// and finish. All virtual operations run on that thread; the display status
// and the progress are read from the GUI thread as well.
class Task : public UserDataContainer
{
public:
    struct DisplayStatus
    {
        std::string text;
        std::int32_t kind = 0; // 0 progress, 1 good news, 2 retrying, 3 reconnecting
    };

    using ChangeSignal = boost::signals2::signal<void()>;

    Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task();

    // Finds the devices, takes their locks, connects and configures them.
    // False when a lock was not had in time or the scan data are gone.
    virtual bool LockResources() = 0;
    // Disconnects and gives back what LockResources took.
    virtual bool ReleaseResources() = 0;
    // One unit of work; false when there is nothing more to do.
    virtual bool Step() = 0;
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    // End-of-task work; `aborted` is set when the task was cancelled or failed.
    virtual void Finish(bool aborted);
    // Positioner first; empty until both devices were found.
    virtual std::vector<std::shared_ptr<LegacyDevice>> GetDevices() = 0;
    virtual std::vector<std::shared_ptr<IScanData>> GetScanData() = 0;
    virtual bool GetProgress(float& progress);
    // Runs the task to completion on the calling thread: lock, step until
    // done, release. Devices that cannot be locked end it with Error.
    virtual void Run();

    // Clamped to 0..1; a NaN is kept as it is.
    void SetProgress(float progress);
    void SetDisplayStatus(std::string_view text, std::int32_t kind);
    void ClearDisplayStatus();
    DisplayStatus GetDisplayStatus() const;

    bool IsContinuous() const noexcept { return m_continuous.load(std::memory_order_relaxed); }
    void SetContinuous(bool continuous) noexcept { m_continuous.store(continuous, std::memory_order_relaxed); }

    // Fired on the task thread whenever the display status is replaced.
    // Slots must only post work elsewhere.
    ChangeSignal& GetChangeSignal() noexcept { return m_changed; }

    TaskContext* GetContext() const noexcept { return m_context; }
    void SetContext(TaskContext* context) noexcept { m_context = context; }

private:
    void Publish(std::string_view text, std::int32_t kind);

    TaskContext* m_context = nullptr;
    ChangeSignal m_changed;
    std::atomic<float> m_progress{0.0f};
    std::atomic<bool> m_hasProgress{false};
    std::atomic<bool> m_continuous{false};
    std::atomic<std::shared_ptr<const DisplayStatus>> m_status;
    bool m_blank = true; // written and read on the task thread only
};

} // namespace qel
