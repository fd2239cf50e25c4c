#include "App/Devices/DeviceLoader.h"

#include <algorithm>
#include <exception>
#include <regex>
#include <set>

#include <pthread.h>

#include "RVL/Base/Log.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/IEmergencyStop.h"
#include "RVL/Device/LegacyDevice.h"
#include "RVL/Visa/VisaError.h"

namespace qel {

namespace {

constexpr std::size_t kMaxHelpers = 8;

// The system keeps 15 characters of a thread's name.
void NameThisThread(std::string_view name)
{
    const std::string shortName(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

bool IsFreeIn(const std::map<std::string, std::weak_ptr<LegacyDevice>, std::less<>>& table, std::string_view key)
{
    const auto found = table.find(key);
    return found == table.end() || found->second.expired();
}

} // namespace

std::optional<VisaTarget> MakeVisaTarget(std::string_view resource, const HostResolver& resolve)
{
    static const std::regex pattern("(TCPIP[0-9]+::)([^:]+)(::.*)", std::regex::ECMAScript);
    const std::string text(resource);
    std::smatch match;
    if (!std::regex_match(text, match, pattern) || match[2].length() == 0)
        return VisaTarget{text, text};
    const auto address = resolve ? resolve(match[2].str()) : std::nullopt;
    if (!address)
        return std::nullopt;
    return VisaTarget{match[1].str() + *address + match[3].str(), *address};
}

struct DeviceLoader::PassState
{
    std::vector<std::shared_ptr<LegacyDevice>> devices;
    std::atomic<std::size_t> next{0};
};

DeviceLoader::DeviceLoader(DeviceLoaderHost host, std::vector<DeviceKind> kinds, VisaProbe visa,
                           DeviceLoaderWaits waits)
    : m_host(std::move(host)), m_kinds(std::move(kinds)), m_visa(std::move(visa)), m_waits(std::move(waits))
{
}

DeviceLoader::~DeviceLoader()
{
    Stop();
}

void DeviceLoader::Start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { Run(); });
}

void DeviceLoader::Stop()
{
    m_stop = true;
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void DeviceLoader::Sleep(std::chrono::milliseconds time) const
{
    if (m_waits.sleep)
        m_waits.sleep(time);
    else
        std::this_thread::sleep_for(time);
}

void DeviceLoader::Run()
{
    NameThisThread("RVL2: App Device Loader");
    while (RunPass())
    {
    }
}

bool DeviceLoader::WaitForScheduler()
{
    for (;;)
    {
        if (m_stop)
            return false;
        if (!m_host.queuedTasks || m_host.queuedTasks() == 0)
            return true;
        Sleep(m_waits.busy);
    }
}

bool DeviceLoader::RunPass()
{
    if (!WaitForScheduler())
        return false;
    try
    {
        CheckConnections();
        PassState pass;
        Discover(pass);
        if (m_stop)
            return false;
        m_refreshRequested.exchange(false);
        ConnectNew(pass);
        UpdateEmergencyStop();
    }
    catch (const std::exception& e)
    {
        LogError("An error occurred while refreshing devices: {}", e.what());
        if (m_host.showStatus)
            m_host.showStatus(fmt::format("Devices unavailable: {}", e.what()));
        // A lasting failure would otherwise spin through passes and flood
        // the log: pause as after any pass. The refresh stays requested.
    }
    ++m_passes;
    return Pause();
}

bool DeviceLoader::Pause()
{
    for (int i = 0; i < m_waits.pauseSlices; ++i)
    {
        if (m_stop)
            return false;
        Sleep(m_waits.pauseSlice);
    }
    return !m_stop;
}

void DeviceLoader::CheckConnections()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_lastCheck && now - *m_lastCheck < m_waits.connectionCheck)
        return;
    m_lastCheck = now;

    std::vector<std::string> keys;
    {
        auto lock = DeviceRegistry::LockShared();
        for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
            keys.push_back(it->first);
    }
    for (const auto& key : keys)
    {
        std::shared_ptr<LegacyDevice> device;
        try
        {
            device = DeviceRegistry::GetDevice(key);
            if (!device)
                continue;
            // A device a task holds is busy, not lost: it is checked again
            // once the task lets go.
            std::unique_lock lock(device->GetDeviceLock(), std::try_to_lock);
            if (lock.owns_lock() && !device->CheckConnection())
            {
                lock.unlock();
                DeviceRegistry::Remove(key);
                m_devicesChanged = true;
            }
        }
        catch (const std::exception& e)
        {
            LogFail("An error occured during the device connection check:\nDEVICE: {}\nDESCRIPTION: {}",
                    device ? device->model : std::string("?"), e.what());
        }
    }
}

