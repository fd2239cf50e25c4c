// The exported VISA entry points: argument checks and handle look-up, then
// the session objects do the work.
#include "Objects.h"
#include "ResourceName.h"
#include "TcpTransport.h"
#include "UsbTransport.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

using namespace qel::visa;

namespace {

// The VISA open time-out bounds waiting for locks, which this library does
// not have; connecting gets at least this long.
constexpr ViUInt32 MinConnectMs = 2000;

// Returns string literals, which need no freeing, or null for an unknown code so that viStatusDesc
// can build a text of its own.
const char* StatusText(ViStatus status)
{
    switch (status)
    {
    case VI_SUCCESS: return "Operation completed successfully.";
    case VI_SUCCESS_EVENT_EN: return "Specified event is already enabled for at least one of the specified mechanisms.";
    case VI_SUCCESS_EVENT_DIS: return "Specified event is already disabled for at least one of the specified mechanisms.";
    case VI_SUCCESS_TERM_CHAR: return "The specified termination character was read.";
    case VI_SUCCESS_MAX_CNT: return "The number of bytes read is equal to the input count.";
    case VI_SUCCESS_QUEUE_EMPTY: return "Operation completed successfully, but the queue was already empty.";
    case VI_WARN_UNKNOWN_STATUS: return "The status code passed to the operation could not be interpreted.";
    case VI_ERROR_SYSTEM_ERROR: return "Unknown system error.";
    case VI_ERROR_INV_OBJECT: return "The given session or object reference is invalid.";
    case VI_ERROR_INV_EXPR: return "Invalid expression specified for search.";
    case VI_ERROR_RSRC_NFOUND: return "Insufficient location information or the requested device or resource is not present in the system.";
    case VI_ERROR_INV_RSRC_NAME: return "Invalid resource reference specified. Parsing error.";
    case VI_ERROR_TMO: return "Timeout expired before operation completed.";
    case VI_ERROR_NSUP_ATTR: return "The specified attribute is not defined or supported by the referenced session, event, or find list.";
    case VI_ERROR_NSUP_ATTR_STATE: return "The specified state of the attribute is not valid, or is not supported as defined by the session, event, or find list.";
    case VI_ERROR_ATTR_READONLY: return "The specified attribute is read-only.";
    case VI_ERROR_INV_EVENT: return "Specified event type is not supported by the resource.";
    case VI_ERROR_INV_MECH: return "Invalid mechanism specified.";
    case VI_ERROR_NENABLED: return "The session must be enabled for events of the specified type in order to receive them.";
    case VI_ERROR_ABORT: return "User abort occurred during transfer.";
    case VI_ERROR_ALLOC: return "Insufficient system resources to perform necessary memory allocation.";
    case VI_ERROR_IO: return "Could not perform operation because of I/O error.";
    case VI_ERROR_INV_JOB_ID: return "Specified job identifier is invalid.";
    case VI_ERROR_NSUP_OPER: return "The given session or object reference does not support this operation.";
    case VI_ERROR_INV_PARAMETER: return "The value of some parameter is invalid.";
    case VI_ERROR_CONN_LOST: return "The connection for the given session has been lost.";
    default: return nullptr;
    }
}

// USB devices come first, then the manual addresses that are not in the list yet. The comparison
// is by exact text, so two spellings of one address both stay. A manual address listed twice is
// added once, because the search also covers those added before it.
std::vector<std::string> FindCandidates()
{
    std::vector<std::string> all;
    for (const UsbDevice& d : ListUsbDevices())
        all.push_back(d.ResourceName());
    for (std::string& a : ReadManualAddresses())
        if (std::find(all.begin(), all.end(), a) == all.end())
            all.push_back(std::move(a));
    return all;
}

// Each entry point that does work runs its body through here, directly or by way of OnSession.
// Running out of memory becomes VI_ERROR_ALLOC and other exceptions become VI_ERROR_SYSTEM_ERROR.
// The status macros carry a ViStatus cast, which lets a lambda with several returns deduce one
// type; a bare integer of another type among them would not compile.
template <class F>
ViStatus Guarded(F&& f) noexcept
{
    // Nothing may unwind into a C caller.
    try
    {
        return f();
    }
    catch (const std::bad_alloc&)
    {
        return VI_ERROR_ALLOC;
    }
    catch (...)
    {
        return VI_ERROR_SYSTEM_ERROR;
    }
}

// Runs the operation on the session the handle names.
template <class F>
ViStatus OnSession(ViObject vi, F&& f) noexcept
{
    return Guarded([&] {
        // The local s holds on to the session while f runs, so the object is not left to the
        // registry alone during the operation.
        auto s = Registry::Instance().FindAs<SessionObject>(vi);
        return s ? f(*s) : VI_ERROR_INV_OBJECT;
    });
}

// Checks the manager and parses the name for the two parse entry points.
ViStatus ParseOnManager(ViSession rm, ViConstRsrc name, ResourceInfo& info)
{
    auto o = Registry::Instance().Find(rm);
    if (!o)
        return VI_ERROR_INV_OBJECT;
    // An unknown handle and a handle of the wrong kind get different answers here, whereas
    // viFindRsrc and viOpen give VI_ERROR_INV_OBJECT for both.
    if (!dynamic_cast<ResourceManagerObject*>(o.get()))
        return VI_ERROR_NSUP_OPER;
    // A null name is treated like one that does not parse and ends as VI_ERROR_INV_RSRC_NAME;
    // viOpen answers VI_ERROR_INV_PARAMETER instead.
    auto resource = name ? ParseResourceName(name) : std::nullopt;
    if (!resource)
        return VI_ERROR_INV_RSRC_NAME;
    info = Describe(*resource);
    return VI_SUCCESS;
}

} // namespace

