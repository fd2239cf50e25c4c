#include "GUI/Views/Processors/ProcessorWake.h"

namespace qel {

void ProcessorWake::Wake()
{
    std::lock_guard lock(m_mutex);
    m_work = true;
    m_condition.notify_all();
}

bool ProcessorWake::WaitForWork()
{
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return m_stop || m_work; });
    if (m_stop)
        return false;
    m_work = false;
    return true;
}

void ProcessorWake::Stop()
{
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_condition.notify_all();
}

} // namespace qel
