#pragma once

#include "ResourceName.h"
#include "Transport.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel::visa {

// Copies text into a caller's VI_FIND_BUFLEN buffer, cut to fit; a null
// buffer takes nothing.
void CopyDescription(const std::string& text, ViChar* out);

// The attributes that describe the library itself, which the resource
// manager and every session answer alike; VI_ERROR_NSUP_ATTR for others.
ViStatus GetLibraryAttribute(ViAttr attribute, void* value);
// Whether the attribute is one that only the library sets.
bool IsReadOnlyAttribute(ViAttr attribute);

// Everything a VISA handle can name. Handles are never reused within a
// process, so a closed handle stays invalid.
class Object
{
public:
    explicit Object(ViSession rm) : m_rm(rm) {}
    virtual ~Object() = default;
    ViSession ResourceManager() const { return m_rm; }

private:
    const ViSession m_rm;
};

class ResourceManagerObject final : public Object
{
public:
    using Object::Object;
};

class FindListObject final : public Object
{
public:
    FindListObject(ViSession rm, std::vector<std::string> items) : Object(rm), m_items(std::move(items)) {}
    // The next resource, or false when the list is exhausted.
    bool Next(std::string& out);

private:
    std::mutex m_mutex;
    std::vector<std::string> m_items;
    std::size_t m_next = 1; // the search itself hands out the first
};

// The outcome of an asynchronous transfer, as its completion event tells it.
struct Completion
{
    ViStatus status = VI_SUCCESS;
    ViJobId job = 0;
    std::uint64_t count = 0;
};

class EventObject final : public Object
{
public:
    EventObject(ViSession rm, ViEventType type, Completion c) : Object(rm), type(type), completion(c) {}
    const ViEventType type;
    const Completion completion;
};

// An open instrument session: its transport, attributes, asynchronous jobs
// and queued completion events.
class SessionObject final : public Object
{
public:
    SessionObject(ViSession rm, std::string name, ResourceInfo info, std::unique_ptr<Transport> transport);
    ~SessionObject() override;

    const std::string& Name() const { return m_name; }

    ViStatus Read(ViBuf buffer, ViUInt32 count, ViUInt32* returned);
    ViStatus Write(ViConstBuf buffer, ViUInt32 count, ViUInt32* returned);
    ViStatus Clear();
    ViStatus Flush(ViUInt16 mask);

    ViStatus StartRead(ViBuf buffer, ViUInt32 count, ViJobId* job);
    ViStatus StartWrite(ViConstBuf buffer, ViUInt32 count, ViJobId* job);
    // Ends a job: a queued one never starts, a running one is cancelled and
    // has stopped touching its buffer when this returns. Either way its
    // completion event (status VI_ERROR_ABORT) is queued.
    ViStatus Terminate(ViJobId job);

    ViStatus EnableEvent(ViEventType type, ViUInt16 mechanism);
    // Stops queuing completion events; those already queued stay.
    ViStatus DisableEvent(ViEventType type, ViUInt16 mechanism);
    ViStatus DiscardEvents(ViEventType type, ViUInt16 mechanism);
    ViStatus WaitOnEvent(ViEventType type, ViUInt32 timeout, Completion& out);

    ViStatus SetAttribute(ViAttr attribute, ViAttrState value);
    ViStatus GetAttribute(ViAttr attribute, void* value) const;

    // Cancels all jobs and stops the worker; the session is unusable after.
    void Shut();

private:
    struct Job
    {
        ViJobId id = 0;
        bool read = true;
        unsigned char* buffer = nullptr;
        std::size_t count = 0;
        bool cancelled = false;
        bool started = false;
        bool done = false;
    };

    template <class Op>
    ViStatus Synchronous(const void* buffer, ViUInt32 count, ViUInt32* returned, Op&& op);
    ViStatus Start(std::shared_ptr<Job> job, ViJobId* id);
    ViStatus Transfer(Job& job, std::size_t& moved);
    void Worker();
    void Complete(const Completion& c);
    ReadEnd CurrentReadEnd() const;

    const std::string m_name;
    const ResourceInfo m_info;
    const std::unique_ptr<Transport> m_transport;
    std::atomic<ViUInt32> m_timeout{2000};
    std::atomic<bool> m_termCharEnabled{false};
    std::atomic<unsigned char> m_termChar{'\n'};

    std::mutex m_ioMutex; // one transfer at a time

    std::mutex m_jobMutex;
    std::condition_variable m_jobCv;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::shared_ptr<Job> m_running;
    ViJobId m_nextJob = 1;
    bool m_stopping = false;
    std::thread m_worker;

    // Taken inside m_jobMutex when both are held, never the other way round.
    mutable std::mutex m_eventMutex;
    std::condition_variable m_eventCv;
    bool m_completionQueued = false;
    std::deque<Completion> m_events;
};

// The process-wide table of handles.
class Registry
{
public:
    static Registry& Instance();

    ViObject Add(std::shared_ptr<Object> object);
    std::shared_ptr<Object> Find(ViObject handle) const;
    template <class T>
    std::shared_ptr<T> FindAs(ViObject handle) const
    {
        return std::dynamic_pointer_cast<T>(Find(handle));
    }
    // Removes the handle; a resource manager takes what it owns with it.
    std::vector<std::shared_ptr<Object>> Remove(ViObject handle);

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<ViObject, std::shared_ptr<Object>>> m_objects; // sorted by handle
    ViObject m_next = 0x1001;
};

} // namespace qel::visa
