// A simulated analyzer library: the entry points answer from a script that
// tests set through the control surface, and note what they were given.

#include "htra_api.h"
#include "htra_sim.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

// C linkage keeps each entry point's name unmangled, so it can be looked up by its plain name, and
// default visibility exports it even when the build hides symbols.
#define HTRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Given by SWP_GetFullSweep when no sweep is queued; the frequency and amplitude buffers are then
// left as they were.
constexpr int NotReady = -304;
// Shares its value with NoDevice, so a caller cannot tell the two apart by number, just by which
// call returned it.
constexpr int BadHandle = -1;
constexpr int NoDevice = -1;
// Caps closedHandles: at 4096 entries the oldest is dropped before a new one is added.
constexpr std::size_t RecordLimit = 4096;

// One instance serves the whole process, and each entry point locks its mutex for the length of
// the call. Reset replaces the script, the queue, the record and the trace length but leaves open
// and nextHandle alone, so a handle opened before a Reset stays valid after it.
struct State
{
    std::mutex mutex;
    htrasim::Script script;
    // Starts as a copy of the script's sweeps, grows through QueueSweeps and loses its front entry
    // with each delivered sweep; the script's own list is not consumed.
    std::deque<htrasim::Sweep> pending;
    htrasim::Record record;
    std::set<void*> open;
    // Set by SWP_Configuration and read by SWP_GetFullSweep. Until a configuration has run it is
    // 0, and a sweep then copies no points.
    std::int32_t tracePoints = 0;
    // Handles are plain numbers dressed as pointers and must not be dereferenced: 0x1000, 0x1010,
    // 0x1020 and so on. Starting above zero keeps them distinct from null, which Valid refuses.
    std::uintptr_t nextHandle = 0x1000;
};

State& S()
{
    static State state;
    return state;
}

// Caller holds the mutex.
bool Valid(State& s, void** device)
{
    // The order matters: the outer pointer, then the handle in it, then the look-up among open
    // handles.
    if (device != nullptr && *device != nullptr && s.open.contains(*device))
        return true;
    // Null, closed and unknown handles all count here, so a test can assert that none were used.
    ++s.record.staleHandleCalls;
    return false;
}

} // namespace

namespace htrasim {

__attribute__((visibility("default"))) void Reset(const Script& script)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.script = script;
    s.pending.assign(script.sweeps.begin(), script.sweeps.end());
    s.record = Record{};
    s.tracePoints = 0;
}

__attribute__((visibility("default"))) void QueueSweeps(const std::vector<Sweep>& sweeps)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.pending.insert(s.pending.end(), sweeps.begin(), sweeps.end());
}

__attribute__((visibility("default"))) Record GetRecord()
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.record;
}

// Includes handles opened before the last Reset, so a leak in one test shows up in the next.
__attribute__((visibility("default"))) int OpenHandleCount()
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.open.size());
}

} // namespace htrasim

HTRA_EXPORT int Device_GetNetworkDeviceList(std::uint8_t* count, void* devices, std::uint8_t* localAddress,
                                            std::uint8_t* localMask)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (localAddress != nullptr)
        std::memset(localAddress, 0, 4);
    if (localMask != nullptr)
        std::memset(localMask, 0, 4);
    // The caller's buffer must hold this many records of HtraNetworkDeviceSize bytes; scripted
    // entries beyond the limit are dropped.
    const auto n = std::min<std::size_t>(s.script.networkDevices.size(), HtraMaxNetworkDevices);
    auto* out = static_cast<std::uint8_t*>(devices);
    for (std::size_t i = 0; i < n; ++i)
    {
        std::memset(out + i * HtraNetworkDeviceSize, 0, HtraNetworkDeviceSize);
        // Four scripted bytes go to offset 20 of the record, so record 1 gets them at
        // HtraNetworkDeviceSize + 20; the rest of it stays zero.
        std::memcpy(out + i * HtraNetworkDeviceSize + 20, s.script.networkDevices[i].data(), 4);
    }
    *count = static_cast<std::uint8_t>(n);
    return 0;
}

HTRA_EXPORT int Device_List(const void* openConfig, std::uint8_t* count, std::uint8_t* indices, void* records)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    ++s.record.listings;
    std::memcpy(s.record.lastListConfig.data(), openConfig, HtraOpenConfigSize);
    const auto n = std::min<std::size_t>(s.script.listedIndices.size(), HtraMaxDevices);
    std::copy_n(s.script.listedIndices.begin(), n, indices);
    std::memset(records, 0, n * HtraDeviceRecordSize);
    *count = static_cast<std::uint8_t>(n);
    // The count, indices and records are filled in even when the scripted status is a failure.
    return s.script.listStatus;
}

