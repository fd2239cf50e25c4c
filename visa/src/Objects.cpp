/*
 * Runs the objects behind VISA handles and the table that finds them by number. A session moves
 * data over its transport either in the caller's thread or as numbered jobs that one worker thread
 * takes in order; m_ioMutex lets both kinds of transfer through one at a time. A finished job
 * hands its Completion to the event queue, where WaitOnEvent collects it if queuing was enabled
 * beforehand. Where locks nest, the order is m_ioMutex, m_jobMutex, m_eventMutex, and new code
 * must keep to it. Shut bars new transfers, cancels the running one and joins the worker.
 */
#include "Objects.h"

#include <algorithm>
#include <cstring>

namespace qel::visa {

void CopyDescription(const std::string& text, ViChar* out)
{
    if (!out)
        return;
    // One byte is kept back for the terminator: with a buffer of 256, a 300-character text is cut
    // to 255 characters plus the zero.
    std::size_t n = std::min<std::size_t>(text.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

ViStatus GetLibraryAttribute(ViAttr attribute, void* value)
{
    switch (attribute)
    {
    case VI_ATTR_RSRC_MANF_NAME: CopyDescription("QEL Technologies", static_cast<ViChar*>(value)); return VI_SUCCESS;
    // Version 5.8 of the VISA library specification, in its own encoding:
    // major in bits 20 and up, minor in bits 8 to 19, subminor below.
    case VI_ATTR_RSRC_SPEC_VERSION: *static_cast<ViVersion*>(value) = 0x00500800; return VI_SUCCESS;
    // Version 1.2.3 would give 0x00100000 | 0x200 | 3 = 0x00100203.
    case VI_ATTR_RSRC_IMPL_VERSION:
        *static_cast<ViVersion*>(value) = (QELVISA_VERSION_MAJOR << 20) | (QELVISA_VERSION_MINOR << 8) |
                                          QELVISA_VERSION_PATCH;
        return VI_SUCCESS;
    default: return VI_ERROR_NSUP_ATTR;
    }
}

bool IsReadOnlyAttribute(ViAttr attribute)
{
    switch (attribute)
    {
    case VI_ATTR_RSRC_CLASS:
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_RSRC_IMPL_VERSION:
    case VI_ATTR_RSRC_SPEC_VERSION:
    case VI_ATTR_RSRC_MANF_NAME:
    case VI_ATTR_INTF_TYPE:
    case VI_ATTR_INTF_NUM:
    case VI_ATTR_RM_SESSION: return true;
    default: return false;
    }
}

bool FindListObject::Next(std::string& out)
{
    std::lock_guard lock(m_mutex);
    // As m_next starts at 1, a list of three yields items 1 and 2 here and then false, which
    // leaves out untouched.
    if (m_next >= m_items.size())
        return false;
    out = m_items[m_next++];
    return true;
}

SessionObject::SessionObject(ViSession rm, std::string name, ResourceInfo info, std::unique_ptr<Transport> transport)
    : Object(rm), m_name(std::move(name)), m_info(std::move(info)), m_transport(std::move(transport))
{
}

SessionObject::~SessionObject()
{
    // Destroying a std::thread that is still joinable ends the process, and the worker uses this
    // object's members, so it has to finish before they go.
    Shut();
}

// Both settings are read when a transfer begins, so a change made while a read is under way counts
// from the next one.
ReadEnd SessionObject::CurrentReadEnd() const
{
    return {m_termCharEnabled.load(), m_termChar.load()};
}

template <class Op>
ViStatus SessionObject::Synchronous(const void* buffer, ViUInt32 count, ViUInt32* returned, Op&& op)
{
    if (returned)
        *returned = 0;
    // A null buffer is accepted when count is 0, as nothing will be moved.
    if (!buffer && count)
        return VI_ERROR_INV_PARAMETER;
    std::lock_guard io(m_ioMutex);
    {
        std::lock_guard lock(m_jobMutex);
        // Tested after the wait for m_ioMutex, because Shut may have run while this call stood
        // behind another transfer.
        if (m_stopping)
            return VI_ERROR_INV_OBJECT;
        // A cancel that came too late for an earlier job may still be set and would abort this
        // transfer at once.
        m_transport->ResetCancel();
    }
    std::size_t n = 0;
    ViStatus s = op(Deadline::FromMilliseconds(m_timeout), n);
    // Set on failure too: a read that times out after 10 bytes reports 10 along with the error.
    if (returned)
        *returned = static_cast<ViUInt32>(n);
    return s;
}

ViStatus SessionObject::Read(ViBuf buffer, ViUInt32 count, ViUInt32* returned)
{
    return Synchronous(buffer, count, returned, [&](const Deadline& deadline, std::size_t& n) {
        // InKernel lets the read sit in a receive that Cancel does not wake. Terminate deals with
        // jobs alone, and Shut ends such a receive through the transport's Shutdown.
        return m_transport->Read(buffer, count, CurrentReadEnd(), deadline, Waiting::InKernel, n);
    });
}

ViStatus SessionObject::Write(ViConstBuf buffer, ViUInt32 count, ViUInt32* returned)
{
    return Synchronous(buffer, count, returned, [&](const Deadline& deadline, std::size_t& n) {
        return m_transport->Write(buffer, count, deadline, n);
    });
}

ViStatus SessionObject::Clear()
{
    std::lock_guard io(m_ioMutex);
    return m_transport->Clear();
}

ViStatus SessionObject::Flush(ViUInt16 mask)
{
    std::lock_guard io(m_ioMutex);
    return m_transport->Flush(mask);
}

// The job keeps the bare pointer, so the caller's buffer must stay valid until the job has ended.
ViStatus SessionObject::StartRead(ViBuf buffer, ViUInt32 count, ViJobId* id)
{
    auto job = std::make_shared<Job>();
    job->read = true;
    job->buffer = buffer;
    job->count = count;
    return Start(std::move(job), id);
}

ViStatus SessionObject::StartWrite(ViConstBuf buffer, ViUInt32 count, ViJobId* id)
{
    auto job = std::make_shared<Job>();
    job->read = false;
    // Only read from: the worker writes through this pointer for reads alone.
    job->buffer = const_cast<unsigned char*>(buffer);
    job->count = count;
    return Start(std::move(job), id);
}

ViStatus SessionObject::Start(std::shared_ptr<Job> job, ViJobId* id)
{
    if (!job->buffer && job->count)
        return VI_ERROR_INV_PARAMETER;
    std::lock_guard lock(m_jobMutex);
    if (m_stopping)
        return VI_ERROR_INV_OBJECT;
    // Ids count up from 1. When the counter wraps to 0 it is moved on to 1, so no job gets id 0.
    job->id = m_nextJob++;
    if (m_nextJob == 0)
        m_nextJob = 1;
    // Written while the lock is held, so the id is in place before the worker can take the job and
    // queue its event.
    if (id)
        *id = job->id;
    m_jobs.push_back(std::move(job));
    // The first job starts the thread; a session with blocking calls alone has none. The
    // m_stopping test above keeps a new one from starting after Shut.
    if (!m_worker.joinable())
        m_worker = std::thread([this] { Worker(); });
    // The worker and callers of Terminate wait on the same condition variable, so notify_one could
    // wake one of the latter and leave the job lying.
    m_jobCv.notify_all();
    return VI_SUCCESS;
}

ViStatus SessionObject::Transfer(Job& job, std::size_t& moved)
{
    auto deadline = Deadline::FromMilliseconds(m_timeout);
    // Cancellable keeps the wait in poll(), where the signal sent by Cancel can end it; a receive
    // waiting in the kernel would not notice.
    if (job.read)
        return m_transport->Read(job.buffer, job.count, CurrentReadEnd(), deadline, Waiting::Cancellable, moved);
    return m_transport->Write(job.buffer, job.count, deadline, moved);
}

void SessionObject::Worker()
{
    for (;;)
    {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_jobMutex);
            m_jobCv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // The wait ends with an empty queue only when the session is stopping, so this is the
            // way out of the thread.
            if (m_jobs.empty())
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
            // The job leaves the queue and becomes m_running under one lock, so Terminate finds it
            // in one place or the other.
            m_running = job;
        }
        // The preset outcome stands for a job cancelled before it started: aborted, with 0 bytes
        // moved.
        Completion c{VI_ERROR_ABORT, job->id, 0};
        {
            std::lock_guard io(m_ioMutex);
            // Reset before the job counts as started, so that a Terminate
            // from here on is seen by the transfer.
            m_transport->ResetCancel();
            bool run;
            {
                std::lock_guard lock(m_jobMutex);
                run = !job->cancelled;
                job->started = run;
            }
            if (run)
            {
                std::size_t moved = 0;
                c.status = Transfer(*job, moved);
                c.count = moved;
            }
        }
        // Queuing the event and ending the job are one step: whoever waits in
        // Terminate finds the event when it returns, and whoever has taken the
        // event finds the job gone.
        std::lock_guard lock(m_jobMutex);
        Complete(c);
        job->done = true;
        m_running.reset();
        m_jobCv.notify_all();
    }
}

void SessionObject::Complete(const Completion& c)
{
    std::lock_guard lock(m_eventMutex);
    // Tested when the job ends, not when it starts: a job that finishes while queuing is off
    // leaves no event.
    if (!m_completionQueued)
        return;
    m_events.push_back(c);
    m_eventCv.notify_all();
}

ViStatus SessionObject::Terminate(ViJobId id)
{
    std::unique_lock lock(m_jobMutex);
    auto queued = std::find_if(m_jobs.begin(), m_jobs.end(), [&](auto& j) { return j->id == id; });
    if (queued != m_jobs.end())
    {
        m_jobs.erase(queued);
        lock.unlock();
        Complete({VI_ERROR_ABORT, id, 0});
        return VI_SUCCESS;
    }
    if (!m_running || m_running->id != id)
        return VI_ERROR_INV_JOB_ID;
    // This copy keeps the job alive for the wait below, since the worker lets go of m_running when
    // it ends the job.
    auto job = m_running;
    job->cancelled = true;
    // A job not yet started may be waiting for m_ioMutex behind a blocking call, and a cancel now
    // would hit that call's transfer. The cancelled flag is enough, as the worker reads it before
    // starting.
    if (job->started)
        m_transport->Cancel();
    m_jobCv.wait(lock, [&] { return job->done; });
    return VI_SUCCESS;
}

namespace {

bool IsKnownEventType(ViEventType type)
{
    return type == VI_EVENT_IO_COMPLETION || type == VI_ALL_ENABLED_EVENTS;
}

// A set of mechanisms, or all of them at once.
bool IsMechanismSet(ViUInt16 mechanism)
{
    constexpr ViUInt16 every = VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR;
    // VI_QUEUE | VI_HNDLR passes; 0 and values with a bit outside the three are refused, apart
    // from VI_ALL_MECH.
    return mechanism == VI_ALL_MECH || (mechanism != 0 && (mechanism & ~every) == 0);
}

} // namespace

ViStatus SessionObject::EnableEvent(ViEventType type, ViUInt16 mechanism)
{
    if (!IsKnownEventType(type))
        return VI_ERROR_INV_EVENT;
    if (mechanism != VI_QUEUE)
        return VI_ERROR_INV_MECH;
    std::lock_guard lock(m_eventMutex);
    if (m_completionQueued)
        return VI_SUCCESS_EVENT_EN;
    m_completionQueued = true;
    return VI_SUCCESS;
}

ViStatus SessionObject::DisableEvent(ViEventType type, ViUInt16 mechanism)
{
    if (!IsKnownEventType(type))
        return VI_ERROR_INV_EVENT;
    if (!IsMechanismSet(mechanism))
        return VI_ERROR_INV_MECH;
    std::lock_guard lock(m_eventMutex);
    // Handlers are never enabled here, so only the queue can be switched off.
    if (!(mechanism & VI_QUEUE) || !m_completionQueued)
        return VI_SUCCESS_EVENT_DIS;
    m_completionQueued = false;
    return VI_SUCCESS;
}

ViStatus SessionObject::DiscardEvents(ViEventType type, ViUInt16 mechanism)
{
    if (!IsKnownEventType(type))
        return VI_ERROR_INV_EVENT;
    if (!IsMechanismSet(mechanism))
        return VI_ERROR_INV_MECH;
    std::lock_guard lock(m_eventMutex);
    if (!(mechanism & VI_QUEUE) || m_events.empty())
        return VI_SUCCESS_QUEUE_EMPTY;
    m_events.clear();
    return VI_SUCCESS;
}

ViStatus SessionObject::WaitOnEvent(ViEventType type, ViUInt32 timeout, Completion& out)
{
    if (!IsKnownEventType(type))
        return VI_ERROR_INV_EVENT;
    std::unique_lock lock(m_eventMutex);
    if (!m_completionQueued)
        return VI_ERROR_NENABLED;
    // The predicate guards against spurious wake-ups. With a timeout of 0 it is tested and the
    // call returns at once, which lets a caller poll the queue.
    auto ready = [this] { return !m_events.empty(); };
    if (timeout == VI_TMO_INFINITE)
        m_eventCv.wait(lock, ready);
    else if (!m_eventCv.wait_for(lock, std::chrono::milliseconds(timeout), ready))
        return VI_ERROR_TMO;
    out = m_events.front();
    m_events.pop_front();
    return VI_SUCCESS;
}

ViStatus SessionObject::SetAttribute(ViAttr attribute, ViAttrState value)
{
    if (IsReadOnlyAttribute(attribute))
        return VI_ERROR_ATTR_READONLY;
    switch (attribute)
    {
    case VI_ATTR_TMO_VALUE:
        // Checked before the cast, which would otherwise cut 0x100000001 down to a time-out of 1
        // ms.
        if (value > 0xFFFFFFFFull)
            return VI_ERROR_NSUP_ATTR_STATE;
        m_timeout = static_cast<ViUInt32>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
        if (value > 1)
            return VI_ERROR_NSUP_ATTR_STATE;
        m_termCharEnabled = value == 1;
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
        if (value > 0xFF)
            return VI_ERROR_NSUP_ATTR_STATE;
        m_termChar = static_cast<unsigned char>(value);
        return VI_SUCCESS;
    default: return VI_ERROR_NSUP_ATTR;
    }
}

// Each case writes through value in its own type, so the caller's variable must fit the attribute;
// the text attributes need VI_FIND_BUFLEN characters.
ViStatus SessionObject::GetAttribute(ViAttr attribute, void* value) const
{
    if (!value)
        return VI_ERROR_INV_PARAMETER;
    switch (attribute)
    {
    case VI_ATTR_TMO_VALUE: *static_cast<ViUInt32*>(value) = m_timeout; return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN: *static_cast<ViBoolean*>(value) = m_termCharEnabled ? VI_TRUE : VI_FALSE; return VI_SUCCESS;
    case VI_ATTR_TERMCHAR: *static_cast<ViUInt8*>(value) = m_termChar; return VI_SUCCESS;
    case VI_ATTR_RM_SESSION: *static_cast<ViSession*>(value) = ResourceManager(); return VI_SUCCESS;
    case VI_ATTR_RSRC_NAME: CopyDescription(m_name, static_cast<ViChar*>(value)); return VI_SUCCESS;
    case VI_ATTR_RSRC_CLASS: CopyDescription(m_info.resourceClass, static_cast<ViChar*>(value)); return VI_SUCCESS;
    case VI_ATTR_INTF_TYPE: *static_cast<ViUInt16*>(value) = m_info.interfaceType; return VI_SUCCESS;
    case VI_ATTR_INTF_NUM: *static_cast<ViUInt16*>(value) = m_info.interfaceNumber; return VI_SUCCESS;
    default: return GetLibraryAttribute(attribute, value);
    }
}

void SessionObject::Shut()
{
    std::unique_lock lock(m_jobMutex);
    m_stopping = true;
    // Jobs still queued vanish without a completion event; the running one still passes through
    // Complete.
    m_jobs.clear();
    if (m_running)
        m_running->cancelled = true;
    // Ends whatever transfer is under way, a blocking viRead on another
    // thread included: the session is gone.
    m_transport->Shutdown();
    m_jobCv.notify_all();
    // The worker needs m_jobMutex to end its job, so joining with the lock held would deadlock.
    lock.unlock();
    // A thread cannot join itself, and there is nothing to join if no job was ever started or an
    // earlier call did it.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
}

Registry& Registry::Instance()
{
    static Registry registry;
    return registry;
}

ViObject Registry::Add(std::shared_ptr<Object> object)
{
    std::lock_guard lock(m_mutex);
    // Handles only grow, so appending keeps the table sorted for the binary searches below.
    ViObject handle = m_next++;
    m_objects.emplace_back(handle, std::move(object));
    return handle;
}

// The caller shares ownership, so an object it is using outlives a Remove on another thread.
std::shared_ptr<Object> Registry::Find(ViObject handle) const
{
    std::lock_guard lock(m_mutex);
    auto it = std::lower_bound(m_objects.begin(), m_objects.end(), handle,
                               [](const auto& e, ViObject h) { return e.first < h; });
    if (it == m_objects.end() || it->first != handle)
        return nullptr;
    return it->second;
}

std::vector<std::shared_ptr<Object>> Registry::Remove(ViObject handle)
{
    // The objects go back to the caller instead of dying here: a session's destructor joins its
    // worker, which should not happen with the table locked.
    std::vector<std::shared_ptr<Object>> removed;
    std::lock_guard lock(m_mutex);
    auto it = std::lower_bound(m_objects.begin(), m_objects.end(), handle,
                               [](const auto& e, ViObject h) { return e.first < h; });
    if (it == m_objects.end() || it->first != handle)
        return removed;
    bool isManager = dynamic_cast<ResourceManagerObject*>(it->second.get()) != nullptr;
    removed.push_back(std::move(it->second));
    m_objects.erase(it);
    if (isManager)
    {
        // Objects belong to the manager whose handle they were created with. The manager comes
        // first in the result, then its objects in handle order.
        std::erase_if(m_objects, [&](auto& e) {
            if (e.second->ResourceManager() != handle)
                return false;
            removed.push_back(std::move(e.second));
            return true;
        });
    }
    return removed;
}

} // namespace qel::visa
