/*
 * Drives a Harogic analyzer through the vendor library: lists devices, opens one, configures a
 * sweep and returns measured levels. Analyzer objects work on the one device handle of their
 * session, and each keeps a copy with the generation at which it was adopted, so a handle closed
 * elsewhere is noticed. A scan runs Connect, then InitAnalyzer, which stores the trace length and
 * sweep time, then GetMeasurement, which refuses to run without a trace length. Library calls that
 * use the handle are made under the session mutex. Disconnect leaves the device open, while
 * CheckConnection closes it when the ping fails.
 */
#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzer.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "RVL/Base/Log.h"
#include "RVL/Device/Analyzer/Harogic/HarogicSession.h"
#include "RVL/Device/Analyzer/Harogic/HarogicStatus.h"
#include "RVL/Device/Analyzer/Harogic/HarogicSweep.h"
#include "RVL/Device/UnitText.h"

namespace qel {

namespace {

constexpr auto ListingInterval = std::chrono::seconds(5);
constexpr auto WarningInterval = std::chrono::seconds(5);
// The two drain limits bound the loops that discard waiting sweeps, so a device that delivers
// sweeps without pause cannot hold them forever.
constexpr int DrainLimitMeasure = 200;
constexpr int DrainLimitDisconnect = 50;

using OpenConfig = std::array<std::uint8_t, HtraOpenConfigSize>;

// Copies bytes instead of casting the pointer, so offsets need no alignment. The bounds are not
// checked: offset plus the size of T must fit the buffer. T is spelled out at the calls because it
// fixes the field width.
template <class T>
void Put(std::uint8_t* bytes, std::size_t offset, T value)
{
    std::memcpy(bytes + offset, &value, sizeof value);
}

template <class T>
T Get(const std::uint8_t* bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Builds the zeroed open request and fills in fixed fields plus the target address, one number per
// byte from 12 to 15. The cast keeps the low eight bits, so 256 would be stored as 0.
OpenConfig MakeOpenConfig(const std::string& address)
{
    OpenConfig config{};
    Put<std::int32_t>(config.data(), 0, 3);
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The address text comes from ReadAddress: four integers joined by dots.
    std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    config[12] = static_cast<std::uint8_t>(a);
    config[13] = static_cast<std::uint8_t>(b);
    config[14] = static_cast<std::uint8_t>(c);
    config[15] = static_cast<std::uint8_t>(d);
    Put<std::uint16_t>(config.data(), 28, 5000);
    Put<std::int32_t>(config.data(), 36, 5000);
    return config;
}

std::shared_ptr<HarogicSession> OrProcess(std::shared_ptr<HarogicSession> session)
{
    return session ? std::move(session) : HarogicSession::Process();
}

} // namespace

HarogicAnalyzer::HarogicAnalyzer(std::int32_t deviceIndex, std::shared_ptr<HarogicSession> session)
    : m_deviceIndex(deviceIndex), m_session(OrProcess(std::move(session)))
{
}

HarogicAnalyzer::~HarogicAnalyzer() = default;

// Example: this object adopted its handle at generation 4, and another object's Connect then
// closes it, which makes the generation 5. The mismatch drops the stale pointer before it reaches
// the library, and the session's active handle, if there is one, takes its place. The result may
// be null.
void* HarogicAnalyzer::CurrentHandle()
{
    if (m_handle != nullptr && m_handleGeneration != m_session->generation)
        m_handle = nullptr;
    if (m_handle == nullptr)
        AdoptHandle(m_session->activeHandle);
    return m_handle;
}

// Pointer and generation must be recorded together, since a pointer with an old generation would
// be dropped at the next check.
void HarogicAnalyzer::AdoptHandle(void* handle)
{
    m_handle = handle;
    m_handleGeneration = m_session->generation;
}

std::vector<std::int32_t> HarogicAnalyzer::GetAvailableDevices(std::shared_ptr<HarogicSession> session)
{
    HarogicSession& s = *OrProcess(std::move(session));
    if (!s.library.Present())
        return {};
    // The shared handle and the listing state change under this mutex; a
    // listing would also disturb a device that is open.
    std::lock_guard lock(s.mutex);
    if (s.connected || s.activeHandle != nullptr)
        return s.lastListed;
    if (s.lastListing && s.env.now() - *s.lastListing < ListingInterval)
        return s.lastListed;
    // The time is taken before the library calls, so a failed listing also waits out the interval.
    // Until then callers get the list cleared below.
    s.lastListing = s.env.now();
    // A device that the library does not list does not exist: nothing is
    // offered in its place.
    s.lastListed.clear();
    try
    {
        const auto& api = s.library.Api();
        std::uint8_t networkCount = 0;
        std::vector<std::uint8_t> network(HtraMaxNetworkDevices * HtraNetworkDeviceSize);
        std::array<std::uint8_t, 4> localAddress{}, localMask{};
        api.getNetworkDeviceList(&networkCount, network.data(), localAddress.data(), localMask.data());
        OpenConfig config = MakeOpenConfig(s.ReadAddress());
        // When the network search finds a device, four bytes of its first record replace the
        // address read from the settings file, so the listing targets the device that was found.
        if (networkCount != 0)
            std::memcpy(config.data() + 12, network.data() + 20, 4);

        std::uint8_t count = 0;
        std::array<std::uint8_t, HtraMaxDevices> indices{};
        std::vector<std::uint8_t> records(HtraMaxDevices * HtraDeviceRecordSize);
        const std::int32_t status = api.list(config.data(), &count, indices.data(), records.data());
        // Listings recur, so the result is logged only when the count or the status differs from
        // the last one logged.
        if (count != s.lastListedCount || status != s.lastListedStatus)
        {
            LogInfo("[Harogic] Devices discovered: count={}, status={} (target IP: {}.{}.{}.{})", count, status,
                    config[12], config[13], config[14], config[15]);
            s.lastListedCount = count;
            s.lastListedStatus = status;
        }
        // These two cases mean that there is nothing to list and skip the status check, so they
        // are not logged as errors.
        if (status == -1 || count == 0)
            return {};
        HarogicCheckStatus(status);
        s.lastListed.assign(indices.begin(), indices.begin() + count);
        return s.lastListed;
    }
    catch (const std::exception& e)
    {
        LogError("[Harogic] GetAvailableDevices error: {}", e.what());
        return {};
    }
}

// Looks for the calibration folder below the working folder, then below each parent in turn, and
// copies the first one found next to the program. An existing target is left untouched. The file
// operations report through `ec`, which is ignored, so a failed copy does not stop Connect.
void HarogicAnalyzer::CopyCalibrationFiles()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = m_session->env.workingFolder;
    for (;;)
    {
        const fs::path source = dir / "libs" / "HTRA_H1P_API" / "x64" / "htra_api" / "CalFile";
        if (fs::exists(source, ec))
        {
            const fs::path target = fs::path(m_session->env.programFolder) / "CalFile";
            if (!fs::exists(target, ec))
                fs::copy(source, target, fs::copy_options::recursive, ec);
            return;
        }
        const fs::path parent = dir.parent_path();
        // The walk ends at the top: a relative path runs out to an empty parent, and a root
        // directory is its own parent, which would otherwise loop forever.
        if (parent.empty() || parent == dir)
            return;
        dir = parent;
    }
}

// Tries to reuse an open handle for the configured address and opens the device only when there is
// none. Returns true on success and reports failure by throwing, not by returning false. The
// session fields are filled in after a successful open, so a failed open leaves no half-set
// connection behind.
bool HarogicAnalyzer::Connect()
{
    HarogicSession& s = *m_session;
    std::lock_guard lock(s.mutex);
    const std::string address = s.ReadAddress();
    if (m_handle != nullptr && m_handleGeneration != s.generation)
        m_handle = nullptr;

    if (s.activeHandle != nullptr && address == s.activeAddress)
    {
        AdoptHandle(s.activeHandle);
        s.connected = true;
        LogInfo("[Harogic] Connect: reusing active device connection (handle: {}, IP: {}).", fmt::ptr(m_handle),
                address);
        return true;
    }
    // With a matching address this point is reached only if the session has no active handle, so
    // this object's handle becomes the shared one again.
    if (m_handle != nullptr && address == s.activeAddress)
    {
        s.activeHandle = m_handle;
        s.connected = true;
        LogInfo("[Harogic] Connect: device already connected (handle: {}, IP: {}).", fmt::ptr(m_handle), address);
        return true;
    }
    if (s.activeHandle != nullptr)
    {
        LogInfo("[Harogic] Connect: target IP changed from {} to {}, closing previous handle {}...",
                s.activeAddress, address, fmt::ptr(s.activeHandle));
        // Closing bumps the generation, which makes other analyzer objects drop their copies of
        // the old handle. This must come before the new open, which reuses the same session
        // fields.
        s.CloseActive();
        m_handle = nullptr;
        s.env.sleep(std::chrono::milliseconds(100));
    }
    if (!s.library.Present())
    {
        LogError("[Harogic] Connect failed: {} is not available.", s.library.FileName());
        throw std::runtime_error(fmt::format("Harogic API library ({}) is not installed.", s.library.FileName()));
    }
    // Registered once per session. The callback holds a weak pointer, so it does not keep the
    // session alive and does nothing if the session is already gone.
    std::call_once(s.exitCleanupRegistered, [session = m_session] {
        session->env.atExit([weak = std::weak_ptr<HarogicSession>(session)] {
            if (auto live = weak.lock())
            {
                std::lock_guard exitLock(live->mutex);
                if (live->activeHandle != nullptr)
                    live->CloseActive();
            }
        });
    });
    // Runs once per session and before the open call, so the files are in place by the time the
    // library opens the device.
    std::call_once(s.calibrationCopied, [this] { CopyCalibrationFiles(); });

    const auto& api = s.library.Api();
    OpenConfig config = MakeOpenConfig(address);
    std::array<std::uint8_t, HtraBootInfoSize> boot{};
    void* handle = nullptr;
    // A negative index selects device 0.
    const std::int32_t status = api.open(&handle, m_deviceIndex < 0 ? 0 : m_deviceIndex, config.data(), boot.data());
    if (status != 0 && handle != nullptr)
    {
        // A warning that comes with a handle counts as a successful open, and the handle is kept.
        if (HarogicIsWarning(status))
            LogWarning("[Harogic] Device_Open warning status: {} (ignored)", status);
        else
        {
            // The library gave a handle with its error: it is not kept, so
            // close it rather than leak it.
            api.close(&handle);
            HarogicCheckStatus(status);
        }
    }
    else if (status != 0)
    {
        LogError("[Harogic] Connection failed: handle is null, API status: {}", status);
        throw std::runtime_error(fmt::format("Harogic: Connection failed. Handle is null. API Status: {}", status));
    }
    // Also catches a zero status that came without a handle.
    if (handle == nullptr)
    {
        LogError("[Harogic] Connection failed: device handle is null.");
        throw std::runtime_error("Harogic: Connection failed. Device handle is null.");
    }
    s.activeHandle = handle;
    s.activeAddress = address;
    AdoptHandle(handle);
    s.connected = true;
    LogInfo("[Harogic] Connected successfully! Handle: {}, UID: {}", fmt::ptr(handle),
            Get<std::uint64_t>(boot.data(), 0));
    return true;
}

// Does not close anything: the shared handle and the connected flag stay as they are. What remains
// is to empty the sweeps still waiting in the library, which needs this object's handle and the
// trace length from InitAnalyzer to size the buffers.
void HarogicAnalyzer::Disconnect()
{
    HarogicSession& s = *m_session;
    std::lock_guard lock(s.mutex);
    if (m_handle != nullptr && m_handleGeneration != s.generation)
        m_handle = nullptr;
    if (m_handle == nullptr && s.activeHandle == nullptr)
        return;
    LogInfo("[Harogic] Disconnect called; preserving handle {} active for next scan.",
            fmt::ptr(m_handle != nullptr ? m_handle : s.activeHandle));
    if (m_tracePoints == 0 || m_handle == nullptr)
        return;
    const auto& api = s.library.Api();
    std::vector<double> frequencies(static_cast<std::size_t>(m_tracePoints));
    std::vector<float> amplitudes(static_cast<std::size_t>(m_tracePoints));
    std::array<std::uint8_t, HtraSweepInfoSize> info{};
    for (int i = 0; i < DrainLimitDisconnect; ++i)
    {
        const std::int32_t status = api.getFullSweep(&m_handle, frequencies.data(), amplitudes.data(), info.data());
        // Goes on while a sweep was delivered, with or without a warning, and stops at "not ready"
        // or at an error.
        if (!(status == 0 || (HarogicIsWarning(status) && status != HarogicNotReady)))
            break;
    }
}

// Also true when another analyzer object of the same session opened the device.
bool HarogicAnalyzer::IsConnected()
{
    std::lock_guard lock(m_session->mutex);
    if (m_handle != nullptr && m_handleGeneration != m_session->generation)
        m_handle = nullptr;
    return m_handle != nullptr || m_session->activeHandle != nullptr;
}

// The ping runs before the mutex is taken, so waiting up to 500 ms for an answer does not block a
// measurement in another thread.
bool HarogicAnalyzer::CheckConnection()
{
    HarogicSession& s = *m_session;
    if (!s.library.Present())
        return false;
    const std::string address = s.ReadAddress();
    const bool reachable = s.env.ping(address, 500);
    // The exchange stores the new state and returns the old one in a single step, so a message
    // appears only when reachability changes.
    if (reachable != s.lastPing.exchange(reachable))
    {
        if (reachable)
            LogInfo("[Harogic] Device at {} is reachable via Ping.", address);
        else
            LogWarning("[Harogic] Device at {} is unreachable via Ping.", address);
    }
    if (!reachable)
    {
        std::lock_guard lock(s.mutex);
        if (m_handle != nullptr && m_handleGeneration != s.generation)
            m_handle = nullptr;
        if (m_handle != nullptr || s.activeHandle != nullptr)
        {
            LogWarning("[Harogic] Device at {} lost network connectivity; releasing handle.", address);
            // A valid own handle is the active one: only the active handle
            // is ever handed out, and closing it bumps the generation.
            if (s.activeHandle == nullptr)
                s.activeHandle = m_handle;
            s.CloseActive();
            m_handle = nullptr;
        }
    }
    return reachable;
}

void HarogicAnalyzer::QueryInfo()
{
    HarogicSession& s = *m_session;
    std::lock_guard lock(s.mutex);
    // Called for its effect on m_handle, whose address is passed to the library below.
    CurrentHandle();
    std::array<std::uint8_t, HtraDeviceInfoSize> info{};
    const std::int32_t status = s.library.Api().queryInfo(&m_handle, info.data());
    const auto uid = Get<std::uint64_t>(info.data(), 0);
    LogInfo("[Harogic] QueryInfo status: {}, UID: {}", status, uid);
    // Checked before the identity is assigned, so a status that makes the check throw leaves the
    // previous identity in place.
    HarogicCheckStatus(status);
    manufacturer = "Harogic";
    model = "NXM-80";
    serial = fmt::format("{}", uid);
}

// Turns m_parameters into the library's profile, applies it and keeps what GetMeasurement needs:
// the trace length and sweep time reported back. Must run again after the parameters change, since
// SetAnalyzerParameters does not touch the device. Equal start and stop frequencies pass the
// check.
void HarogicAnalyzer::InitAnalyzer()
{
    HarogicSession& s = *m_session;
    std::lock_guard lock(s.mutex);
    CurrentHandle();
    const HarogicAnalyzerParameters& p = m_parameters;
    if (p.start > p.stop)
        throw std::runtime_error("The start frequency is greater than the stop frequency");
    LogInfo("[Harogic] InitAnalyzer: Freq=[{}, {}], RBW={}, VBW={}, RefLevel={} dBm, Points={}, Preamp={}",
            FormatFrequency(p.start), FormatFrequency(p.stop), FormatFrequency(p.rbw),
            p.autoVideoBandwidth ? std::string("Auto") : FormatFrequency(p.videoBandwidth), p.referenceLevel,
            p.sweepPoints, p.preamplifier ? "AutoOn" : "ForcedOff");

    const auto& api = s.library.Api();
    std::array<std::uint8_t, HtraProfileSize> profile{};
    // This call gets the profile buffer first; the settings are written afterwards so that they
    // override what it put there. Fields not written below keep its values.
    HarogicCheckStatus(api.profileDeInit(&m_handle, profile.data()));
    std::uint8_t* b = profile.data();
    Put<double>(b, 0, p.start);
    Put<double>(b, 8, p.stop);
    Put<double>(b, 32, static_cast<double>(p.referenceLevel));
    Put<double>(b, 40, p.rbw);
    Put<std::int32_t>(b, 84, p.autoVideoBandwidth ? 1 : 0);
    // In automatic mode the manual bandwidth is not sent, and the field stays as the library
    // prepared it.
    if (!p.autoVideoBandwidth)
        Put<double>(b, 48, p.videoBandwidth);
    Put<std::int32_t>(b, 72, 0);
    Put<std::int32_t>(b, 80, 0);
    Put<std::int32_t>(b, 88, 0);
    Put<std::int32_t>(b, 104, 1);
    Put<std::int32_t>(b, 108, p.sweepPoints);
    // The value is inverted: 0 leaves the preamplifier automatic and 1 forces it off.
    Put<std::int32_t>(b, 184, p.preamplifier ? 0 : 1);
    Put<std::uint16_t>(b, 192, 255);
    Put<std::int32_t>(b, 196, 0);

    std::array<std::uint8_t, HtraProfileSize> applied{};
    std::array<std::uint8_t, HtraTraceInfoSize> trace{};
    const std::int32_t status = api.configuration(&m_handle, profile.data(), applied.data(), trace.data());
    // Read from the applied profile, not from the requested one, because the sweep timeout depends
    // on what the device really uses.
    const auto sweepTime = Get<double>(applied.data(), 56);
    const auto tracePoints = Get<std::int32_t>(trace.data(), 0);
    LogInfo("[Harogic] SWP_Configuration status: {}, SweepTime: {:.4f} s, TracePoints: {}", status, sweepTime,
            tracePoints);
    HarogicCheckStatus(status);
    // A negative count would size the sweep buffers wrongly; none is kept.
    m_tracePoints = tracePoints > 0 ? tracePoints : 0;
    m_sweepTime = sweepTime;
}

// Gives the configured range, not the limits of the hardware.
std::pair<double, double> HarogicAnalyzer::GetFrequencyRange()
{
    return {m_parameters.start, m_parameters.stop};
}

// Discards sweeps that were already waiting, waits for a new one and resamples it to the requested
// range and point count. The mutex is held throughout, so other objects of the session wait until
// the sweep arrives or times out.
std::vector<DecibelMilliwatts> HarogicAnalyzer::GetMeasurement()
{
    HarogicSession& s = *m_session;
    std::lock_guard lock(s.mutex);
    CurrentHandle();
    if (m_handle == nullptr && s.activeHandle == nullptr)
    {
        LogError("[Harogic] GetMeasurement: device not connected!");
        throw std::runtime_error("Harogic: Device is not connected.");
    }
    if (m_tracePoints == 0)
    {
        LogError("[Harogic] GetMeasurement: trace points not initialized!");
        throw std::runtime_error("Harogic: Analyzer trace points not initialized.");
    }
    const auto& api = s.library.Api();
    const auto n = static_cast<std::size_t>(m_tracePoints);
    std::vector<double> frequencies(n, 0.0);
    std::vector<float> amplitudes(n, 0.0f);
    std::array<std::uint8_t, HtraSweepInfoSize> info{};
    // Each call writes into the same two buffers, so after draining and polling they hold the
    // latest sweep.
    auto sweep = [&] { return api.getFullSweep(&m_handle, frequencies.data(), amplitudes.data(), info.data()); };
    auto isSweep = [](std::int32_t st) { return st == 0 || (HarogicIsWarning(st) && st != HarogicNotReady); };

    int drained = 0;
    // Without this step a sweep taken before the call, perhaps at an earlier scan position, could
    // be returned as the new measurement.
    while (drained < DrainLimitMeasure && isSweep(sweep()))
        ++drained;

    const std::int32_t timeoutMs = HarogicSweepTimeoutMs(m_sweepTime);
    const auto begun = s.env.now();
    int polls = 1;
    std::int32_t status = sweep();
    while (status != 0)
    {
        // A warning other than "not ready" still delivers a sweep, so it ends the wait like a zero
        // status and is logged after the loop.
        if (status != HarogicNotReady && HarogicIsWarning(status))
            break;
        if (status != HarogicNotReady)
        {
            LogWarning("[Harogic] SWP_GetFullSweep error status: {}", status);
            HarogicCheckStatus(status);
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(s.env.now() - begun).count();
        // Strictly greater, on whole milliseconds: with a limit of 1000 ms, a wait of 1000 polls
        // once more and 1001 throws.
        if (waited > timeoutMs)
        {
            LogWarning("[Harogic] GetMeasurement timed out after {} ms waiting for sweep (poll_count: {}, "
                       "drain_count: {}, last status: {}).",
                       timeoutMs, polls, drained, status);
            LogError("[Harogic] GetMeasurement failed: fresh_status={}", HarogicNotReady);
            throw std::runtime_error(
                fmt::format("Harogic: GetMeasurement timed out waiting for sweep after {} ms", timeoutMs));
        }
        s.env.sleep(std::chrono::milliseconds(1));
        ++polls;
        status = sweep();
    }
    if (status != 0)
    {
        const auto now = s.env.now();
        // Example: the same warning 3 s after it was logged stays silent, after 6 s it is logged
        // again, and a different status is logged at once.
        if (status != s.lastWarnedStatus || !s.lastWarnedTime || now - *s.lastWarnedTime > WarningInterval)
        {
            LogWarning("[Harogic] SWP_GetFullSweep warning: {} ({})", status, HarogicStatusText(status));
            s.lastWarnedStatus = status;
            s.lastWarnedTime = now;
        }
    }
    // The device's trace length may differ from sweepPoints, so callers get the configured number
    // of points and not the raw trace.
    return HarogicResample(frequencies, amplitudes, m_parameters.start, m_parameters.stop, m_parameters.sweepPoints);
}

std::unique_ptr<AnalyzerParameters> HarogicAnalyzer::CreateDefaultParameters()
{
    return std::make_unique<HarogicAnalyzerParameters>();
}

// Null restores the defaults, and parameters of another type are ignored without an error. The
// change reaches the device with the next InitAnalyzer.
void HarogicAnalyzer::SetAnalyzerParameters(const AnalyzerParameters* parameters)
{
    if (parameters == nullptr)
        m_parameters = HarogicAnalyzerParameters{};
    else if (const auto* own = dynamic_cast<const HarogicAnalyzerParameters*>(parameters))
        m_parameters = *own;
}

} // namespace qel
