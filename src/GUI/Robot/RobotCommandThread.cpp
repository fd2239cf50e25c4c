/*
 * Tasks pass from Post through a queue guarded by the mutex to Run, which executes them with the
 * lock released, so Post does not wait for a running task.
 */
#include "GUI/Robot/RobotCommandThread.h"

#include <utility>

#include "qel/Diagnostics.h"

namespace qel {

// Run may start at once: m_thread is declared last, so the mutex, queue and flag already exist.
RobotCommandThread::RobotCommandThread() : m_thread([this] { Run(); })
{
}

RobotCommandThread::~RobotCommandThread()
{
    Finish();
}

void RobotCommandThread::Post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_posted.notify_one();
}

void RobotCommandThread::Finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_posted.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void RobotCommandThread::Run()
{
    SetThreadName("RVL2: Robot Panel Commands");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_posted.wait(lock, [this] { return m_finishing || !m_tasks.empty(); });
        // An empty queue here means finishing; tasks still queued at Finish run first.
        if (m_tasks.empty())
            return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        // Whatever the task holds goes with it, before the next one runs.
        task = nullptr;
        lock.lock();
    }
}

} // namespace qel
