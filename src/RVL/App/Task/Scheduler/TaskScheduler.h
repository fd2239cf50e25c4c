#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "RVL/App/Task/Task.h"
#include "RVL/App/UserChoice/UserChoice.h"

namespace qel {

class DataViewOptions;
class Node;
class TaskSchedulerHost;
class TaskWindow;

// Runs the application's tasks one at a time. Entries are queued by
// priority; each has a thread of its own, and only the entry at the head of
// the queue may hold its devices: the others are pre-empted. A scheduler
// thread re-evaluates the queue every 100 ms. Questions that running tasks
// ask the user, error messages and work posted to the GUI thread wait until
// the owner calls ProcessGuiWork on the GUI thread (every 100 ms).
class TaskScheduler
{
public:
    // A higher value runs first; the shell queues its runs with Default.
    enum class Priority : std::int32_t
    {
        Default = -1,
    };

    enum State : std::int32_t
    {
        Run = 0,       // allowed to start: the task thread locks the devices next
        Running = 1,   // stepping
        Paused = 2,    // state saved, devices released; waits for Resume
        Cancel = 3,    // the thread finishes the task and ends
        Complete = 4,  // Step returned false; the thread finishes the task and ends
        Pausing = 5,   // pause requested while running
        Waiting = 6,   // not at the head; no devices held
        Preempted = 7, // was running but lost the head; release pending
        Failed = 8,    // an exception ended the task
    };

    static bool IsFinal(std::int32_t state) noexcept { return state == Cancel || state == Complete || state == Failed; }

    struct Shared;
    class Entry;

    explicit TaskScheduler(TaskSchedulerHost& host);
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;
    // Cancels every entry and waits for all threads; a task waiting for an
    // answer from the GUI thread gets the default answer, and a question it
    // asked the user is answered with Cancel.
    ~TaskScheduler();

    // GUI thread. The new entry, or empty when the task was refused (a
    // second live-tracking scan). Throws std::system_error when a thread
    // cannot be started.
    std::shared_ptr<Entry> AddTask(std::unique_ptr<Task> task, std::shared_ptr<Node> node,
                                   std::shared_ptr<DataViewOptions> viewOptions, std::string_view name,
                                   Priority priority);

    // The first entry that is running, paused or pausing.
    std::shared_ptr<Entry> GetActiveEntry() const;
    std::vector<std::weak_ptr<Entry>> GetEntries() const;
    std::size_t GetEntryCount() const;

    // Cancels, as the Stop tool does, each entry not yet finished whose
    // context `matches` (asked under the queue's lock: it must not call the
    // scheduler). Cancelled entries behind one that keeps running stay
    // queued until they reach the head, but their rows go at the next beat.
    // The entries cancelled.
    std::vector<std::shared_ptr<Entry>> CancelEntries(const std::function<bool(const TaskContext&)>& matches);
    // Whether an entry whose context `matches` is still queued (asked under
    // the queue's lock: it must not call the scheduler).
    bool HasEntry(const std::function<bool(const TaskContext&)>& matches) const;

    // While held, an entry that was not resumed does not start.
    void SetHold(bool hold);
    bool IsHeld() const noexcept;

    // Runs the job on the GUI thread at the next ProcessGuiWork.
    void PostToGui(std::function<void()> job);

    // GUI thread: answers pending requests of the tasks, shows the collected
    // messages and runs the posted jobs.
    void ProcessGuiWork();

    // 2 when the task rows must be rebuilt, 1 when a row was refreshed, 0
    // otherwise. Changed atomically so that a rebuild asked for by the
    // scheduler thread during a GUI beat is never lost.
    std::int32_t GetRowsState() const noexcept;
    std::int32_t ExchangeRowsState(std::int32_t state) noexcept;
    bool ChangeRowsState(std::int32_t from, std::int32_t to) noexcept;

    // The list itself, for the rows: hold the shared lock while reading it.
    std::shared_lock<std::shared_mutex> LockEntriesShared() const { return std::shared_lock(m_entriesLock); }
    const std::vector<std::shared_ptr<Entry>>& GetEntryList() const noexcept { return m_entries; }

private:
    void SchedulerThreadFn();
    void HandleEntryRequest(Entry& entry);

    TaskSchedulerHost& m_host;
    std::shared_ptr<Shared> m_shared;
    mutable std::shared_mutex m_entriesLock;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::uint64_t m_publishedCount = 0;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_processingGuiWork = false; // GUI thread only
};

// One queued task with its thread. It lives while the scheduler's list, its
// task row or a caller holds it; destroying it waits for its thread.
class TaskScheduler::Entry : public TaskEventHandler
{
public:
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() override;

