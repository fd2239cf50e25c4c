/*
 * Queues tasks by priority and runs each on a thread of its own, steered by one atomic state per
 * entry. The scheduler thread lets only the head of the queue run, pushes the others back, and
 * removes the head once its thread is done. RunLoop acts on the state between steps, so pausing,
 * pre-empting and cancelling take effect at a step boundary. Whatever needs the GUI goes through
 * Shared or an entry's pending request and is served by ProcessGuiWork, which the GUI thread has
 * to call regularly; a task that asks a question blocks until then.
 */
#include "RVL/App/Task/Scheduler/TaskScheduler.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Task/GenericScan.h"
#include "RVL/App/Task/Scheduler/TaskSchedulerHost.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/ScanCancelledException.h"

namespace qel {

using namespace std::chrono_literals;

namespace {

// The longest the scheduler thread sleeps between two looks at the queue, so a finished head can
// stay in it for about this long.
constexpr auto kSchedulerPass = 100ms;
constexpr auto kStatePoll = 250ms;

// One live-tracking scan at a time in the whole process. A flag rather than
// a mutex: the entry that owns it may be destroyed on another thread than
// the one that added it.
std::atomic<bool> g_liveTrackingTaken{false};

// Only the caller that changes the flag from false to true gets it. The entry then remembers that
// it owns the flag, and its destructor gives it back.
bool TakeLiveTracking() noexcept
{
    bool expected = false;
    return g_liveTrackingTaken.compare_exchange_strong(expected, true);
}

void AppendParagraph(std::string& text, std::string_view paragraph)
{
    if (!text.empty())
        text += "\n\n";
    text += paragraph;
}

} // namespace

// What entries share with their scheduler and may outlive it with.
struct TaskScheduler::Shared
{
    // Not owned. The host has to outlive the scheduler, whose threads and posted jobs call it.
    TaskSchedulerHost* host = nullptr;
    // While set, an entry in state Run does not lock its devices, unless it was resumed.
    std::atomic<bool> hold{false};
    // Tells the GUI thread that some entry may have a request, so that a beat without one need not
    // visit the entries.
    std::atomic<bool> requestPending{false};
    // Set while the scheduler is destroyed: no request waits for the GUI
    // thread any more.
    std::atomic<bool> closing{false};
    // Set to 2 here whenever an entry is added, cancelled through CancelEntries or removed.
    std::atomic<std::int32_t> rowsState{0};

    // Error texts left behind by destroyed entries, kept until the next GUI beat shows them.
    std::mutex messagesMutex;
    std::vector<std::string> messages;

    std::mutex jobsMutex;
    std::vector<std::function<void()>> jobs;

    void PostToGui(std::function<void()> job)
    {
        std::lock_guard lock(jobsMutex);
        jobs.push_back(std::move(job));
    }
};

// Without view options the cast of the null pointer gives null, and the task does not count as
// live tracking.
bool TaskSchedulerHost::IsLiveTracking(const Task& task, const TaskContext& context) const
{
    if (!dynamic_cast<const GenericScanTask*>(&task))
        return false;
    const auto* spatial = dynamic_cast<const ISpatialDataViewOptions*>(context.viewOptions.get());
    return spatial && spatial->scannerGridLayout == ScannerGridLayout::CameraTracked;
}

// ---------------------------------------------------------------------------
// Scheduler

TaskScheduler::TaskScheduler(TaskSchedulerHost& host) : m_host(host), m_shared(std::make_shared<Shared>())
{
    m_shared->host = &host;
}

TaskScheduler::~TaskScheduler()
{
    // Set before the entries are cancelled, so that a task thread woken by its cancel, or asking
    // something new afterwards, does not wait for a GUI thread that is busy in this destructor.
    m_shared->closing = true;
    m_shared->hold = false;
    m_running = false;
    {
        std::shared_lock lock(m_entriesLock);
        for (const auto& entry : m_entries)
            entry->Cancel();
    }
    {
        // Taking the mutex once makes sure the scheduler thread has either seen m_running as false
        // or is already waiting. Without it the notification could fall between its check and its
        // wait.
        std::lock_guard lock(m_wakeMutex);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard lock(m_shared->jobsMutex);
        m_shared->jobs.clear();
    }
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::unique_lock lock(m_entriesLock);
        // Moved out under the lock but destroyed after it: the destructor of an entry joins its
        // thread, and that may take as long as the step in progress.
        entries.swap(m_entries);
    }
    entries.clear();
}

