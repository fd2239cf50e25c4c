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

struct NextFiring::Waiter
{
    mutable std::mutex mutex;
    mutable std::condition_variable condition;
    bool done = false;
};

NextFiring::NextFiring(boost::signals2::signal<void()>& signal, const std::function<void()>& request)
    : m_waiter(std::make_shared<Waiter>())
{
    m_connection = signal.connect([waiter = m_waiter] {
        std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->condition.notify_one();
    });
    request();
}

bool NextFiring::HasEnded() const
{
    if (!m_waiter)
        return true;
    {
        std::lock_guard lock(m_waiter->mutex);
        if (m_waiter->done)
            return true;
    }
    return !m_connection.connected();
}

void NextFiring::Wait() const
{
    std::unique_lock lock(m_waiter->mutex);
    m_waiter->condition.wait(lock, [&] { return m_waiter->done; });
}

void SetThreadName(const std::string&) {}

} // namespace qel
