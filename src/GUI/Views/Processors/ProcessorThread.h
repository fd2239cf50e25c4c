#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/signals2/signal.hpp>

#include "GUI/Views/Processors/ProcessorWake.h"

namespace qel {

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

// The next firing of a signal after a request, which the caller may watch
// without blocking (the GUI thread, handling events meanwhile) or wait for.
// A firing already under way may end it; the requested one still follows.
class NextFiring
{
public:
    // Listens first, then calls `request`, so that the firing the request
    // sets off is never missed.
    NextFiring(boost::signals2::signal<void()>& signal, const std::function<void()>& request);
    NextFiring(NextFiring&&) noexcept = default;
    NextFiring& operator=(NextFiring&&) noexcept = default;

    // Whether the signal has fired since, or is gone, so that nothing is
    // left to wait for.
    bool HasEnded() const;
    // Blocks until the signal fires; only while its owner cannot go.
    void Wait() const;

private:
    struct Waiter;
    // Shared with the slot: a firing that began before the disconnect may
    // still reach it after this has gone.
    std::shared_ptr<Waiter> m_waiter;
    boost::signals2::scoped_connection m_connection;
};

// The thread-naming hook, handed the name of the calling thread. It does
// nothing: the platform cuts thread names to 15 bytes, too short to tell
// the processors apart.
void SetThreadName(const std::string& name);

} // namespace qel