void DeviceLoader::Discover(PassState& pass)
{
    if (m_debug)
    {
        if (!m_debugScannerAdded && m_host.makeDebugScanner)
        {
            m_debugScannerAdded = true;
            if (auto device = m_host.makeDebugScanner())
                pass.devices.push_back(std::move(device));
        }
        if (!m_debugAnalyzerAdded && m_host.makeDebugAnalyzer)
        {
            m_debugAnalyzerAdded = true;
            if (auto device = m_host.makeDebugAnalyzer())
                pass.devices.push_back(std::move(device));
        }
    }
    // VISA is probed where its place holder stands among the kinds, or last.
    bool visaDone = false;
    for (const auto& kind : m_kinds)
    {
        if (kind.name == kVisaKindName)
        {
            ProbeVisa(pass);
            visaDone = true;
        }
        else
            ProbeKind(kind, pass);
    }
    if (!visaDone)
        ProbeVisa(pass);
}

void DeviceLoader::ProbeKind(const DeviceKind& kind, PassState& pass)
{
    if (!kind.discover)
        return;
    auto& table = m_known[kind.name];
    if (kind.skipWhileAnyKnown &&
        std::any_of(table.begin(), table.end(), [](const auto& entry) { return !entry.second.expired(); }))
        return;
    const DeviceKind::IsFree isFree = [&table](std::string_view key) { return IsFreeIn(table, key); };
    try
    {
        for (auto& candidate : kind.discover(isFree))
        {
            if (!IsFreeIn(table, candidate.key) || !candidate.make)
                continue;
            auto device = candidate.make();
            if (!device)
                continue;
            table[candidate.key] = device;
            pass.devices.push_back(std::move(device));
        }
    }
    catch (const std::exception& e)
    {
        if (kind.failureFormat.empty())
            throw;
        LogError(fmt::runtime(kind.failureFormat), e.what());
    }
}

void DeviceLoader::ProbeVisa(PassState& pass)
{
    const auto now = std::chrono::steady_clock::now();
    const bool due = !m_lastVisaProbe || now - *m_lastVisaProbe >= m_waits.visaProbe;
    if (!m_refreshRequested && !due)
        return;
    m_lastVisaProbe = now;

    auto& table = m_known["AutoSCPIAnalyzer"];
    try
    {
        std::set<std::string> resources;
        if (m_visa.findResources)
            for (auto& resource : m_visa.findResources())
                resources.insert(std::move(resource));
        if (m_host.manualAddresses)
            for (auto& resource : m_host.manualAddresses())
                resources.insert(std::move(resource));

        // A host is asked once per process, failures included: an address
        // that does not resolve would otherwise stall every pass.
        const HostResolver cached = [this](std::string_view host) -> std::optional<std::string> {
            auto found = m_resolved.find(host);
            if (found == m_resolved.end())
                found = m_resolved.emplace(std::string(host), m_visa.resolve ? m_visa.resolve(host) : std::nullopt)
                            .first;
            return found->second;
        };
        for (const auto& resource : resources)
        {
            const auto target = MakeVisaTarget(resource, cached);
            if (!target || !IsFreeIn(table, target->key) || !m_visa.makeAnalyzer)
                continue;
            auto device = m_visa.makeAnalyzer(target->resource);
            if (!device)
                continue;
            m_visaSeen = true;
            table[target->key] = device;
            pass.devices.push_back(std::move(device));
        }
    }
    catch (const VisaError& e)
    {
        if (e.Status() != m_lastVisaError)
        {
            m_lastVisaError = e.Status();
            LogError("Failed to get devices from VISA: {}", e.what());
        }
    }
    catch (const std::exception& e)
    {
        LogError("Failed to get devices from VISA: {}", e.what());
    }
    if (!m_visaSeen)
    {
        m_visaSeen = true;
        LogWarning("No VISA instruments were reported by the VISA library on initialization.");
    }
}

void DeviceLoader::ConnectNew(PassState& pass)
{
    if (pass.devices.empty())
        return;
    const std::size_t count = std::min(pass.devices.size(), kMaxHelpers);
    std::vector<std::thread> helpers;
    helpers.reserve(count);
    try
    {
        for (std::size_t i = 0; i < count; ++i)
            helpers.emplace_back([this, &pass] { Helper(pass); });
    }
    catch (...)
    {
        // The helpers started share the pass: they must end before it does.
        for (auto& helper : helpers)
            helper.join();
        throw;
    }
    for (auto& helper : helpers)
        helper.join();
    pass.devices.clear();
}

void DeviceLoader::Helper(PassState& pass)
{
    NameThisThread("RVL2: App Device Loader Helper");
    for (std::size_t index = pass.next.fetch_add(1); index < pass.devices.size() && !m_stop;
         index = pass.next.fetch_add(1))
    {
        try
        {
            if (auto device = DeviceRegistry::Register(pass.devices[index]))
            {
                LogSuccess("Connected to device: {} ({})", device->model, device->serial);
                m_devicesChanged = true;
            }
        }
        catch (const std::exception& e)
        {
            // An exception must not end the helper thread (and with it the
            // process); the device is tried again on a later pass.
            LogFail("Failed to register device: {}", e.what());
        }
    }
}

void DeviceLoader::UpdateEmergencyStop()
{
    bool any = false;
    {
        auto lock = DeviceRegistry::LockShared();
        for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End() && !any; ++it)
            any = dynamic_cast<IEmergencyStop*>(it->second.get()) != nullptr;
    }
    if (m_host.showEmergencyStop)
        m_host.showEmergencyStop(any);
}

} // namespace qel