extern "C" {

ViStatus viOpenDefaultRM(ViSession* rm)
{
    return Guarded([&] {
        if (!rm)
            return VI_ERROR_INV_PARAMETER;
        // Every call gives a new manager session; it owns what is opened
        // through it and closes all of that with itself.
        auto manager = std::make_shared<ResourceManagerObject>(VI_NULL);
        *rm = Registry::Instance().Add(std::move(manager));
        return VI_SUCCESS;
    });
}

// Outputs are reset before any check, so a failed search leaves a null list and a zero count. The
// handle is checked before the expression, which decides the error when both are bad.
ViStatus viFindRsrc(ViSession rm, ViConstString expr, ViFindList* list, ViUInt32* count, ViChar desc[VI_FIND_BUFLEN])
{
    return Guarded([&] {
        if (list)
            *list = VI_NULL;
        if (count)
            *count = 0;
        if (!Registry::Instance().FindAs<ResourceManagerObject>(rm))
            return VI_ERROR_INV_OBJECT;
        if (!expr)
            return VI_ERROR_INV_EXPR;
        auto pattern = FindPattern::Compile(expr);
        if (!pattern)
            return VI_ERROR_INV_EXPR;
        std::vector<std::string> found;
        for (std::string& c : FindCandidates())
            if (pattern->Matches(c))
                found.push_back(std::move(c));
        if (found.empty())
            return VI_ERROR_RSRC_NFOUND;
        // The description and the count have to be taken before found is moved into the list
        // object below, which leaves the vector with unspecified contents.
        CopyDescription(found.front(), desc);
        if (count)
            *count = static_cast<ViUInt32>(found.size());
        // With no place for the handle, the list is removed again at once; otherwise nobody could
        // close it before the manager goes.
        ViFindList handle = Registry::Instance().Add(std::make_shared<FindListObject>(rm, std::move(found)));
        if (list)
            *list = handle;
        else
            Registry::Instance().Remove(handle);
        return VI_SUCCESS;
    });
}

// The list object keeps the position, so each call moves it on by one. At the end the answer is
// VI_ERROR_RSRC_NFOUND and desc is not touched.
ViStatus viFindNext(ViFindList list, ViChar desc[VI_FIND_BUFLEN])
{
    return Guarded([&] {
        auto l = Registry::Instance().FindAs<FindListObject>(list);
        if (!l)
            return VI_ERROR_INV_OBJECT;
        std::string next;
        if (!l->Next(next))
            return VI_ERROR_RSRC_NFOUND;
        CopyDescription(next, desc);
        return VI_SUCCESS;
    });
}

// Shares the extended form's work and passes null for the three texts. They go on to
// CopyDescription, which therefore has to accept a null destination.
ViStatus viParseRsrc(ViSession rm, ViConstRsrc name, ViUInt16* interfaceType, ViUInt16* interfaceNumber)
{
    return viParseRsrcEx(rm, name, interfaceType, interfaceNumber, VI_NULL, VI_NULL, VI_NULL);
}

ViStatus viParseRsrcEx(ViSession rm, ViConstRsrc name, ViUInt16* interfaceType, ViUInt16* interfaceNumber,
                       ViChar resourceClass[VI_FIND_BUFLEN], ViChar expandedName[VI_FIND_BUFLEN],
                       ViChar alias[VI_FIND_BUFLEN])
{
    return Guarded([&] {
        ResourceInfo info;
        // The early return leaves all outputs as they were, so callers should not read them after
        // a failure.
        if (ViStatus s = ParseOnManager(rm, name, info); s != VI_SUCCESS)
            return s;
        if (interfaceType)
            *interfaceType = info.interfaceType;
        if (interfaceNumber)
            *interfaceNumber = info.interfaceNumber;
        CopyDescription(info.resourceClass, resourceClass);
        CopyDescription(info.expandedName, expandedName);
        // This library knows no aliases.
        CopyDescription("", alias);
        return VI_SUCCESS;
    });
}

// Turns a name into a connected transport and wraps it in a session that belongs to the manager.
// The access mode is ignored. The handle is stored last, so *vi stays VI_NULL on each failure
// after the first line.
ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode /*mode*/, ViUInt32 timeout, ViSession* vi)
{
    return Guarded([&] {
        if (vi)
            *vi = VI_NULL;
        if (!Registry::Instance().FindAs<ResourceManagerObject>(rm))
            return VI_ERROR_INV_OBJECT;
        // Checked after the manager, so a bad manager handle wins over a missing name.
        if (!name || !vi)
            return VI_ERROR_INV_PARAMETER;
        auto resource = ParseResourceName(name);
        if (!resource)
            return VI_ERROR_INV_RSRC_NAME;
        std::unique_ptr<Transport> transport;
        ViStatus s;
        if (auto* tcp = std::get_if<TcpSocketResource>(&*resource))
        {
            // A time-out of 0 or 500 becomes 2000, 5000 stays 5000, and VI_TMO_INFINITE is passed
            // on as it is. The USB branch takes no time-out.
            ViUInt32 ms = timeout == VI_TMO_INFINITE ? timeout : std::max(timeout, MinConnectMs);
            s = TcpTransport::Connect(tcp->host, tcp->port, Deadline::FromMilliseconds(ms), transport);
        }
        else
        {
            // Assumes that a name which is not TCP is USB. Were a third kind added to the variant
            // without a branch here, std::get would throw and the caller would see
            // VI_ERROR_SYSTEM_ERROR.
            auto& usb = std::get<UsbInstrResource>(*resource);
            s = UsbTransport::Open(usb.vendor, usb.product, usb.serial, usb.interfaceNumber, transport);
        }
        // Transport errors reach the caller unchanged, before any session exists.
        if (s != VI_SUCCESS)
            return s;
        *vi = Registry::Instance().Add(
            std::make_shared<SessionObject>(rm, name, Describe(*resource), std::move(transport)));
        return VI_SUCCESS;
    });
}

