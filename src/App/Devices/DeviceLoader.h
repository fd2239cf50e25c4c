#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qel {

class LegacyDevice;

// A device a kind has found: its key in the kind's table and how to make its
// driver. `make` runs only when the key is free; it may give null.
struct DeviceCandidate
{
    std::string key;
    std::function<std::shared_ptr<LegacyDevice>()> make;
};

// One kind of positioner or instrument the loader probes on every pass.
struct DeviceKind
{
    using IsFree = std::function<bool(std::string_view key)>;

    std::string name;
    // The candidates of one pass; `isFree` tells which keys need a driver
    // (a kind that must connect to find the next device asks it first).
    std::function<std::vector<DeviceCandidate>(const IsFree& isFree)> discover;
    // While any driver this kind made still lives, the kind is not probed:
    // its listing would disturb the device in use.
    bool skipWhileAnyKnown = false;
    // With a format ("... {}"), a failure of this kind is logged as an error
    // and the pass goes on; without, it ends the pass.
    std::string failureFormat;
};

// A kind whose devices are numbered from 0 without gaps (the Linkora V1
// boards): each free number gets a driver that must connect; the first that
// does not ends the search for the pass, so higher numbers are not tried.
DeviceKind MakeSequentialKind(std::string name, int count,
                              std::function<std::shared_ptr<LegacyDevice>(int index)> make);

// The name of the place holder kind that marks where VISA is probed.
inline constexpr std::string_view kVisaKindName = "VISA";

// The VISA side of the loader, probed on request or once a minute.
struct VisaProbe
{
    // Every resource the VISA search reports; throws VisaError.
    std::function<std::vector<std::string>()> findResources;
    // First IPv4 address of a host as text, none when it has none.
    std::function<std::optional<std::string>(std::string_view host)> resolve;
    // The SCPI analyzer driver for a resource string.
    std::function<std::shared_ptr<LegacyDevice>(std::string_view resource)> makeAnalyzer;
};

// The waits of the loader; tests shorten them and replace the sleep.
struct DeviceLoaderWaits
{
    std::chrono::milliseconds busy{500};            // while the scheduler holds work
    std::chrono::milliseconds connectionCheck{5000}; // between connection checks
    std::chrono::milliseconds visaProbe{60000};     // between unrequested VISA probes
    std::chrono::milliseconds pauseSlice{200};
    int pauseSlices = 10;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// What the loader needs of the application around it. Every function may
// be empty. They are called on the loader thread.
struct DeviceLoaderHost
{
    // Work the scheduler holds: its queued entries, counting a continuous
    // run whose queue is empty between two passes; 0 while there is no
    // scheduler.
    std::function<std::size_t()> queuedTasks;
    // "Devices unavailable: {}" after a failed pass.
    std::function<void(const std::string&)> showStatus;
    // Whether a registered device offers an emergency stop; the host takes
    // it to its GUI thread.
    std::function<void(bool)> showEmergencyStop;
    // The user's own VISA addresses, copied once per VISA probe.
    std::function<std::vector<std::string>()> manualAddresses;
    // The simulated pair added once by a debug start.
    std::function<std::shared_ptr<LegacyDevice>()> makeDebugScanner;
    std::function<std::shared_ptr<LegacyDevice>()> makeDebugAnalyzer;
};

// The search expression of the VISA probe.
inline constexpr std::string_view kVisaResourceExpression = "(USB0|TCPIP)?*(INSTR|SOCKET)";

// How a VISA resource is probed: the resource string to open and the key
// that tells two names of one instrument apart. A TCPIP resource is keyed by
// its host's address; one whose host does not resolve gives no value.
struct VisaTarget
{
    std::string resource;
    std::string key;
};
using HostResolver = std::function<std::optional<std::string>(std::string_view host)>;
std::optional<VisaTarget> MakeVisaTarget(std::string_view resource, const HostResolver& resolve);

// Keeps the device registry in step with the hardware from a thread of its
// own: drops devices that stop answering, probes every kind, registers new
// devices on up to eight helper threads, then pauses.
class DeviceLoader
{
public:
    DeviceLoader(DeviceLoaderHost host, std::vector<DeviceKind> kinds, VisaProbe visa, DeviceLoaderWaits waits = {});
    ~DeviceLoader();
    DeviceLoader(const DeviceLoader&) = delete;
    DeviceLoader& operator=(const DeviceLoader&) = delete;

    // Starts the loader thread once.
    void Start();
    // Asks the thread and its helpers to end and waits for them. The
    // application never calls it (it ends the process instead).
    void Stop();

    // The loop of the loader thread, on the calling thread, until Stop.
    void Run();
    // One whole pass (check, discover, connect, panel), failures included;
    // false when a stop was seen. Tests drive passes with it.
    bool RunPass();

    void SetDebug(bool debug) noexcept { m_debug = debug; }
    bool IsDebug() const noexcept { return m_debug; }
    // Set at construction: no scan starts before the first pass ends.
    bool IsRefreshPending() const noexcept { return m_refreshRequested; }
    void RequestRefresh() noexcept { m_refreshRequested = true; }
    // True once after the registry gained or lost a device.
    bool TakeDevicesChanged() noexcept { return m_devicesChanged.exchange(false); }
    bool IsStopping() const noexcept { return m_stop; }
    std::uint64_t GetPassCount() const noexcept { return m_passes; }

    // Every kind of the application: Linkora V1 and V2, both Dobot arms,
    // Signal Hound BB and SA, Tektronix RSA, LA Techniques VNA, Harogic;
    // before the analyzers, one line on the first pass names the makers'
    // libraries that are not installed.
    static std::vector<DeviceKind> MakeDefaultKinds();
    // VISA search, address lookup and the SCPI analyzer driver.
    static VisaProbe MakeDefaultVisaProbe();

private:
    using KnownTable = std::map<std::string, std::weak_ptr<LegacyDevice>, std::less<>>;
    struct PassState;

    void Sleep(std::chrono::milliseconds time) const;
    bool WaitForScheduler();
    void CheckConnections();
    void Discover(PassState& pass);
    void ProbeKind(const DeviceKind& kind, PassState& pass);
    void ProbeVisa(PassState& pass);
    void ConnectNew(PassState& pass);
    void Helper(PassState& pass);
    void UpdateEmergencyStop();
    bool Pause();

    DeviceLoaderHost m_host;
    std::vector<DeviceKind> m_kinds;
    VisaProbe m_visa;
    DeviceLoaderWaits m_waits;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refreshRequested{true};
    std::atomic<bool> m_devicesChanged{false};
    std::atomic<bool> m_debug{false};
    std::atomic<std::uint64_t> m_passes{0};

    // Loader-thread state.
    std::optional<std::chrono::steady_clock::time_point> m_lastCheck;
    std::optional<std::chrono::steady_clock::time_point> m_lastVisaProbe;
    std::map<std::string, KnownTable, std::less<>> m_known;
    std::map<std::string, std::optional<std::string>, std::less<>> m_resolved;
    bool m_visaSeen = false;
    std::int32_t m_lastVisaError = -1;
    bool m_debugScannerAdded = false;
    bool m_debugAnalyzerAdded = false;

    std::thread m_thread;
};

} // namespace qel