    // Returns whether a running entry became pausing.
    bool Pause();
    void Resume();
    // The state before the cancel.
    std::int32_t Cancel();
    std::int32_t GetState() const noexcept { return m_state.load(); }

    // Task thread, through PostTaskEvent.
    TaskEventResponse OnTaskEvent(TaskEvent event, std::int32_t value) override;
    // Task thread, through AskForUserChoice: the question waits for the GUI
    // side like a request. Withdrawn (the entry cancelled, the scheduler
    // destroyed), it is answered with Cancel: ScanCancelledException.
    std::int32_t OnUserChoice(const UserChoiceRequest& request) override;

    const std::string& GetName() const noexcept { return m_name; }
    Priority GetPriority() const noexcept { return m_priority; }
    std::string GetErrorText() const;
    std::uint64_t GetStepCount() const noexcept { return m_stepCount.load(); }
    bool IsInterleaveAccepted() const noexcept { return m_interleaveAccepted.load(); }

    // Calls `read` with the task while it still exists and returns whether
    // it did. The task thread destroys the task when it ends; this keeps it
    // alive for the duration of the call.
    template <class Read>
    bool ReadTask(Read&& read) const
    {
        std::lock_guard lock(m_taskMutex);
        if (!m_task)
            return false;
        read(*m_task);
        return true;
    }

    // The entry's task row (GUI thread only).
    TaskWindow* GetRow() const noexcept { return m_row; }
    void SetRow(TaskWindow* row) noexcept { m_row = row; }

    Entry(std::shared_ptr<Shared> shared, std::string_view name, Priority priority, std::unique_ptr<Task> task,
          std::shared_ptr<Node> node, std::shared_ptr<DataViewOptions> viewOptions);

private:
    friend class TaskScheduler;

    // Cancel, but an entry whose task already ended keeps its final state:
    // a completed scan must not finish as an aborted one. Whether it
    // cancelled.
    bool CancelUnlessFinal();
    // A request still open is withdrawn with the default answer.
    void WithdrawRequest();
    void Start();
    void ThreadFn();
    void RunLoop();
    void OnFailure(std::string_view text);
    void FinishAborted();
    void ReleaseHold();
    // Compare and exchange that wakes the task thread when it succeeds.
    bool Transition(std::int32_t from, std::int32_t to);
    void Wake();
    // Waits at most `timeout` for the state to leave `state`, or for `ready`.
    template <class Ready>
    void WaitWhile(std::int32_t state, std::chrono::milliseconds timeout, Ready&& ready)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_state.load() != state || ready(); });
    }
    std::int32_t Request(TaskEvent event, bool endsWhenFinal);
    // The request type of a question; no task event has it.
    static constexpr std::int32_t QuestionRequest = 0;
    // GUI side of a request: the pending request's code and number.
    bool PeekRequest(std::int32_t& type, std::uint64_t& number) const;
    // GUI side of a question: its texts while it is still pending.
    bool CopyQuestion(std::uint64_t number, std::string& title, std::string& message,
                      std::vector<std::string>& choices) const;
    void Answer(std::uint64_t number, std::int32_t response, std::exception_ptr error = nullptr);

    std::shared_ptr<Shared> m_shared;
    std::string m_name;
    std::string m_errorText;
    mutable std::mutex m_errorMutex;
    std::unique_ptr<Task> m_task;
    mutable std::mutex m_taskMutex;
    TaskContext m_context;
    Priority m_priority;
    std::thread m_thread;
    std::atomic<std::int32_t> m_state{Waiting};
    std::promise<void> m_completion;
    std::future<void> m_completed;
    TaskWindow* m_row = nullptr;
    std::atomic<std::uint64_t> m_stepCount{0};
    bool m_ownsLiveTracking = false;
    std::atomic<bool> m_interleaveAccepted{false};
    std::atomic<bool> m_resumed{false};
    std::atomic<bool> m_holdOwner{false};
    bool m_liveTracking = false;
    bool m_started = false; // task thread only: the devices were locked once

    // Wakes the task thread on state changes and answers.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_requestPending = false;
    std::int32_t m_requestType = 0;
    std::int32_t m_response = 1;
    std::uint64_t m_requestNumber = 0;
    const UserChoiceRequest* m_question = nullptr; // the asker's, while it waits
    bool m_answered = false;
    std::exception_ptr m_answerError; // what the callback threw, passed to the asker
};

} // namespace qel