std::shared_ptr<TaskScheduler::Entry> TaskScheduler::AddTask(std::unique_ptr<Task> task, std::shared_ptr<Node> node,
                                                             std::shared_ptr<DataViewOptions> viewOptions,
                                                             std::string_view name, Priority priority)
{
    if (!task)
        throw Error("No task was given to the scheduler.");
    // The thread starts with the first task. If it cannot be created the flag is taken back, so
    // that a later call tries again.
    if (!m_running.exchange(true))
    {
        try
        {
            m_thread = std::thread([this] { SchedulerThreadFn(); });
        }
        catch (...)
        {
            m_running = false;
            throw;
        }
    }

    std::unique_lock lock(m_entriesLock);
    // Finds the first entry of lower priority, which places a new entry behind those of equal
    // priority. With queued values 2, 1, 1, 0 a new 1 goes in at index 3. A value above the head's
    // goes to the front, and the next scheduler pass pre-empts the old head.
    auto at = std::find_if(m_entries.begin(), m_entries.end(), [&](const std::shared_ptr<Entry>& entry) {
        return static_cast<std::int32_t>(entry->GetPriority()) < static_cast<std::int32_t>(priority);
    });
    const auto index = at - m_entries.begin();

    auto entry = std::make_shared<Entry>(m_shared, name, priority, std::move(task), std::move(node),
                                         std::move(viewOptions));
    {
        // Decided before Start, because the task thread later reads m_liveTracking without a lock.
        std::lock_guard taskLock(entry->m_taskMutex);
        entry->m_liveTracking = m_host.IsLiveTracking(*entry->m_task, entry->m_context);
    }
    entry->Start();

    if (entry->m_liveTracking)
    {
        if (TakeLiveTracking())
        {
            entry->m_ownsLiveTracking = true;
        }
        else
        {
            // The refused entry never enters the queue. Its thread is already running, so it is
            // sent through the cancel branch, and the reset below joins it. As m_ownsLiveTracking
            // stays false, its destructor leaves the flag to the scan that holds it. The caller
            // gets a null pointer.
            entry->m_state = Cancel;
            entry->Wake();
            m_shared->PostToGui([host = &m_host] {
                host->ShowWarning("A live tracking scan is already in progress. Please stop the existing live "
                                  "tracking scan before running another.");
            });
            entry.reset();
            return {};
        }
    }

    m_entries.insert(m_entries.begin() + index, entry);
    m_shared->rowsState = 2;
    return entry;
}

// Entries in Run, which may still be locking their devices, and pre-empted or waiting ones are not
// reported.
std::shared_ptr<TaskScheduler::Entry> TaskScheduler::GetActiveEntry() const
{
    std::shared_lock lock(m_entriesLock);
    for (const auto& entry : m_entries)
    {
        const auto state = entry->GetState();
        if (state == Running || state == Paused || state == Pausing)
            return entry;
    }
    return {};
}

std::vector<std::shared_ptr<TaskScheduler::Entry>>
TaskScheduler::CancelEntries(const std::function<bool(const TaskContext&)>& matches)
{
    std::vector<std::shared_ptr<Entry>> cancelled;
    {
        std::shared_lock lock(m_entriesLock);
        // The predicate runs with the queue locked, so it must not call back into functions that
        // take this lock.
        for (const auto& entry : m_entries)
            if (matches(entry->m_context) && entry->CancelUnlessFinal())
                cancelled.push_back(entry);
    }
    // Only the head leaves the queue: the row of a cancelled entry waiting
    // behind a run that goes on would otherwise stay as long as that run.
    if (!cancelled.empty())
        m_shared->rowsState = 2;
    return cancelled;
}