// Three outcomes: an unlisted index gives NoDevice, openGivesHandle off gives the scripted status
// with a null handle, and otherwise a live handle comes back with the scripted status. A failing
// status can thus arrive with a handle that still has to be closed.
HTRA_EXPORT int Device_Open(void** device, int index, const void* openConfig, void* bootInfo)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    ++s.record.opens;
    s.record.lastOpenIndex = index;
    std::memcpy(s.record.lastOpenConfig.data(), openConfig, HtraOpenConfigSize);
    *device = nullptr;
    // Only a scripted device opens: with nothing scripted there is nothing
    // to find.
    if (std::find(s.script.listedIndices.begin(), s.script.listedIndices.end(), index) ==
        s.script.listedIndices.end())
        return NoDevice;
    if (!s.script.openGivesHandle)
        return s.script.openStatus;
    *device = reinterpret_cast<void*>(s.nextHandle);
    s.nextHandle += 0x10;
    s.open.insert(*device);
    std::memcpy(bootInfo, &s.script.uid, sizeof s.script.uid);
    return s.script.openStatus;
}

HTRA_EXPORT int Device_Close(void** device)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    // Counted before the check, so closes includes calls with a bad handle while closedHandles
    // does not.
    ++s.record.closes;
    if (!Valid(s, device))
        return BadHandle;
    // Bounded, like every log of the stand-ins.
    if (s.record.closedHandles.size() == RecordLimit)
        s.record.closedHandles.erase(s.record.closedHandles.begin());
    s.record.closedHandles.push_back(*device);
    // The caller's own pointer keeps its value, so a second close of it fails in Valid and returns
    // BadHandle.
    s.open.erase(*device);
    return 0;
}

HTRA_EXPORT int Device_QueryDeviceInfo_Realtime(void** device, void* info)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!Valid(s, device))
        return BadHandle;
    std::memset(info, 0, HtraDeviceInfoSize);
    std::memcpy(info, &s.script.uid, sizeof s.script.uid);
    return s.script.queryStatus;
}

HTRA_EXPORT int SWP_ProfileDeInit(void** device, void* profile)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!Valid(s, device))
        return BadHandle;
    // Recognisable defaults, so that callers can be seen to keep them.
    auto* bytes = static_cast<std::uint8_t*>(profile);
    // Byte 0 is 0xA0, byte 15 is 0xAF and byte 16 is 0xA0 again.
    for (int i = 0; i < HtraProfileSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + (i % 16));
    return s.script.profileStatus;
}

HTRA_EXPORT int SWP_Configuration(void** device, const void* profile, void* applied, void* traceInfo)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!Valid(s, device))
        return BadHandle;
    const auto* in = static_cast<const std::uint8_t*>(profile);
    s.record.lastProfile.assign(in, in + HtraProfileSize);
    std::memcpy(applied, profile, HtraProfileSize);
    // The applied profile echoes the request except for the eight bytes at offset 56, which carry
    // the scripted sweep time.
    std::memcpy(static_cast<std::uint8_t*>(applied) + 56, &s.script.sweepTime, sizeof(double));
    std::memset(traceInfo, 0, HtraTraceInfoSize);
    std::memcpy(traceInfo, &s.script.tracePoints, sizeof(std::int32_t));
    // Latched here whatever status is returned, so a later change of script does not alter sweep
    // lengths until the next configuration.
    s.tracePoints = s.script.tracePoints;
    return s.script.configurationStatus;
}

HTRA_EXPORT int SWP_GetFullSweep(void** device, double* frequencies, float* amplitudes, void* info)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    ++s.record.sweepCalls;
    if (!Valid(s, device))
        return BadHandle;
    std::memset(info, 0, HtraSweepInfoSize);
    if (s.pending.empty())
        return NotReady;
    // Moved out first because pop_front destroys the element.
    htrasim::Sweep sweep = std::move(s.pending.front());
    s.pending.pop_front();
    // A negative count would become a huge size_t, so -1 is raised to 0 before the cast.
    const auto n = static_cast<std::size_t>(std::max<std::int32_t>(s.tracePoints, 0));
    // With five trace points and three scripted frequencies, three are written and the last two
    // slots keep what the caller had there.
    std::copy_n(sweep.frequencies.begin(), std::min(n, sweep.frequencies.size()), frequencies);
    std::copy_n(sweep.amplitudes.begin(), std::min(n, sweep.amplitudes.size()), amplitudes);
    // The sweep has left the queue even if its status is a failure, so the next call gets the next
    // one.
    return sweep.status;
}
