/*
 * Wraps the VISA function table in calls that check for a loaded library, turn bad statuses into
 * exceptions and log the traffic. Init comes first: it loads the library and opens the resource
 * manager, under which Open and FindResources then work. Handles obtained here are recorded in a
 * set guarded by a mutex, and closing removes them again. Shutdown closes whatever the set still
 * holds and the resource manager last.
 */
#include "RVL/Visa/Visa.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Visa/VisaFunctionTable.h"
#include "RVL/Visa/VisaLibrary.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace qel {

namespace {

constexpr std::string_view NotPresent = "VISA is not present on the system";
constexpr ViUInt32 OpenTimeoutMs = 200;
constexpr ViAttrState SessionTimeoutMs = 10000;

std::atomic<bool> g_loaded{false};
std::atomic<ViSession> g_resourceManager{0};
std::mutex g_handlesMutex;
std::set<Visa::Handle> g_handles;

// Ending at the termination character or at a full buffer is as good as plain success. Any other
// status counts as an error, other positive codes included.
bool IsError(ViStatus s)
{
    return s != VI_SUCCESS && s != VI_SUCCESS_TERM_CHAR && s != VI_SUCCESS_MAX_CNT;
}

void RequireLoaded(const std::source_location& location)
{
    if (!g_loaded)
        throw Error(NotPresent, location);
}

void Remember(Visa::Handle h)
{
    std::lock_guard lock(g_handlesMutex);
    g_handles.insert(h);
}

void Forget(Visa::Handle h)
{
    std::lock_guard lock(g_handlesMutex);
    g_handles.erase(h);
}

std::string WithoutLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r')
            out += c;
    return out;
}

// Logs a reply of up to 256 bytes as text without its line breaks, and a longer one by its size
// alone. The data must hold at least count bytes, as no terminator is looked for.
void LogReply(const char* data, std::size_t requested, std::uint64_t count)
{
    if (count == 0)
        return;
    if (count >= 257)
    {
        LogInfo("[VISA] <- [Binary Block Data: {} bytes]", count);
        return;
    }
    std::string text = WithoutLineBreaks(std::string_view(data, count));
    // Block headers are read in small exact pieces and are noise in the log.
    if (text.empty() || text.front() == '#' || (requested < 16 && count == requested))
        return;
    LogInfo("[VISA] <- {}", text);
}

} // namespace

VisaFunctionTable& GetVisaFunctionTable()
{
    static VisaFunctionTable table;
    return table;
}

VisaError::VisaError(std::int32_t status)
    : std::runtime_error([status] {
          // Without the library there is no function to ask for a description, so the text is
          // fixed.
          if (!g_loaded)
              return std::string(NotPresent);
          ViChar text[256] = {};
          GetVisaFunctionTable().StatusDesc(g_resourceManager, status, text);
          return std::string(text);
      }()),
      m_status(status)
{
}

