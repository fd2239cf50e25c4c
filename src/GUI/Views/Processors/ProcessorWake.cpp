#include "GUI/Views/Processors/ProcessorWake.h"

namespace qel {

void ProcessorWake::Wake()
{
    // Both flags are sequentially consistent: either the thread sees the
    // work before it stops looking, or this call sees that it has stopped
    // and notifies it.
    m_work = true;
    if (m_looking)
        return;
    std::lock_guard lock(m_mutex);
    m_condition.notify_all();
}

bool ProcessorWake::WaitForWork()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop)
    {
        if (m_work.exchange(false))
        {
            m_lastWork = Clock::now();
            return true;
        }
        if (Clock::now() < m_lastWork + kQuietSpell)
        {
            m_looking = true;
            m_condition.wait_for(lock, kLookEvery);
            continue;
        }
        m_looking = false;
        if (m_work.exchange(false))
        {
            m_lastWork = Clock::now();
            return true;
        }
        m_condition.wait(lock, [this] { return m_stop || m_work.load(); });
    }
    return false;
}

void ProcessorWake::Stop()
{
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_condition.notify_all();
}

} // namespace qel
