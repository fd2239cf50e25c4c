#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qel {

// The wake and stop flags of a processor thread. Slots that wake the thread
// hold this by shared pointer, not the processor: a slot that is already
// running on the scan task's thread while the processor goes away still
// finds live flags and merely wakes nobody.
//
// Waking a sleeping thread costs the waker a system call, and the scan task
// wakes the processors from every record it stores, under the scan's lock.
// So while requests keep coming the thread looks for them by itself every
// millisecond and a request only sets a flag; after a quiet spell it sleeps
// until it is woken.
class ProcessorWake
{
public:
    // Requests one more pass; any number of requests during a pass collapse
    // into one. Callable from any thread.
    void Wake();
    // Blocks until a pass is requested or the thread is told to stop; false
    // on stop, which wins over pending work.
    bool WaitForWork();
    void Stop();
    // No pass is requested and none runs: what the passes so far handed on
    // (their data-ready slots included) has all been handed on. Callable
    // from any thread; a request made after it answers is not seen.
    bool IsIdle() const;

private:
    using Clock = std::chrono::steady_clock;

    // Takes a pending request; marks the pass as running first, so that no
    // moment shows neither the request nor the pass.
    bool TakeWork();
    static constexpr std::chrono::milliseconds kLookEvery{1};
    static constexpr std::chrono::milliseconds kQuietSpell{100};

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_work{false};
    // Set while the thread looks for work by itself; a request needs no
    // notification then.
    std::atomic<bool> m_looking{false};
    std::atomic<bool> m_passing{false};
    bool m_stop = false;
    Clock::time_point m_lastWork{};
};

} // namespace qel