namespace Visa {

bool Init()
{
    if (!g_loaded)
    {
        if (!LoadVisaLibrary())
            return false;
        // Set only after loading succeeded, so a failed Init can be tried again; later calls skip
        // the loading.
        g_loaded = true;
    }
    ViSession rm = 0;
    if (GetVisaFunctionTable().OpenDefaultRM(&rm) < 0)
        return false;
    g_resourceManager = rm;
    Remember(rm);
    return true;
}

bool IsLoaded()
{
    return g_loaded;
}

std::vector<std::string> FindResources(std::string_view expression)
{
    std::vector<std::string> found;
    if (!g_loaded)
        return found;
    auto& vi = GetVisaFunctionTable();
    std::string expr(expression);
    ViFindList list = 0;
    ViUInt32 count = 0;
    ViChar description[VI_FIND_BUFLEN] = {};
    ViStatus status = vi.FindRsrc(g_resourceManager, expr.c_str(), &list, &count, description);
    if (list != 0)
        Remember(list);
    // The list is closed on every way out, errors included.
    struct CloseList
    {
        ViFindList list;
        ~CloseList()
        {
            if (list == 0)
                return;
            Forget(list);
            GetVisaFunctionTable().Close(list);
        }
    } closeList{list};
    // No match is an ordinary outcome and gives an empty list, not an exception.
    if (status == VI_ERROR_RSRC_NFOUND)
        return found;
    if (IsError(status))
        throw VisaError(status);
    found.emplace_back(description);
    // The first match came with the search itself, so a count of 3 means two more calls.
    for (ViUInt32 i = 1; i < count; ++i)
    {
        status = vi.FindNext(list, description);
        if (IsError(status))
            throw VisaError(status);
        found.emplace_back(description);
    }
    return found;
}

Handle Open(std::string_view resource, std::source_location location)
{
    RequireLoaded(location);
    auto& vi = GetVisaFunctionTable();
    std::string name(resource);
    ViSession session = 0;
    ViStatus status = vi.Open(g_resourceManager, name.c_str(), VI_NULL, OpenTimeoutMs, &session);
    if (IsError(status))
        throw VisaError(status);
    Remember(session);
    status = vi.SetAttribute(session, VI_ATTR_TMO_VALUE, SessionTimeoutMs);
    // The second setting is tried only if the first succeeded, so the one check below covers both
    // and reports the first failure.
    if (!IsError(status))
        status = vi.SetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    if (IsError(status))
    {
        // A session the caller never receives must not stay open.
        Forget(session);
        // The result of closing is dropped, so that the exception carries the error that caused
        // it.
        vi.Close(session);
        throw VisaError(status);
    }
    return session;
}

void Close(Handle handle, std::source_location location)
{
    RequireLoaded(location);
    // Removed from the set before closing, so that a Shutdown running afterwards does not close
    // the handle a second time.
    Forget(handle);
    GetVisaFunctionTable().Close(handle);
}

std::uint64_t Read(Handle handle, void* buffer, std::size_t capacity, std::source_location location)
{
    RequireLoaded(location);
    ViUInt32 count = 0;
    // VISA counts in 32 bits, so a larger capacity is cut to the maximum and not wrapped to a
    // small number.
    ViStatus status = GetVisaFunctionTable().Read(
        handle, static_cast<ViBuf>(buffer), static_cast<ViUInt32>(std::min<std::size_t>(capacity, 0xFFFFFFFFu)), &count);
    LogReply(static_cast<const char*>(buffer), capacity, count);
    // A time-out does not throw: the caller gets the bytes that came by then, possibly none, and
    // has to judge by the count.
    if (IsError(status) && status != VI_ERROR_TMO)
        throw VisaError(status);
    return count;
}

std::uint64_t ReadBinary(Handle handle, void* buffer, std::size_t capacity, std::source_location location)
{
    RequireLoaded(location);
    auto& vi = GetVisaFunctionTable();
    ViBoolean enabled = VI_FALSE;
    vi.GetAttribute(handle, VI_ATTR_TERMCHAR_EN, &enabled);
    // Binary data may contain the termination character as an ordinary byte, which would end the
    // read early.
    vi.SetAttribute(handle, VI_ATTR_TERMCHAR_EN, VI_FALSE);
    // The setting goes back even when the read throws.
    struct Restore
    {
        Handle handle;
        ViBoolean enabled;
        ~Restore() { GetVisaFunctionTable().SetAttribute(handle, VI_ATTR_TERMCHAR_EN, enabled); }
    } restore{handle, enabled};
    // The count is computed before the guard's destructor runs, so the setting is restored after
    // the read is over.
    return Read(handle, buffer, capacity, location);
}

std::uint64_t Write(Handle handle, std::string_view text, std::source_location location)
{
    RequireLoaded(location);
    // Logged before sending, so a command that fails is in the log too.
    LogInfo("[VISA] -> {}", WithoutLineBreaks(text));
    ViUInt32 written = 0;
    ViStatus status = GetVisaFunctionTable().Write(handle, reinterpret_cast<ViConstBuf>(text.data()),
                                                   static_cast<ViUInt32>(text.size()), &written);
    if (IsError(status))
        throw VisaError(status);
    return written;
}

void SetTimeout(Handle handle, std::uint64_t milliseconds, std::source_location location)
{
    RequireLoaded(location);
    ViStatus status = GetVisaFunctionTable().SetAttribute(handle, VI_ATTR_TMO_VALUE, milliseconds);
    if (IsError(status))
        throw VisaError(status);
}

bool IsSessionValid(Handle handle)
{
    if (!g_loaded)
        return false;
    ViSession rm = 0;
    ViStatus status = GetVisaFunctionTable().GetAttribute(handle, VI_ATTR_RM_SESSION, &rm);
    // A handle is accepted only if it answers the query and belongs to the resource manager now in
    // use.
    return !IsError(status) && rm == g_resourceManager;
}

void Shutdown()
{
    if (!g_loaded)
        return;
    std::set<Handle> handles;
    {
        std::lock_guard lock(g_handlesMutex);
        // Taken out under the lock but closed after its release, so other threads are not held up
        // by the VISA calls.
        handles.swap(g_handles);
    }
    ViSession rm = g_resourceManager;
    auto& vi = GetVisaFunctionTable();
    // The manager is in the set as well, but is skipped here and closed last, because closing it
    // also ends the sessions opened through it.
    for (Handle h : handles)
        if (h != rm)
            vi.Close(h);
    vi.Close(rm);
}

} // namespace Visa

} // namespace qel