// Works for each kind of handle. Remove hands back what it took out, which can be several objects
// when a manager is closed, and an empty result means that the handle was unknown.
ViStatus viClose(ViObject object)
{
    return Guarded([&] {
        auto removed = Registry::Instance().Remove(object);
        if (removed.empty())
            return VI_ERROR_INV_OBJECT;
        // Sessions are shut after their handles have left the registry, so no new call can look
        // one up while it is going down. Other objects just end with the removed collection.
        for (auto& o : removed)
            if (auto* s = dynamic_cast<SessionObject*>(o.get()))
                s->Shut();
        return VI_SUCCESS;
    });
}

// The kind of object decides: a session handles the request itself, a manager tells read-only
// attributes from unknown ones, and find lists and events answer VI_ERROR_NSUP_ATTR.
ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value)
{
    return Guarded([&] {
        auto o = Registry::Instance().Find(object);
        if (!o)
            return VI_ERROR_INV_OBJECT;
        if (auto* s = dynamic_cast<SessionObject*>(o.get()))
            return s->SetAttribute(attribute, value);
        if (dynamic_cast<ResourceManagerObject*>(o.get()) && IsReadOnlyAttribute(attribute))
            return VI_ERROR_ATTR_READONLY;
        return VI_ERROR_NSUP_ATTR;
    });
}

