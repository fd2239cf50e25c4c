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
    // Called again once the pass it started has ended.
    m_passing = false;
    while (!m_stop)
    {
        if (TakeWork())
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
        if (TakeWork())
        {
            m_lastWork = Clock::now();
            return true;
        }
        m_condition.wait(lock, [this] { return m_stop || m_work.load(); });
    }
    return false;
}

bool ProcessorWake::TakeWork()
{
    m_passing = true;
    if (m_work.exchange(false))
        return true;
    m_passing = false;
    return false;
}

bool ProcessorWake::IsIdle() const
{
    // The request before the pass: a request taken meanwhile was marked as
    // a running pass before it was cleared.
    return !m_work.load() && !m_passing.load();
}

void ProcessorWake::Stop()
{
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_condition.notify_all();
}

} // namespace qel