// An entry that has ended still counts until the scheduler thread removes it.
bool TaskScheduler::HasEntry(const std::function<bool(const TaskContext&)>& matches) const
{
    std::shared_lock lock(m_entriesLock);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const std::shared_ptr<Entry>& entry) { return matches(entry->m_context); });
}

// Weak references keep the caller from prolonging an entry's life and from having to join its
// thread when letting go.
std::vector<std::weak_ptr<TaskScheduler::Entry>> TaskScheduler::GetEntries() const
{
    std::shared_lock lock(m_entriesLock);
    return {m_entries.begin(), m_entries.end()};
}

std::size_t TaskScheduler::GetEntryCount() const
{
    std::shared_lock lock(m_entriesLock);
    return m_entries.size();
}

void TaskScheduler::SetHold(bool hold)
{
    m_shared->hold = hold;
    if (!hold)
    {
        // Entries held in state 0 start now rather than at their next look.
        std::shared_lock lock(m_entriesLock);
        for (const auto& entry : m_entries)
            entry->Wake();
    }
}

bool TaskScheduler::IsHeld() const noexcept
{
    return m_shared->hold;
}

void TaskScheduler::PostToGui(std::function<void()> job)
{
    m_shared->PostToGui(std::move(job));
}

std::int32_t TaskScheduler::GetRowsState() const noexcept
{
    return m_shared->rowsState;
}

std::int32_t TaskScheduler::ExchangeRowsState(std::int32_t state) noexcept
{
    return m_shared->rowsState.exchange(state);
}

// The value found on failure is not passed back; the caller only learns that the state was not
// `from`.
bool TaskScheduler::ChangeRowsState(std::int32_t from, std::int32_t to) noexcept
{
    return m_shared->rowsState.compare_exchange_strong(from, to);
}

void TaskScheduler::ProcessGuiWork()
{
    // A dialog shown from here runs the GUI's event loop, whose timer comes
    // back here: the nested beat must not answer or show anything twice.
    if (m_processingGuiWork)
        return;
    m_processingGuiWork = true;
    // Clears the flag on every way out, including an exception from a dialog or a job; otherwise
    // later beats would return at once.
    struct Done
    {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_processingGuiWork};

    // The flag is cleared before the entries are visited, so a request raised during the visit
    // sets it again and is found by the next beat.
    if (m_shared->requestPending.exchange(false))
    {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::shared_lock lock(m_entriesLock);
            // Works on a copy: the shared pointers keep the entries alive, and the queue lock is
            // free while a dialog is open. Otherwise the scheduler thread would stand still for
            // that time.
            entries = m_entries;
        }
        for (const auto& entry : entries)
            HandleEntryRequest(*entry);
    }

    std::vector<std::string> messages;
    {
        std::lock_guard lock(m_shared->messagesMutex);
        messages.swap(m_shared->messages);
    }
    for (const auto& message : messages)
        m_host.ShowWarning(message);

    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard lock(m_shared->jobsMutex);
        // Swapped out so that the jobs run without the mutex. A job may post another one, which
        // then runs on the next beat.
        jobs.swap(m_shared->jobs);
    }
    for (auto& job : jobs)
        job();
}

