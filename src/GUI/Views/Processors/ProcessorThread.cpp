#include "GUI/Views/Processors/ProcessorThread.h"

#include <condition_variable>
#include <mutex>

namespace qel {

ProcessorThread::ProcessorThread(std::string name, std::function<void()> pass) : m_pass(std::move(pass))
{
    m_thread = std::thread([this, name = std::move(name)] {
        SetThreadName(name);
        while (m_wake->WaitForWork())
            m_pass();
    });
}

ProcessorThread::~ProcessorThread()
{
    Stop();
}

void ProcessorThread::Stop()
{
    m_wake->Stop();
    if (m_thread.joinable())
        m_thread.join();
}

void AwaitNextFiring(boost::signals2::signal<void()>& signal, const std::function<void()>& request)
{
    struct Waiter
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
    };
    // Shared with the slot: a firing that began before the disconnect may
    // still reach it after this call has returned.
    auto waiter = std::make_shared<Waiter>();
    boost::signals2::scoped_connection connection = signal.connect([waiter] {
        std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->condition.notify_one();
    });
    request();
    std::unique_lock lock(waiter->mutex);
    waiter->condition.wait(lock, [&] { return waiter->done; });
}

void SetThreadName(const std::string&) {}

} // namespace qel
