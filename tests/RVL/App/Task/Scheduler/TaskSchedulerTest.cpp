/*
 * Runs the task scheduler with scripted tasks and checks what it does to them, in which order, and
 * what it tells its host. A ProbeTask follows its Script on the scheduler's side and writes each
 * call to a shared Journal, while TestHost records warnings, entry counts and failures. The test
 * thread plays the GUI thread: WaitUntil polls a condition and calls ProcessGuiWork in between, so
 * a question from a task is answered just while the test pumps. Tests that need an unanswered
 * question therefore wait with plain sleep loops. An entry held by a test also delays its failure
 * message, so some tests drop their pointer first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Task/Scheduler/TaskScheduler.h"
#include "RVL/App/Task/Scheduler/TaskSchedulerHost.h"
#include "RVL/App/Task/Task.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Device/ScanCancelledException.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using State = TaskScheduler::State;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What the tasks of one test did, in order, as "name:Call" lines.
class Journal
{
public:
    // Tasks write here from the scheduler's threads while the test thread reads, so the mutex
    // guards both sides.
    void Add(std::string line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    // Returns a copy, so the filters below loop over it without holding the lock and each works on
    // one consistent snapshot.
    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The lines that end with ":call", as the names of their tasks.
    std::vector<std::string> Who(std::string_view call) const
    {
        std::vector<std::string> names;
        for (const auto& line : Lines())
        {
            const auto colon = line.find(':');
            // The whole rest of the line has to match, so asking for "Finish" leaves out
            // "Finish(aborted)".
            if (line.substr(colon + 1) == call)
                names.push_back(line.substr(0, colon));
        }
        return names;
    }
    // The calls of one task, steps left out.
    std::vector<std::string> Of(std::string_view name) const
    {
        std::vector<std::string> calls;
        for (const auto& line : Lines())
        {
            const auto colon = line.find(':');
            // Steps are left out because their number depends on timing, which would make exact
            // sequences impossible to compare.
            if (line.substr(0, colon) == name && line.substr(colon + 1) != "Step")
                calls.push_back(line.substr(colon + 1));
        }
        return calls;
    }
    std::size_t Count(std::string_view wanted) const
    {
        std::size_t n = 0;
        // The comparison yields 0 or 1. It is made with the full line, so the caller passes name
        // and call, as in "low:Lock".
        for (const auto& line : Lines())
            n += line == wanted;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Tests fill this with designated initializers, which must follow the order of the fields; moving
// a field breaks those that name several.
struct Script
{
    // The call after these returns false, so 3 means four Step calls, and 0 means that the very
    // first call ends the task.
    int steps = 3; // steps that return true; negative: never ends
    std::chrono::milliseconds stepTime = 5ms;
    int busyLocks = 0; // LockResources calls that find a device busy
    bool liveTracking = false;
    bool releaseThrows = false;
    const char* stepThrows = nullptr;
    std::function<void()> onStep;
    std::function<void()> onLock; // inside LockResources, before it answers
};

class ProbeTask : public Task
{
public:
    ProbeTask(std::string name, std::shared_ptr<Journal> journal, Script script,
              std::shared_ptr<IScanData> data = {})
        : m_name(std::move(name)), m_journal(std::move(journal)), m_script(std::move(script)), m_data(std::move(data))
    {
    }
    // The journal is shared, so this line can still be read when the task is gone. Tests use it to
    // see when the scheduler lets a task go.
    ~ProbeTask() override { Log("Destroyed"); }

    bool LockResources() override
    {
        if (m_script.onLock)
            m_script.onLock();
        // Counts down, so a value of 2 gives two refusals and then a successful lock.
        if (m_script.busyLocks > 0)
        {
            --m_script.busyLocks;
            Log("Busy");
            return false;
        }
        Log("Lock");
        return true;
    }
    bool ReleaseResources() override
    {
        // Logged before the throw, so a release that fails still shows in the journal.
        Log("Release");
        if (m_script.releaseThrows)
            throw std::runtime_error("stuck");
        return true;
    }
    // The hook comes first, and a throw from it or from stepThrows leaves before "Step" is logged.
    // A hook that blocks thus holds the task inside its current step.
    bool Step() override
    {
        if (m_script.onStep)
            m_script.onStep();
        std::this_thread::sleep_for(m_script.stepTime);
        if (m_script.stepThrows)
            throw std::runtime_error(m_script.stepThrows);
        Log("Step");
        SetProgress(0.5f);
        // A negative count short-circuits before m_done is touched. With steps = 1 the calls
        // compare 0 < 1 and 1 < 1, so the first goes on and the second ends the task.
        return m_script.steps < 0 || m_done++ < m_script.steps;
    }
    void SaveState() override { Log("Save"); }
    void RestoreState() override { Log("Restore"); }
    void Finish(bool aborted) override { Log(aborted ? "Finish(aborted)" : "Finish"); }
    std::vector<std::shared_ptr<LegacyDevice>> GetDevices() override { return {}; }
    std::vector<std::shared_ptr<IScanData>> GetScanData() override
    {
        // Without data the list is empty, which the scheduler treats as scan data that no longer
        // exists when a device is busy.
        if (m_data)
            return {m_data};
        return {};
    }

    // Not part of the Task interface; TestHost reaches it through a cast to ProbeTask.
    bool IsLiveTracking() const noexcept { return m_script.liveTracking; }

private:
    void Log(std::string_view call) { m_journal->Add(m_name + ":" + std::string(call)); }

    std::string m_name;
    std::shared_ptr<Journal> m_journal;
    Script m_script;
    std::shared_ptr<IScanData> m_data;
    int m_done = 0;
};

// Records what the scheduler tells its host and answers its questions from settable flags. The
// lists are behind a mutex and the flags are atomic, so the test can read them whichever thread
// the scheduler calls from.
class TestHost : public TaskSchedulerHost
{
public:
    void ShowWarning(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_warnings.push_back(text);
    }
    void OnEntryCountChanged(std::uint64_t count) override
    {
        std::lock_guard lock(m_mutex);
        m_counts.push_back(count);
        // Counts and failures also go into one common list, since their order relative to each
        // other could not be recovered from two separate ones.
        m_told.push_back(std::to_string(count));
    }
    void OnEntryFailed(const TaskContext& context) override
    {
        std::lock_guard lock(m_mutex);
        // The context carries the entry as an untyped pointer, so it is cast back to read the
        // name; a null entry is written as "?".
        m_told.push_back("failed " + (context.entry ? static_cast<TaskScheduler::Entry*>(context.entry)->GetName()
                                                    : std::string("?")));
    }
    bool ConfirmSecondPass(TaskEvent) override { return confirm; }
    void ShowRestoreSetup() override { ++restoreShown; }
    void LayCameraPicture(Task&, const TaskContext&) override { ++picturesLaid; }
    bool IsLiveTracking(const Task& task, const TaskContext&) const override
    {
        const auto* probe = dynamic_cast<const ProbeTask*>(&task);
        return probe && probe->IsLiveTracking();
    }
    std::vector<std::string> Warnings() const
    {
        std::lock_guard lock(m_mutex);
        return m_warnings;
    }
    // Each number of entries told, in turn.
    std::vector<std::uint64_t> Counts() const
    {
        std::lock_guard lock(m_mutex);
        return m_counts;
    }
    // The counts and the failures told, in turn.
    std::vector<std::string> Told() const
    {
        std::lock_guard lock(m_mutex);
        return m_told;
    }

    // By default a second pass is confirmed; a test that wants a refusal clears this before its
    // task asks.
    std::atomic<bool> confirm{true};
    std::atomic<int> restoreShown{0};
    std::atomic<int> picturesLaid{0};

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_warnings;
    std::vector<std::uint64_t> m_counts;
    std::vector<std::string> m_told;
};

class TaskSchedulerTest : public ::testing::Test
{
protected:
    std::shared_ptr<TaskScheduler::Entry> Add(std::string name, Script script, int priority = -1,
                                              std::shared_ptr<IScanData> data = {})
    {
        // The name goes to the task for its journal lines and to the entry for GetName, so both
        // records can be matched. The result is null when the scheduler refuses the task.
        auto task = std::make_unique<ProbeTask>(name, journal, std::move(script), std::move(data));
        return scheduler->AddTask(std::move(task), nullptr, nullptr, name,
                                  static_cast<TaskScheduler::Priority>(priority));
    }

    // An entry whose first step asks `event` and keeps the answer; returns once
    // the question is out. Nobody answers: the GUI side is not pumped.
    std::shared_ptr<TaskScheduler::Entry> AskUnanswered(TaskEvent event, std::atomic<std::int32_t>& answer)
    {
        // Shared with the hook, because the hook lives in the task and runs on after this function
        // has returned. The answer is held by reference and belongs to the caller; it is written
        // once at most, as later steps find the flag set and ask nothing.
        auto asking = std::make_shared<std::atomic<bool>>(false);
        auto entry = Add("a", {.steps = -1, .onStep = [&answer, asking, event] {
                                              if (!asking->exchange(true))
                                                  answer = PostTaskEvent(event, 0);
                                          }});
        // A plain loop, because WaitUntil would call ProcessGuiWork and so answer the question
        // that has to stay open.
        const auto end = Clock::now() + 10s;
        while (!*asking && Clock::now() < end)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(*asking);
        // The flag is raised just before PostTaskEvent is called, so this gives the request time
        // to be really waiting.
        std::this_thread::sleep_for(50ms);
        return entry;
    }

    // Waits, answering the scheduler's GUI work like the GUI timer would.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        const auto end = Clock::now() + limit;
        while (!done())
        {
            if (Clock::now() > end)
                return false;
            // Tasks that ask something block until the GUI side answers, and warnings are shown
            // from here too. Waiting without this call would leave such conditions unmet until the
            // limit.
            scheduler->ProcessGuiWork();
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The predicate holds its own reference to the entry. Passed as a temporary it is gone after
    // the statement, so a later reset of the test's pointer can still be the last one. It compares
    // for equality, so it suits states that last, not ones that may pass between two polls.
    static std::function<bool()> StateIs(const std::shared_ptr<TaskScheduler::Entry>& entry, std::int32_t state)
    {
        return [entry, state] { return entry->GetState() == state; };
    }

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    TestHost host;
    // Declared last and so destroyed first: the scheduler refers to the host, and its tasks write
    // to the journal while they are shut down.
    std::unique_ptr<TaskScheduler> scheduler = std::make_unique<TaskScheduler>(host);
};

TEST_F(TaskSchedulerTest, RunsByPriorityAndThenInOrderOfAdding)
{
    // Each task stays inside its first step until the gate opens, so nothing can finish before all
    // four are queued and the order is known.
    std::atomic<bool> gate{false};
    const auto gated = [&] {
        while (!gate)
            std::this_thread::sleep_for(1ms);
    };
    auto p1 = Add("p1", {.onStep = gated}, 1);
    auto p3a = Add("p3a", {.onStep = gated}, 3);
    auto p3b = Add("p3b", {.onStep = gated}, 3);
    auto p2 = Add("p2", {.onStep = gated}, 2);

    std::vector<std::string> order;
    // The list holds weak pointers. Locking them gives no null here, as the four local variables
    // keep the entries alive.
    for (const auto& weak : scheduler->GetEntries())
        order.push_back(weak.lock()->GetName());
    EXPECT_THAT(order, ElementsAre("p3a", "p3b", "p2", "p1"));

    // Whatever p1 did before the others arrived, it must lose the head.
    ASSERT_TRUE(WaitUntil([&] { return p3a->GetState() == State::Running; }));
    gate = true;
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    EXPECT_THAT(journal->Who("Finish"), ElementsAre("p3a", "p3b", "p2", "p1"));
    // Reads the count from an entry that has already left the queue, which works because the test
    // still holds it. The default of 3 gives three calls that return true and a fourth that
    // returns false.
    EXPECT_EQ(p2->GetStepCount(), 4u) << "three steps that went on and the last one";
}

TEST_F(TaskSchedulerTest, HigherPriorityPreemptsTheRunningEntryQuickly)
{
    auto low = Add("low", {.steps = -1}, 0);
    ASSERT_TRUE(WaitUntil(StateIs(low, State::Running)));

    const auto added = Clock::now();
    auto high = Add("high", {.steps = 2}, 1);
    ASSERT_TRUE(WaitUntil([&] { return journal->Count("high:Lock") == 1; }));
    // The scheduler looks at its queue every 100 ms; the low entry never
    // ends by itself, so only pre-emption lets the new head start.
    EXPECT_LT(Clock::now() - added, 5s) << "the new head starts";
    // The pre-empted entry gives its devices back and keeps no state: it
    // starts its pass again when it runs next.
    ASSERT_TRUE(WaitUntil([&] { return journal->Count("low:Release") == 1; }));
    EXPECT_LT(Clock::now() - added, 5s) << "the old one lets its devices go";
    EXPECT_EQ(journal->Count("low:Save"), 0u);

    // A second lock shows that the pre-empted entry stayed queued and was started again once the
    // higher one had finished its three steps.
    ASSERT_TRUE(WaitUntil([&] { return journal->Count("low:Lock") == 2; }));
    EXPECT_EQ(low->GetState(), State::Running);
    low->Cancel();
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
}

TEST_F(TaskSchedulerTest, PauseSavesAndReleasesAndResumeRestoresAndClearsTheHold)
{
    auto a = Add("a", {.steps = -1}, 1);
    auto b = Add("b", {.steps = 1}, 0);
    ASSERT_TRUE(WaitUntil(StateIs(a, State::Running)));

    // Set before the pause, since otherwise b could start as soon as a gives up its devices.
    scheduler->SetHold(true);
    EXPECT_TRUE(a->Pause());
    ASSERT_TRUE(WaitUntil(StateIs(a, State::Paused)));
    EXPECT_FALSE(a->Pause()) << "only a running entry becomes pausing";
    // Spans about three of the scheduler's 100 ms looks at its queue, enough for a wrongly started
    // b to show up.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(journal->Count("b:Lock"), 0u);
    EXPECT_TRUE(scheduler->IsHeld());

    a->Resume();
    ASSERT_TRUE(WaitUntil(StateIs(a, State::Running)));
    // The state is saved while the devices are still locked, and restored after they are locked
    // again. This differs from pre-emption, which saves nothing.
    EXPECT_THAT(journal->Of("a"), ElementsAre("Lock", "Save", "Release", "Lock", "Restore"));
    EXPECT_FALSE(scheduler->IsHeld());

    a->Cancel();
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    // Nobody lifted the hold explicitly: resuming a did, which is why b could run after a was
    // cancelled.
    EXPECT_EQ(b->GetState(), State::Complete);
}

TEST_F(TaskSchedulerTest, HeldSchedulerStartsNoEntryThatWasNotResumed)
{
    auto a = Add("a", {.steps = -1}, 0);
    ASSERT_TRUE(WaitUntil(StateIs(a, State::Running)));
    scheduler->SetHold(true);
    ASSERT_TRUE(a->Pause());
    ASSERT_TRUE(WaitUntil(StateIs(a, State::Paused)));

    // Ranks above the paused entry and so becomes the head. It reaches Run, the state before
    // Running, and stays there without locking devices while the hold lasts.
    auto b = Add("b", {.steps = 1}, 1);
    ASSERT_TRUE(WaitUntil(StateIs(b, State::Run)));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(b->GetState(), State::Run);
    EXPECT_EQ(journal->Count("b:Lock"), 0u);

    // Lifting the hold lets b run to its end although a remains paused throughout; the paused
    // entry does not block the queue.
    scheduler->SetHold(false);
    ASSERT_TRUE(WaitUntil([&] { return journal->Count("b:Finish") == 1; }));
    a->Cancel();
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
}

TEST_F(TaskSchedulerTest, PauseWhileLockingGivesTheDevicesBack)
{
    // The pause must land while the devices are being locked: the lock
    // waits for it.
    auto locking = std::make_shared<std::atomic<bool>>(false);
    auto paused = std::make_shared<std::atomic<bool>>(false);
    // Opens the lock even when an assertion leaves the test early. Otherwise the task would stay
    // stuck inside LockResources while the fixture destroys the scheduler.
    struct Unblock
    {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Unblock() { *flag = true; }
    } unblock{paused};
    // Just the first lock waits; the one after Resume finds the flag set and returns at once. Both
    // flags are shared pointers, because the hook may outlive the local variables.
    auto a = Add("a", {.steps = -1, .onLock = [locking, paused] {
                           if (locking->exchange(true))
                               return;
                           while (!*paused)
                               std::this_thread::sleep_for(1ms);
                       }});
    ASSERT_TRUE(WaitUntil([&] { return locking->load(); }));
    a->Pause();
    *paused = true;
    // Checked without waiting: with no step in progress the pause takes effect directly, whereas
    // the pause of a running entry is waited for in the other tests.
    ASSERT_EQ(a->GetState(), State::Paused);
    ASSERT_TRUE(WaitUntil([&] { return journal->Count("a:Release") == 1; }));
    // The lock still succeeds after the pause, so the entry saves its state and gives the devices
    // back without having run a step.
    EXPECT_THAT(journal->Of("a"), ElementsAre("Lock", "Save", "Release"));
    EXPECT_EQ(a->GetState(), State::Paused);

    a->Resume();
    ASSERT_TRUE(WaitUntil(StateIs(a, State::Running)));
    EXPECT_THAT(journal->Of("a"), ElementsAre("Lock", "Save", "Release", "Lock", "Restore"));
    a->Cancel();
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
}

TEST_F(TaskSchedulerTest, BusyDevicesAreTriedAgainWhileTheScanDataLives)
{
    auto data = std::make_shared<SpatialScanData>();
    auto patient = Add("patient", {.steps = 1, .busyLocks = 2}, -1, data);
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    EXPECT_EQ(patient->GetState(), State::Complete);
    // Each refused lock is followed by a release, so devices that were locked before the busy one
    // are given back between attempts. The task is destroyed at the end although the test still
    // holds the entry.
    EXPECT_THAT(journal->Of("patient"),
                ElementsAre("Busy", "Release", "Busy", "Release", "Lock", "Finish", "Release", "Destroyed"));

    // Without scan data there is nothing to wait for.
    auto orphan = Add("orphan", {.steps = 1, .busyLocks = 1});
    ASSERT_TRUE(WaitUntil(StateIs(orphan, State::Failed)));
    EXPECT_THAT(orphan->GetErrorText(), HasSubstr("The scan data of this task no longer exists."));
}

TEST_F(TaskSchedulerTest, CancelledWaitingEntryFinishesAtOnceAndLeavesAtTheHead)
{
    auto a = Add("a", {.steps = -1}, 1);
    auto b = Add("b", {.steps = -1}, 0);
    ASSERT_TRUE(WaitUntil(StateIs(a, State::Running)));

    // Cancel returns the state it found, not the new one.
    EXPECT_EQ(b->Cancel(), State::Waiting);
    ASSERT_TRUE(WaitUntil([&] { return journal->Count("b:Destroyed") == 1; }));
    // The task is finished and released although it never locked anything, so a task has to accept
    // both calls without a prior lock.
    EXPECT_THAT(journal->Of("b"), ElementsAre("Finish(aborted)", "Release", "Destroyed"));
    // The task is gone, but its entry still counts: it leaves the queue once it gets to the head,
    // which happens after a is cancelled.
    EXPECT_EQ(scheduler->GetEntryCount(), 2u);
    EXPECT_EQ(a->GetState(), State::Running);

    a->Cancel();
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    EXPECT_EQ(b->GetState(), State::Cancel);
    EXPECT_TRUE(host.Warnings().empty());
}

// The number of entries was told as the scheduler's pass found it, after
// the ended ones left: an entry that ended before the next pass came (a
// task done at once, or cancelled at once) was never told, and a continuous
// project, which starts its next pass when the number falls to 0, stopped.
// Here the scheduler's pass is held back (by the list's lock) until the
// cancelled entry's thread has ended.
TEST_F(TaskSchedulerTest, AnEntryThatEndsBeforeTheNextPassIsStillToldComingAndGoing)
{
    constexpr int kEntries = 5;
    for (int i = 0; i < kEntries; ++i)
    {
        const std::string name = "e" + std::to_string(i);
        auto entry = Add(name, {.steps = -1});
        {
            // Released at the end of this block, after the task is gone, so the scheduler's pass
            // meets an entry that has already ended.
            const auto held = scheduler->LockEntriesShared();
            entry->Cancel();
            const auto end = Clock::now() + 60s;
            while (journal->Count(name + ":Destroyed") == 0 && Clock::now() < end)
                std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(journal->Count(name + ":Destroyed"), 1u) << name << " did not end";
        // Each entry has to add two numbers, one for coming and one for going: after the third
        // round, with i = 2, six are expected.
        ASSERT_TRUE(WaitUntil([&] { return host.Counts().size() == 2u * (i + 1); }, 60s))
            << name << ": " << ::testing::PrintToString(host.Counts());
    }
    std::vector<std::uint64_t> told;
    for (int i = 0; i < kEntries; ++i)
        told.insert(told.end(), {1, 0});
    // The full sequence is 1, 0 repeated five times; a skipped or merged count would change it.
    EXPECT_EQ(host.Counts(), told);
}

// A run whose scan or node leaves the project is cancelled alone, as Stop
// would; its row goes at once, though the entry stays queued behind a run
// that goes on, which may be a continuous one that never ends.
TEST_F(TaskSchedulerTest, CancellingTheEntriesOfAScanLeavesTheOthersAndDropsTheirRowsAtOnce)
{
    // Two separate objects that serve as identities: the filters compare the pointers, not the
    // contents.
    const auto theirs = std::make_shared<SpatialDataViewOptions>();
    const auto mine = std::make_shared<SpatialDataViewOptions>();
    const auto add = [&](const std::string& name, const std::shared_ptr<SpatialDataViewOptions>& options) {
        return scheduler->AddTask(std::make_unique<ProbeTask>(name, journal, Script{.steps = -1}), nullptr, options,
                                  name, TaskScheduler::Priority::Default);
    };
    auto a = add("a", theirs);
    auto b = add("b", mine);
    ASSERT_TRUE(WaitUntil(StateIs(a, State::Running)));
    // Clears what adding the two rows left behind, so the value read after CancelEntries was set
    // since then.
    scheduler->ExchangeRowsState(0);

    // The scheduler passes each entry's context to this filter, and a true result selects the
    // entry for cancelling.
    const auto ofMine = [&](const TaskContext& context) { return context.viewOptions == mine; };
    const auto cancelled = scheduler->CancelEntries(ofMine);
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0], b);
    EXPECT_EQ(scheduler->GetRowsState(), 2) << "the row would stay as long as the run ahead of it";
    ASSERT_TRUE(WaitUntil([&] { return journal->Count("b:Destroyed") == 1; }));
    EXPECT_EQ(a->GetState(), State::Running);
    // The entry is still queued behind a at this point, so it is its ended state that keeps it out
    // of the result.
    EXPECT_TRUE(scheduler->CancelEntries(ofMine).empty()) << "an entry already ended is not cancelled again";

    const auto ofTheirs = [&](const TaskContext& context) { return context.viewOptions == theirs; };
    EXPECT_EQ(scheduler->CancelEntries(ofTheirs).size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    EXPECT_THAT(journal->Of("a"), ::testing::Contains("Finish(aborted)"));
}

TEST_F(TaskSchedulerTest, TaskThatScansNothingFailsAndMarksItsDataFailed)
{
    auto data = std::make_shared<SpatialScanData>();
    // The first step returns false, so no step ever went on, and this counts as a failure rather
    // than as a very short scan.
    auto a = Add("a", {.steps = 0}, -1, data);
    ASSERT_TRUE(WaitUntil(StateIs(a, State::Failed)));
    EXPECT_THAT(a->GetErrorText(),
                HasSubstr("Nothing was scanned. Make sure a scan area has been selected in scanner properties."));
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Failed);
    // The one step was made but is filtered out here. A failed task is finished as aborted, just
    // like a cancelled one.
    EXPECT_THAT(journal->Of("a"), ElementsAre("Lock", "Finish(aborted)", "Release", "Destroyed"));

    // The message waits until the last holder lets the entry go.
    EXPECT_TRUE(host.Warnings().empty());
    // This drops the last holder, since the predicates above were temporaries. One round of GUI
    // work is then enough to show the message.
    a.reset();
    scheduler->ProcessGuiWork();
    ASSERT_EQ(host.Warnings().size(), 1u);
    EXPECT_THAT(host.Warnings()[0], HasSubstr("Nothing was scanned."));
}

// A continuous project queues its next pass when the queue empties: it must
// know by then that a run failed, or each pass fails again with a box of its
// own. The failure is told before the count without the entry, and before
// its message can be shown; runs that end otherwise are not told.
TEST_F(TaskSchedulerTest, AFailedEntryIsToldBeforeTheCountWithoutItAndBeforeItsMessage)
{
    auto failing = Add("failing", {.steps = 0});
    // Waits for the third line too, because the queue can be empty a moment before the host has
    // been told.
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0 && host.Told().size() == 3; }));
    EXPECT_THAT(host.Told(), ElementsAre("1", "failed failing", "0"));
    EXPECT_TRUE(host.Warnings().empty()) << "the message came while a holder kept the entry";
    failing.reset();
    ASSERT_TRUE(WaitUntil([&] { return host.Warnings().size() == 1; }));

    // Both have the same priority, so the one added first runs to completion and the other is
    // cancelled afterwards. Neither may add a failure line.
    auto complete = Add("complete", {.steps = 1});
    auto cancelled = Add("cancelled", {.steps = -1});
    ASSERT_TRUE(WaitUntil(StateIs(complete, State::Complete)));
    cancelled->Cancel();
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0 && host.Counts().back() == 0; }));
    // One copy, so that begin and end below belong to the same vector; two calls would return two
    // different ones.
    const auto told = host.Told();
    EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const std::string& line) { return line.starts_with("failed"); }),
              1)
        << ::testing::PrintToString(told);
}

TEST_F(TaskSchedulerTest, FailureAndFailedReleaseGiveOneMessageWithBothTexts)
{
    // The first step throws, and then the release that follows throws as well. The error of the
    // scan comes first in the message and that of the release is appended.
    auto a = Add("a", {.releaseThrows = true, .stepThrows = "boom"});
    ASSERT_TRUE(WaitUntil(StateIs(a, State::Failed)));
    a.reset();
    ASSERT_TRUE(WaitUntil([&] { return !host.Warnings().empty(); }));
    EXPECT_THAT(host.Warnings(), ElementsAre("boom\n\nThe resource release process failed:\nstuck"));
}

TEST_F(TaskSchedulerTest, OnlyOneLiveTrackingScanAtATime)
{
    auto first = Add("first", {.steps = -1, .liveTracking = true});
    ASSERT_TRUE(first);
    auto second = Add("second", {.steps = -1, .liveTracking = true});
    EXPECT_FALSE(second);
    // Checked without waiting: a refused task is finished, released and destroyed before AddTask
    // returns null.
    EXPECT_THAT(journal->Of("second"), ElementsAre("Finish(aborted)", "Release", "Destroyed"));
    EXPECT_EQ(scheduler->GetEntryCount(), 1u);
    scheduler->ProcessGuiWork();
    EXPECT_THAT(host.Warnings(), ElementsAre("A live tracking scan is already in progress. Please stop the existing "
                                             "live tracking scan before running another."));
    // The limit concerns live tracking alone; an ordinary task is accepted and waits behind the
    // running one.
    EXPECT_TRUE(Add("plain", {.steps = 1}));

    first->Cancel();
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    first.reset();
    // Accepted again, because the first live tracking scan has left the queue.
    auto third = Add("third", {.steps = 1, .liveTracking = true});
    EXPECT_TRUE(third);
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
}

TEST_F(TaskSchedulerTest, StoppedLiveTrackingScanStillGetsItsCameraPicture)
{
    // A live-tracking scan never completes: the user stops it, and the
    // picture is laid under it then.
    auto options = std::make_shared<SpatialDataViewOptions>();
    // Bypasses the fixture's Add, which passes no view options.
    const auto add = [&](const std::string& name) {
        return scheduler->AddTask(std::make_unique<ProbeTask>(name, journal, Script{.steps = -1, .liveTracking = true}),
                                  nullptr, options, name, TaskScheduler::Priority::Default);
    };
    auto tracked = add("tracked");
    ASSERT_TRUE(tracked);
    // Refused before it ever ran, the second has no picture to ask for, so
    // AddTask does not wait for the GUI thread it runs on.
    EXPECT_FALSE(add("refused"));
    ASSERT_TRUE(WaitUntil(StateIs(tracked, State::Running)));

    tracked->Cancel();
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    // One picture comes from the stopped scan and none from the refused one. The aborted finish in
    // the journal shows that the picture does not depend on a completed run.
    EXPECT_EQ(host.picturesLaid, 1);
    EXPECT_THAT(journal->Of("tracked"), ElementsAre("Lock", "Finish(aborted)", "Release", "Destroyed"));
}

TEST_F(TaskSchedulerTest, RequestsAreAnsweredOnTheGuiSide)
{
    // The value -1 means not asked yet, so the hook asks in the first step and skips the question
    // in the second.
    std::atomic<std::int32_t> answer{-1};
    host.confirm = false;
    auto a = Add("a", {.steps = 1, .onStep = [&] {
                           if (answer == -1)
                               answer = PostTaskEvent(TaskEvent::MoveBoardDown, 0);
                       }});
    // The task is blocked inside its step until the pumping here calls the host's
    // ConfirmSecondPass on the test thread.
    ASSERT_TRUE(WaitUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, 2) << "Cancel in the dialog";
    EXPECT_FALSE(a->IsInterleaveAccepted());
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    // Called from the test thread, which runs no task, so it returns the default at once instead
    // of waiting for a GUI side that is this very thread.
    EXPECT_EQ(PostTaskEvent(TaskEvent::MoveBoardDown, 0), 1) << "a thread without a task";
}

TEST_F(TaskSchedulerTest, ConfirmedSecondPassAsksToRestoreTheSetupAtTheEnd)
{
    std::atomic<std::int32_t> answer{-1};
    auto a = Add("a", {.steps = 2, .onStep = [&] {
                           if (answer == -1)
                               answer = PostTaskEvent(TaskEvent::RotateProbe, 0);
                       }});
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(a->IsInterleaveAccepted());
    // The request to restore comes from the scheduler itself: the task asked just once, for the
    // rotated probe, and the confirmed answer 0 is what leads to it.
    EXPECT_EQ(host.restoreShown, 1);
    EXPECT_EQ(a->GetState(), State::Complete);
}

TEST_F(TaskSchedulerTest, CancellingEndsAPendingRequestWithTheDefault)
{
    std::atomic<std::int32_t> answer{-1};
    auto a = AskUnanswered(TaskEvent::MoveBoardDown, answer);
    a->Cancel();
    // No GUI work is pumped here: it could reach the host, which confirms by default, and give 0
    // instead of the 1 that comes from cancelling.
    const auto end = Clock::now() + 10s;
    while (answer == -1 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(answer, 1);
}

TEST_F(TaskSchedulerTest, DestroyingTheSchedulerEndsAWaitingRequest)
{
    std::atomic<std::int32_t> answer{-1};
    // The returned entry is dropped, and the queue keeps it alive.
    AskUnanswered(TaskEvent::RestoreSetup, answer);
    const auto start = Clock::now();
    scheduler.reset();
    EXPECT_LT(Clock::now() - start, 5s);
    // Both results are read right after the reset without waiting, so the destruction has to end
    // the request and destroy the task before it returns.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(journal->Count("a:Destroyed"), 1u);
}

// Stands in for the application shell's user-choice hook: on the GUI thread
// (the test's) it answers at once; on any other thread it queues the
// question to the GUI thread and blocks until that thread has answered it.
class ShellChoiceHook
{
public:
    ShellChoiceHook()
    {
        // The callback holds a bare pointer to this object, so the destructor has to take it out
        // again.
        SetUserChoiceCallback([this](const UserChoiceRequest& request) { return Ask(request); });
    }
    ~ShellChoiceHook() { SetUserChoiceCallback({}); }

    // GUI thread: gives every question queued from other threads its last
    // choice, as a GUI thread that gets back to its dialogs would.
    void AnswerQueued()
    {
        std::lock_guard lock(m_mutex);
        // Releases every ticket handed out so far. With tickets 1 and 2 waiting, this becomes 2
        // and both go on; a later question gets ticket 3 and waits again.
        m_answered = m_queued;
        m_changed.notify_all();
    }
    std::vector<std::string> Asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    std::int32_t Ask(const UserChoiceRequest& request)
    {
        std::unique_lock lock(m_mutex);
        const bool onGui = std::this_thread::get_id() == m_gui;
        // The suffix records which thread asked, which is what the tests compare.
        m_asked.push_back(std::string(request.title) + (onGui ? "@gui" : "@worker"));
        // Throws before a ticket is taken, so this question fails without blocking on either kind
        // of thread; the lock is released as the exception leaves.
        if (request.title == "Broken")
            throw std::runtime_error("dialog failed");
        if (!onGui)
        {
            const int ticket = ++m_queued;
            // The wait gives up the mutex, without which AnswerQueued could not get in. The GUI
            // thread skips this, as it would wait for itself.
            m_changed.wait(lock, [&] { return m_answered >= ticket; });
        }
        // The index of the last choice, so two choices give 1.
        return static_cast<std::int32_t>(request.choices.size()) - 1;
    }

    // Taken when the object is built, so it has to be created on the test thread.
    const std::thread::id m_gui = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_asked;
    int m_queued = 0;
    int m_answered = 0;
};

TEST_F(TaskSchedulerTest, QuestionsOfATaskAreAskedOnTheGuiSide)
{
    ShellChoiceHook shell;
    std::atomic<std::int32_t> answer{-1};
    std::atomic<bool> passedOn{false};
    auto a = Add("a", {.steps = -1, .onStep = [&] {
                           // The second choice comes back as plain index 1 and does not stop the
                           // task by itself, so the same step goes on to the question that throws.
                           if (answer == -1)
                               answer = AskForUserChoice({"Unreachable", "Skip?", {"Skip points", "Cancel scanning"}});
                           try
                           {
                               AskForUserChoice({"Broken", "", {"OK"}});
                           }
                           catch (const std::runtime_error& e)
                           {
                               passedOn = std::string(e.what()) == "dialog failed";
                               // Rethrown so that the entry fails with this text; swallowing it
                               // would let the endless task run on.
                               throw;
                           }
                       }});
    // Kept in a variable instead of asserted here, so that a task blocked in the hook is freed
    // before the test can return.
    const bool failed = WaitUntil(StateIs(a, State::Failed));
    shell.AnswerQueued(); // frees a task that asked from its own thread
    ASSERT_TRUE(failed);
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(passedOn) << "the callback's exception reaches the asking task";
    EXPECT_THAT(shell.Asked(), ElementsAre("Unreachable@gui", "Broken@gui"));
    EXPECT_THAT(a->GetErrorText(), HasSubstr("dialog failed"));
}

TEST_F(TaskSchedulerTest, DestroyingTheSchedulerAnswersAnOpenQuestionWithCancel)
{
    ShellChoiceHook shell;
    std::promise<void> asking;
    std::atomic<bool> cancelled{false};
    // The flag lives inside the hook, which therefore has to be mutable. It stops later steps from
    // setting the promise a second time, which would throw.
    Add("a", {.steps = -1, .onStep = [&, asked = false]() mutable {
                  if (std::exchange(asked, true))
                      return;
                  asking.set_value();
                  try
                  {
                      AskForUserChoice({"Overload", "The input is overloaded.", {"OK", "Cancel"}});
                  }
                  catch (const ScanCancelledException&)
                  {
                      cancelled = true;
                      throw;
                  }
              }});
    ASSERT_EQ(asking.get_future().wait_for(30s), std::future_status::ready);

    // Nobody serves the GUI side while the scheduler is destroyed.
    auto destroyed = std::async(std::launch::async, [&] { scheduler.reset(); });
    const bool ended = destroyed.wait_for(60s) == std::future_status::ready;
    shell.AnswerQueued(); // lets a deadlocked destruction end
    // Comes before the checks, because the task writes to local variables of this test and must be
    // done with them first.
    destroyed.wait();
    EXPECT_TRUE(ended) << "the destruction waited for an answer nobody could give";
    // The open question ends with an exception in the asking task, not with a returned choice, so
    // the task is unwound and finished as aborted.
    EXPECT_TRUE(cancelled);
    EXPECT_THAT(journal->Of("a"), ElementsAre("Lock", "Finish(aborted)", "Release", "Destroyed"));
}

// This clock adds up the CPU time of the process's threads and leaves out the time they sleep, so
// a scheduler thread that spins shows up while the sleeping test thread adds almost nothing.
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST_F(TaskSchedulerTest, IdleSchedulerUsesNoMeasurableCpu)
{
    // Runs one task to its end first, so the measurement covers a scheduler that has worked and
    // not just a fresh one.
    Add("a", {.steps = 1});
    ASSERT_TRUE(WaitUntil([&] { return scheduler->GetEntryCount() == 0; }));
    // A paused entry waits too, and must not spin.
    auto paused = Add("paused", {.steps = -1});
    ASSERT_TRUE(WaitUntil(StateIs(paused, State::Running)));
    // With the hold and the pause in place the entry stays queued without work, which is where a
    // loop that does not block would burn time.
    scheduler->SetHold(true);
    ASSERT_TRUE(paused->Pause());
    ASSERT_TRUE(WaitUntil(StateIs(paused, State::Paused)));

    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(1s);
    const double used = ProcessCpuSeconds() - before;
    // A single spinning thread would use close to one CPU second here, so a limit of a tenth
    // leaves room for periodic looks at the queue.
    EXPECT_LT(used, 0.1) << "CPU seconds over one idle second";
    paused->Cancel();
}

} // namespace
} // namespace qel