// Takes the request's number along and hands it back with the answer, so that an answer which
// comes too late can be told from one to the current request.
void TaskScheduler::HandleEntryRequest(Entry& entry)
{
    std::int32_t type = 0;
    std::uint64_t number = 0;
    if (!entry.PeekRequest(type, number))
        return;

    if (type == Entry::QuestionRequest)
    {
        // Asked here, on the GUI thread, the installed callback shows its
        // dialog directly. The texts are copied first: a question withdrawn
        // meanwhile takes its own texts with it.
        std::string title;
        std::string message;
        std::vector<std::string> choices;
        if (!entry.CopyQuestion(number, title, message, choices))
            return;
        // The choices are views into the local vector, which therefore has to outlive the call to
        // AskForUserChoice.
        UserChoiceRequest request{title, message, std::vector<std::string_view>(choices.begin(), choices.end())};
        std::int32_t answer = static_cast<std::int32_t>(TaskEventResponse::Default);
        std::exception_ptr error;
        try
        {
            answer = AskForUserChoice(request);
        }
        catch (...)
        {
            // Carried over to the task thread, where OnUserChoice throws it again.
            error = std::current_exception();
        }
        entry.Answer(number, answer, std::move(error));
        return;
    }

    std::int32_t response = static_cast<std::int32_t>(TaskEventResponse::Default);
    switch (static_cast<TaskEvent>(type))
    {
    case TaskEvent::Finished:
        entry.ReadTask([&](Task& task) { m_host.LayCameraPicture(task, entry.m_context); });
        response = 0;
        break;
    case TaskEvent::MoveBoardDown:
    case TaskEvent::RotateProbe: {
        const bool confirmed = m_host.ConfirmSecondPass(static_cast<TaskEvent>(type));
        // Remembered on the entry so that RunLoop asks for the setup to be restored once the scan
        // completes.
        entry.m_interleaveAccepted = confirmed;
        response = confirmed ? 0 : 2;
        break;
    }
    case TaskEvent::RestoreSetup:
        m_host.ShowRestoreSetup();
        response = 0;
        break;
    case TaskEvent::PositionUnreachable:
        response = 0;
        break;
    // An event without a case still gets an answer; the task thread would otherwise go on waiting.
    default:
        break;
    }
    entry.Answer(number, response);
}

