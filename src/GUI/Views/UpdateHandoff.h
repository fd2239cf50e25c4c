#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <wx/timer.h>

class wxEvtHandler;
class wxThreadEvent;

namespace qel {

// Carries "a new result is ready" from a worker thread to the GUI thread
// of the window that draws it. The worker touches only an atomic flag and
// the toolkit's event queue: the first result queues one event, the event
// starts a one-shot 1 ms timer, and the timer runs the update, so results
// that finish while an update is pending fold into it. The update clears
// the flag as it begins, so a result finished during it queues the next.
// The event and the timer reach `owner` under the ids it gives; the owner
// calls Stop and drops the worker's connection, joining the worker, before
// this goes.
class UpdateHandoff
{
public:
    UpdateHandoff(wxEvtHandler* owner, int eventId, int timerId, std::function<void()> update);
    ~UpdateHandoff();
    UpdateHandoff(const UpdateHandoff&) = delete;
    UpdateHandoff& operator=(const UpdateHandoff&) = delete;

    // Worker thread: a new result waits to be drawn.
    void Notify();
    // GUI thread: runs the update within 1 ms unless its timer runs already.
    void Schedule();
    // GUI thread, as the update begins: counts it and lets the next result
    // queue an event again.
    void BeginUpdate();
    // GUI thread: no timed update from now on.
    void Stop();

    // A result waits for its update (queued event or running timer).
    bool IsPending() const { return m_pending.load() != 0 || m_timer.IsRunning(); }
    // Events queued by the worker, and updates begun.
    std::uint64_t GetQueuedEventCount() const { return m_queuedEvents.load(); }
    std::uint64_t GetUpdateCount() const { return m_updates; }

private:
    void OnThreadEvent(wxThreadEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxEvtHandler* m_owner;
    int m_eventId;
    int m_timerId;
    std::function<void()> m_update;
    wxTimer m_timer;
    std::atomic<std::uint8_t> m_pending{0};
    std::atomic<std::uint64_t> m_queuedEvents{0};
    std::uint64_t m_updates = 0;
};

} // namespace qel