// The handle is checked before the value pointer, then the object's kind selects who answers. The
// caller must match the type of value to the attribute, since nothing here can check its size.
ViStatus viGetAttribute(ViObject object, ViAttr attribute, void* value)
{
    return Guarded([&] {
        auto o = Registry::Instance().Find(object);
        if (!o)
            return VI_ERROR_INV_OBJECT;
        if (!value)
            return VI_ERROR_INV_PARAMETER;
        if (auto* s = dynamic_cast<SessionObject*>(o.get()))
            return s->GetAttribute(attribute, value);
        if (auto* e = dynamic_cast<EventObject*>(o.get()))
        {
            // Events are plain snapshots of a completion, so their attributes are read straight
            // from the stored fields.
            switch (attribute)
            {
            case VI_ATTR_EVENT_TYPE: *static_cast<ViEventType*>(value) = e->type; return VI_SUCCESS;
            case VI_ATTR_STATUS: *static_cast<ViStatus*>(value) = e->completion.status; return VI_SUCCESS;
            case VI_ATTR_JOB_ID: *static_cast<ViJobId*>(value) = e->completion.job; return VI_SUCCESS;
            // Narrowed to 32 bits for this attribute; the 64-bit variant below gives the full
            // count.
            case VI_ATTR_RET_COUNT:
                *static_cast<ViUInt32*>(value) = static_cast<ViUInt32>(e->completion.count);
                return VI_SUCCESS;
            case VI_ATTR_RET_COUNT_64: *static_cast<std::uint64_t*>(value) = e->completion.count; return VI_SUCCESS;
            default: return VI_ERROR_NSUP_ATTR;
            }
        }
        if (dynamic_cast<ResourceManagerObject*>(o.get()))
        {
            // Answered here because GetLibraryAttribute is not given the handle.
            if (attribute != VI_ATTR_RM_SESSION)
                return GetLibraryAttribute(attribute, value);
            *static_cast<ViSession*>(value) = object;
            return VI_SUCCESS;
        }
        return VI_ERROR_NSUP_ATTR;
    });
}

// The object is ignored, so a status can be explained even when there is no handle, as after a
// failed viOpenDefaultRM.
ViStatus viStatusDesc(ViObject /*object*/, ViStatus status, ViChar desc[256])
{
    return Guarded([&] {
        if (!desc)
            return VI_ERROR_INV_PARAMETER;
        if (const char* text = StatusText(status))
        {
            CopyDescription(text, desc);
            return VI_SUCCESS;
        }
        // The cast to unsigned prints the bit pattern instead of a minus sign: -1 gives
        // 0xFFFFFFFF, and 5 gives 0x00000005.
        CopyDescription(fmt::format("Unknown status code 0x{:08X}.", static_cast<std::uint32_t>(status)), desc);
        return VI_WARN_UNKNOWN_STATUS;
    });
}

