#pragma once

#include <condition_variable>
#include <mutex>

namespace qel {

// The wake and stop flags of a processor thread. Slots that wake the thread
// hold this by shared pointer, not the processor: a slot that is already
// running on the scan task's thread while the processor goes away still
// finds live flags and merely wakes nobody.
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

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_work = false;
    bool m_stop = false;
};

} // namespace qel
