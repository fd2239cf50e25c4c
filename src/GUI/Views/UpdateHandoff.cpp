#include "GUI/Views/UpdateHandoff.h"

#include <utility>

#include <wx/event.h>

namespace qel {

UpdateHandoff::UpdateHandoff(wxEvtHandler* owner, int eventId, int timerId, std::function<void()> update)
    : m_owner(owner), m_eventId(eventId), m_timerId(timerId), m_update(std::move(update)), m_timer(owner, timerId)
{
    m_owner->Bind(wxEVT_THREAD, &UpdateHandoff::OnThreadEvent, this, m_eventId);
    m_owner->Bind(wxEVT_TIMER, &UpdateHandoff::OnTimer, this, m_timerId);
}

UpdateHandoff::~UpdateHandoff()
{
    m_timer.Stop();
    m_owner->Unbind(wxEVT_THREAD, &UpdateHandoff::OnThreadEvent, this, m_eventId);
    m_owner->Unbind(wxEVT_TIMER, &UpdateHandoff::OnTimer, this, m_timerId);
}

void UpdateHandoff::Notify()
{
    // Worker thread: only the flag and the toolkit's event queue.
    std::uint8_t idle = 0;
    if (!m_pending.compare_exchange_strong(idle, 1))
        return;
    m_queuedEvents.fetch_add(1);
    wxQueueEvent(m_owner, new wxThreadEvent(wxEVT_THREAD, m_eventId));
}

void UpdateHandoff::Schedule()
{
    if (!m_timer.IsRunning())
        m_timer.StartOnce(1);
}

void UpdateHandoff::BeginUpdate()
{
    ++m_updates;
    m_pending.exchange(0);
}

void UpdateHandoff::Stop()
{
    m_timer.Stop();
}

void UpdateHandoff::OnThreadEvent(wxThreadEvent&)
{
    Schedule();
}

void UpdateHandoff::OnTimer(wxTimerEvent&)
{
    m_update();
}

} // namespace qel