void TaskScheduler::SchedulerThreadFn()
{
    while (m_running)
    {
        std::shared_ptr<Entry> leaving;
        {
            std::unique_lock lock(m_entriesLock);
            const auto publish = [this] {
                if (m_entries.size() != m_publishedCount)
                {
                    m_publishedCount = m_entries.size();
                    // Called with the queue lock held exclusively. The host must not call
                    // functions here that take the same lock, such as GetEntryCount.
                    m_host.OnEntryCountChanged(m_publishedCount);
                }
            };
            // Entries added since the last pass count before any leaves: one
            // that ended before this pass came, which a fast task or a cancel
            // does, would otherwise come and go unheard, and whoever waits for
            // the queue to empty again (a continuous project's next pass)
            // would wait for ever.
            publish();
            if (!m_entries.empty())
            {
                auto& head = *m_entries.front();
                // Each transition does nothing unless the entry is in the first state named. When
                // a more urgent B is put before a running A, B goes from Waiting to Run and A from
                // Running to Preempted; A then gives its devices back and becomes Waiting. Once B
                // has left, A is the head again and goes to Run.
                head.Transition(Waiting, Run);
                head.Transition(Preempted, Running);
                for (auto it = m_entries.begin() + 1; it != m_entries.end(); ++it)
                {
                    auto& entry = **it;
                    entry.Transition(Run, Waiting);
                    entry.Transition(Running, Preempted);
                    entry.Transition(Pausing, Preempted);
                    // A paused entry that loses the head loses its pause with it: it starts again
                    // by itself when it returns to the front.
                    entry.Transition(Paused, Waiting);
                }
                // The final state alone is not enough, as it is set before the task finishes its
                // data and releases its devices. The future becomes ready as the last act of the
                // thread.
                if (IsFinal(head.GetState()) &&
                    head.m_completed.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                {
                    if (head.GetState() == Failed)
                        m_host.OnEntryFailed(head.m_context);
                    // Destroyed after the lock is given back: an entry's
                    // destruction waits for its thread.
                    leaving = std::move(m_entries.front());
                    m_entries.erase(m_entries.begin());
                    m_shared->rowsState = 2;
                }
            }
            publish();
            // A hold does not outlast the queue, so the next task added is not stopped by it.
            if (m_entries.empty())
                m_shared->hold = false;
        }
        leaving.reset();

        std::unique_lock lock(m_wakeMutex);
        // Only a stop ends the wait early; new entries and state changes are picked up by the next
        // timed pass.
        m_wake.wait_for(lock, kSchedulerPass, [this] { return !m_running; });
    }
}

// ---------------------------------------------------------------------------
// Entry

TaskScheduler::Entry::Entry(std::shared_ptr<Shared> shared, std::string_view name, Priority priority,
                            std::unique_ptr<Task> task, std::shared_ptr<Node> node,
                            std::shared_ptr<DataViewOptions> viewOptions)
    : m_shared(std::move(shared)), m_name(name), m_task(std::move(task)),
      m_context{std::move(node), this, std::move(viewOptions)}, m_priority(priority),
      m_completed(m_completion.get_future())
{
    // The task keeps a pointer into this entry, and the context points back to the entry, so an
    // entry must stay where it was made.
    m_task->SetContext(&m_context);
}

TaskScheduler::Entry::~Entry()
{
    // Waits for the task to end and must not run on the entry's own thread, which cannot join
    // itself. After the join the error text is final.
    if (m_thread.joinable())
        m_thread.join();
    const auto error = GetErrorText();
    if (!error.empty())
    {
        LogError(error);
        std::lock_guard lock(m_shared->messagesMutex);
        m_shared->messages.push_back(error);
    }
    // Given back only now, after the join, so a new live-tracking scan cannot start while this one
    // is still finishing.
    if (m_ownsLiveTracking)
        g_liveTrackingTaken = false;
}

void TaskScheduler::Entry::Start()
{
    m_thread = std::thread([this] { ThreadFn(); });
}

std::string TaskScheduler::Entry::GetErrorText() const
{
    std::lock_guard lock(m_errorMutex);
    return m_errorText;
}

// Compares and sets in one operation, so that a cancel arriving at the same moment is not
// overwritten. False means the entry was in another state and nothing changed.
bool TaskScheduler::Entry::Transition(std::int32_t from, std::int32_t to)
{
    if (!m_state.compare_exchange_strong(from, to))
        return false;
    Wake();
    return true;
}

void TaskScheduler::Entry::Wake()
{
    {
        // A waiter checks its condition under this mutex. Passing through it here keeps the
        // notification from being lost between that check and the wait.
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}

// Running and Preempted go through Pausing, because the devices may still be locked and the task
// thread has to release them. Run and Waiting go to Paused directly; RunLoop notices if it was
// just locking. True only when the entry was really running.
bool TaskScheduler::Entry::Pause()
{
    Transition(Run, Paused);
    const bool paused = Transition(Running, Pausing);
    if (paused)
        m_holdOwner = true;
    Transition(Preempted, Pausing);
    Transition(Waiting, Paused);
    return paused;
}

void TaskScheduler::Entry::Resume()
{
    // Set before the transition: the task thread may see Run at once and must then already know
    // that it may pass the hold and has a state to restore. Taken back when the entry was not
    // paused.
    m_resumed = true;
    if (!Transition(Paused, Run))
        m_resumed = false;
    Transition(Pausing, Running);
    Transition(Waiting, Run);
    Transition(Preempted, Running);
}

std::int32_t TaskScheduler::Entry::Cancel()
{
    // Replaces any state, even a final one. Callers that must leave ended entries alone use
    // CancelUnlessFinal.
    const auto previous = m_state.exchange(TaskScheduler::Cancel);
    WithdrawRequest();
    return previous;
}

bool TaskScheduler::Entry::CancelUnlessFinal()
{
    auto state = m_state.load();
    do
    {
        if (IsFinal(state))
            return false;
    } while (!m_state.compare_exchange_weak(state, TaskScheduler::Cancel));
    // A failed exchange loads the current state into `state`, so the check for a final state is
    // repeated before each new try.
    WithdrawRequest();
    return true;
}

void TaskScheduler::Entry::WithdrawRequest()
{
    {
        // A question to the user ends with Cancel; what the cancelled task
        // asks afterwards (the camera picture at its end) is answered as
        // usual.
        std::lock_guard lock(m_mutex);
        if (m_requestPending)
        {
            // m_answered stays false, which makes OnUserChoice throw a cancellation, while Request
            // returns the default response stored here.
            m_requestPending = false;
            m_response = static_cast<std::int32_t>(TaskEventResponse::Default);
        }
    }
    m_changed.notify_all();
}

void TaskScheduler::Entry::ReleaseHold()
{
    // Only the entry whose pause was marked clears the hold, and only once; others leave it as it
    // is.
    if (m_holdOwner.exchange(false))
        m_shared->hold = false;
}

void TaskScheduler::Entry::ThreadFn()
{
    SetThreadTaskEventHandler(this);
    try
    {
        RunLoop();
    }
    catch (const ScanCancelledException&)
    {
        ReleaseHold();
        // The exception can come from the task itself, without a call to Cancel, so the state is
        // set here as well.
        m_state = TaskScheduler::Cancel;
        LogInfo("[{}] Scan cancelled by user.", m_name);
        FinishAborted();
        try
        {
            // Has its own try block, since an exception that leaves the thread function would end
            // the process.
            m_task->ReleaseResources();
        }
        catch (const std::exception& e)
        {
            LogError("[{}] Resource release failed on cancel: {}", m_name, e.what());
        }
    }
    catch (const std::exception& e)
    {
        OnFailure(e.what());
    }
    catch (...)
    {
        OnFailure("unknown error");
    }
    SetThreadTaskEventHandler(nullptr);

    std::unique_ptr<Task> task;
    {
        std::lock_guard lock(m_taskMutex);
        // Moved out under the mutex and destroyed outside it, so that a slow destructor does not
        // block whoever wants to look at the task.
        task = std::move(m_task);
    }
    task.reset();
    // Must come last: from here on the scheduler thread may remove and destroy the entry.
    m_completion.set_value();
}

void TaskScheduler::Entry::FinishAborted()
{
    try
    {
        // Sent while the task still exists and before its resources are released, as the host may
        // read the task for the camera picture.
        PostTaskEvent(TaskEvent::Finished, 0);
        m_task->Finish(true);
    }
    catch (const std::exception& e)
    {
        LogError("[{}] Cancel process failed: {}", m_name, e.what());
    }
}

void TaskScheduler::Entry::OnFailure(std::string_view text)
{
    ReleaseHold();
    m_state = Failed;
    Wake();
    {
        std::lock_guard lock(m_errorMutex);
        // The texts gather here as paragraphs and reach the user when the entry is destroyed.
        AppendParagraph(m_errorText, text);
    }
    LogError("[{}] Scan task failed: {}", m_name, text);
    FinishAborted();
    try
    {
        m_task->ReleaseResources();
    }
    catch (const std::exception& e)
    {
        std::lock_guard lock(m_errorMutex);
        AppendParagraph(m_errorText, fmt::format("The resource release process failed:\n{}", e.what()));
    }
    try
    {
        // Comes after Finish, so that a status set there does not hide the failure.
        for (const auto& data : m_task->GetScanData())
            if (data)
                data->SetStatus(ScanDataStatus::Failed);
    }
    catch (const std::exception& e)
    {
        LogError("[{}] Scan data could not be marked as failed: {}", m_name, e.what());
    }
}

// Each turn reads the state once and does one piece of work for it. The method returns after
// Cancel or Complete; errors leave it as exceptions, which ThreadFn handles.
void TaskScheduler::Entry::RunLoop()
{
    bool firstStart = true;
    for (;;)
    {
        switch (m_state.load())
        {
        case Run: {
            if (m_shared->hold && !m_resumed)
            {
                WaitWhile(Run, kStatePoll, [this] { return !m_shared->hold || m_resumed; });
                break;
            }
            if (!m_task->LockResources())
            {
                // A device stays busy or the scan data are gone: give back
                // what was taken and try again later; without scan data
                // there is nothing to try for.
                m_task->ReleaseResources();
                if (m_task->GetScanData().empty())
                    throw Error("The scan data of this task no longer exists.");
                WaitWhile(Run, kStatePoll, [] { return false; });
                break;
            }
            if (firstStart)
            {
                m_started = true;
                PostTaskEvent(TaskEvent::Started, 0);
                firstStart = false;
            }
            const bool resumed = m_resumed;
            // Has to follow LockResources, which would otherwise put a fresh state over the saved
            // one.
            if (resumed)
                m_task->RestoreState();
            std::int32_t state = Run;
            // On failure `state` receives the value that was found. If that is final, the
            // resources stay held, because the branch for that state finishes the task and
            // releases them.
            if (m_state.compare_exchange_strong(state, Running))
            {
                if (resumed)
                {
                    // Cleared only after the entry is running. When locking fails, the flag stays
                    // set, and the next attempt still passes the hold and restores the state.
                    m_resumed = false;
                    m_holdOwner = false;
                    m_shared->hold = false;
                }
            }
            else if (!IsFinal(state))
            {
                // Paused or pre-empted while the devices were being locked:
                // they must not stay locked while this entry waits.
                if (state == Paused)
                    m_task->SaveState();
                m_task->ReleaseResources();
            }
            break;
        }
        case Running:
            if (m_task->Step())
            {
                ++m_stepCount;
            }
            else
            {
                // The very first step already reported the end, so there is no result to complete.
                if (m_stepCount == 0)
                    throw Error("Nothing was scanned. Make sure a scan area has been selected in scanner properties.");
                std::int32_t state = Running;
                // A pause or pre-emption that arrives during the last step is overridden. If
                // Pausing is found, the first exchange fails and loads it, and the next one
                // replaces Pausing with Complete. Only a cancel is left standing.
                while (!m_state.compare_exchange_weak(state, Complete) && state != TaskScheduler::Cancel)
                {
                }
                ++m_stepCount;
            }
            break;
        case Paused:
            WaitWhile(Paused, kStatePoll, [] { return false; });
            break;
        case TaskScheduler::Cancel:
            ReleaseHold();
            PostTaskEvent(TaskEvent::Finished, 0);
            m_task->Finish(true);
            m_task->ReleaseResources();
            return;
        case Complete:
            ReleaseHold();
            if (m_interleaveAccepted)
                PostTaskEvent(TaskEvent::RestoreSetup, 0);
            PostTaskEvent(TaskEvent::Finished, 0);
            m_task->Finish(false);
            m_task->ReleaseResources();
            return;
        case Pausing:
            // The state changes first. If a resume came in between, the transition fails and the
            // devices stay locked for the next step.
            if (Transition(Pausing, Paused))
            {
                m_task->SaveState();
                m_task->ReleaseResources();
            }
            break;
        case Preempted:
            // As with Pausing, nothing is released when the entry became the head again in the
            // meantime.
            if (Transition(Preempted, Waiting))
                m_task->ReleaseResources();
            break;
        case Waiting:
            WaitWhile(Waiting, kStatePoll, [] { return false; });
            break;
        default:
            return;
        }
    }
}

// Runs on the task thread. Showing a node as running is posted without waiting; the events passed
// to Request block the task until the GUI thread answers. The posted jobs capture the host and the
// node rather than the entry, which may be gone by then.
TaskEventResponse TaskScheduler::Entry::OnTaskEvent(TaskEvent event, std::int32_t /*value*/)
{
    const auto& node = m_context.node;
    switch (event)
    {
    case TaskEvent::Started:
        if (node)
            m_shared->PostToGui([host = m_shared->host, node] { host->ShowNodeRunning(node, true); });
        return TaskEventResponse::GoOn;
    case TaskEvent::Finished: {
        if (node)
            m_shared->PostToGui([host = m_shared->host, node] { host->ShowNodeRunning(node, false); });
        // Only a scan that got hold of its camera has a picture to lay
        // under it: not one refused or cancelled before it ever ran.
        const auto* spatial = dynamic_cast<const ISpatialDataViewOptions*>(m_context.viewOptions.get());
        if (spatial && !spatial->overlay && m_liveTracking && m_started)
            return static_cast<TaskEventResponse>(Request(event, false));
        return TaskEventResponse::GoOn;
    }
    case TaskEvent::MoveBoardDown:
    case TaskEvent::RotateProbe:
        return static_cast<TaskEventResponse>(Request(event, true));
    case TaskEvent::RestoreSetup:
    case TaskEvent::PositionUnreachable:
        return static_cast<TaskEventResponse>(Request(event, false));
    default:
        return TaskEventResponse::Default;
    }
}

std::int32_t TaskScheduler::Entry::OnUserChoice(const UserChoiceRequest& request)
{
    std::unique_lock lock(m_mutex);
    const auto number = ++m_requestNumber;
    m_requestType = QuestionRequest;
    // Points to the caller's object, which is valid only while this call waits. It is cleared
    // under the same mutex before returning, so CopyQuestion cannot read it afterwards.
    m_question = &request;
    m_answered = false;
    m_answerError = nullptr;
    m_requestPending = true;
    m_shared->requestPending = true;

    // Answered on the GUI thread; withdrawn by a cancel of this entry or by
    // the scheduler's destruction, which no longer serves the GUI side.
    m_changed.wait(lock, [&] { return !m_requestPending || m_shared->closing; });
    const bool answered = m_answered && m_requestNumber == number;
    m_requestPending = false;
    m_question = nullptr;
    if (!answered)
        throw ScanCancelledException();
    // Taken out of the member so that it is not thrown for a later question.
    if (auto error = std::exchange(m_answerError, nullptr))
        std::rethrow_exception(error);
    return m_response;
}

bool TaskScheduler::Entry::CopyQuestion(std::uint64_t number, std::string& title, std::string& message,
                                        std::vector<std::string>& choices) const
{
    std::lock_guard lock(m_mutex);
    if (!m_requestPending || m_requestNumber != number || !m_question)
        return false;
    title = m_question->title;
    message = m_question->message;
    choices.assign(m_question->choices.begin(), m_question->choices.end());
    return true;
}

// Unlike OnUserChoice, a withdrawn request does not throw here but gives the default response.
// With `endsWhenFinal` the wait also ends when the entry reaches a final state.
std::int32_t TaskScheduler::Entry::Request(TaskEvent event, bool endsWhenFinal)
{
    std::unique_lock lock(m_mutex);
    const auto number = ++m_requestNumber;
    m_requestType = static_cast<std::int32_t>(event);
    m_response = static_cast<std::int32_t>(TaskEventResponse::Default);
    m_requestPending = true;
    m_shared->requestPending = true;

    // A scheduler that is being destroyed answers nothing more: the request
    // ends with the default answer rather than waiting for the GUI thread.
    m_changed.wait(lock, [&] {
        return !m_requestPending || m_shared->closing || (endsWhenFinal && IsFinal(m_state.load()));
    });
    // Still pending means the wait ended without an answer. Withdrawing the request here makes a
    // late Answer do nothing.
    if (m_requestPending && m_requestNumber == number)
    {
        m_requestPending = false;
        return static_cast<std::int32_t>(TaskEventResponse::Default);
    }
    return m_response;
}

// Leaves the request pending; only Answer or a withdrawal ends it.
bool TaskScheduler::Entry::PeekRequest(std::int32_t& type, std::uint64_t& number) const
{
    std::lock_guard lock(m_mutex);
    if (!m_requestPending)
        return false;
    type = m_requestType;
    number = m_requestNumber;
    return true;
}

// If question 4 is withdrawn while its dialog is open and the task then asks request 5, the answer
// to 4 is dropped and 5 goes on waiting for its own.
void TaskScheduler::Entry::Answer(std::uint64_t number, std::int32_t response, std::exception_ptr error)
{
    {
        std::lock_guard lock(m_mutex);
        // A request withdrawn meanwhile (the entry was cancelled) keeps its
        // default answer.
        if (!m_requestPending || m_requestNumber != number)
            return;
        m_response = response;
        m_answerError = std::move(error);
        m_answered = true;
        m_requestPending = false;
    }
    m_changed.notify_all();
}

} // namespace qel