// The degree is ignored; the job number alone tells the session what to end.
ViStatus viTerminate(ViObject object, ViUInt16 /*degree*/, ViJobId job)
{
    return OnSession(object, [&](SessionObject& s) { return s.Terminate(job); });
}

// Capturing by reference works here and in the calls below because OnSession runs the lambda
// before it returns.
ViStatus viRead(ViSession vi, ViBuf buffer, ViUInt32 count, ViUInt32* returned)
{
    return OnSession(vi, [&](SessionObject& s) { return s.Read(buffer, count, returned); });
}

ViStatus viReadAsync(ViSession vi, ViBuf buffer, ViUInt32 count, ViJobId* job)
{
    // The buffer and job pointers are passed on by value, so what the session starts does not
    // depend on this call's locals.
    return OnSession(vi, [&](SessionObject& s) { return s.StartRead(buffer, count, job); });
}

ViStatus viWrite(ViSession vi, ViConstBuf buffer, ViUInt32 count, ViUInt32* returned)
{
    return OnSession(vi, [&](SessionObject& s) { return s.Write(buffer, count, returned); });
}

ViStatus viWriteAsync(ViSession vi, ViConstBuf buffer, ViUInt32 count, ViJobId* job)
{
    return OnSession(vi, [&](SessionObject& s) { return s.StartWrite(buffer, count, job); });
}

ViStatus viClear(ViSession vi)
{
    return OnSession(vi, [&](SessionObject& s) { return s.Clear(); });
}

ViStatus viFlush(ViSession vi, ViUInt16 mask)
{
    return OnSession(vi, [&](SessionObject& s) { return s.Flush(mask); });
}

// The filter context is ignored; the event type and mechanism are judged by the session.
ViStatus viEnableEvent(ViSession vi, ViEventType type, ViUInt16 mechanism, ViEventFilter /*context*/)
{
    return OnSession(vi, [&](SessionObject& s) { return s.EnableEvent(type, mechanism); });
}

ViStatus viDisableEvent(ViSession vi, ViEventType type, ViUInt16 mechanism)
{
    return OnSession(vi, [&](SessionObject& s) { return s.DisableEvent(type, mechanism); });
}

ViStatus viDiscardEvents(ViSession vi, ViEventType type, ViUInt16 mechanism)
{
    return OnSession(vi, [&](SessionObject& s) { return s.DiscardEvents(type, mechanism); });
}

// Waits in the session for a completion and then wraps it in an event object with a handle of its
// own. It uses Guarded directly rather than OnSession because it still needs the session
// afterwards, to ask for its manager.
ViStatus viWaitOnEvent(ViSession vi, ViEventType type, ViUInt32 timeout, ViEventType* outType, ViEvent* outEvent)
{
    return Guarded([&] {
        if (outEvent)
            *outEvent = VI_NULL;
        auto s = Registry::Instance().FindAs<SessionObject>(vi);
        if (!s)
            return VI_ERROR_INV_OBJECT;
        Completion c;
        ViStatus status = s->WaitOnEvent(type, timeout, c);
        // Anything but plain success is passed on, a time-out included; outEvent is then VI_NULL
        // and outType unchanged.
        if (status != VI_SUCCESS)
            return status;
        // I/O completion is the one event type reported, whichever type the caller asked to wait
        // for.
        if (outType)
            *outType = VI_EVENT_IO_COMPLETION;
        // Without a place for the handle the event is closed at once.
        if (outEvent)
            *outEvent = Registry::Instance().Add(
                std::make_shared<EventObject>(s->ResourceManager(), VI_EVENT_IO_COMPLETION, c));
        return VI_SUCCESS;
    });
}

} // extern "C"
