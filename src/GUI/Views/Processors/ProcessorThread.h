#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/signals2/signal.hpp>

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

// One background thread that runs a pass whenever it is woken, until it is
// stopped. A pass in progress when the stop comes completes first.
class ProcessorThread
{
public:
    // Starts the thread at once; throws std::system_error when the system
    // has no thread to give.
    ProcessorThread(std::string name, std::function<void()> pass);
    ~ProcessorThread();

    ProcessorThread(const ProcessorThread&) = delete;
    ProcessorThread& operator=(const ProcessorThread&) = delete;

    void Wake() { m_wake->Wake(); }
    const std::shared_ptr<ProcessorWake>& GetWake() const noexcept { return m_wake; }
    // Stops and joins the thread; further calls do nothing.
    void Stop();

private:
    std::shared_ptr<ProcessorWake> m_wake = std::make_shared<ProcessorWake>();
    std::function<void()> m_pass;
    std::thread m_thread;
};

// Calls `request` and blocks until `signal` next fires. A firing already
// under way may end the wait; the requested one still follows.
void AwaitNextFiring(boost::signals2::signal<void()>& signal, const std::function<void()>& request);

// The thread-naming hook, handed the name of the calling thread. It does
// nothing: the platform cuts thread names to 15 bytes, too short to tell
// the processors apart.
void SetThreadName(const std::string& name);

} // namespace qel
