/*
 * Keeps the table of identified devices and answers lookups by key, as the plain device or cast to
 * a narrower type. Register talks to the device first and touches the table only once a key is
 * known. Lookups share the table lock and hand out owning pointers, so a device found stays alive
 * after it is replaced or removed. The live-tracking source lies outside the table, behind a mutex
 * of its own.
 */
#include "RVL/Device/DeviceRegistry.h"

#include <exception>
#include <utility>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "RVL/Base/Log.h"
#include "RVL/Device/Analyzer.h"
#include "RVL/Device/LegacyDevice.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Vna.h"

namespace qel::DeviceRegistry {

namespace {

struct Registry
{
    std::shared_mutex lock;
    Table table;
    std::mutex liveTrackingLock;
    LiveTrackingSource liveTracking;
};

// Built on the first call, so static initialisers in other source files can already use it.
Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

// Connects, queries and disconnects under the device's own lock. The key of
// a device that could be identified, otherwise nothing.
std::optional<std::string> Identify(LegacyDevice& device)
{
    // Held until the function returns, so the connection attempt, the query and the clean-up after
    // an exception form one step for other users of this lock.
    std::lock_guard deviceLock(device.GetDeviceLock());
    bool valid = false;
    std::string key;
    try
    {
        if (device.Connect())
        {
            device.QueryInfo();
            device.Disconnect();
            key = MakeKey(device.manufacturer, device.serial);
            // One empty text is enough to reject the device. Without a serial, two units of one
            // maker would share a key and replace each other.
            valid = !device.model.empty() && !device.manufacturer.empty() && !device.serial.empty();
        }
    }
    catch (const std::exception&)
    {
        // The exception may have left the connection open, so it is closed here. A second failure
        // is logged and ends the attempt.
        try
        {
            device.Disconnect();
        }
        catch (const std::exception& e)
        {
            LogWarning("device disconnect failed: {}", e.what());
            return std::nullopt;
        }
        valid = false;
    }
    if (!valid)
        return std::nullopt;
    return key;
}

} // namespace

std::string MakeKey(std::string_view manufacturer, std::string_view serial)
{
    // Doubled braces print one literal brace: "Maker" and "123" give "{Maker}{123}".
    return fmt::format("{{{}}}{{{}}}", manufacturer, serial);
}

std::shared_ptr<LegacyDevice> Register(std::shared_ptr<LegacyDevice> device)
{
    if (!device)
        return nullptr;
    // The device lock is released before the registry lock is taken, so the
    // two are never held together.
    std::optional<std::string> key = Identify(*device);
    if (!key)
        return nullptr;
    Registry& registry = GetRegistry();
    std::shared_ptr<LegacyDevice> replaced;
    {
        std::unique_lock lock(registry.lock);
        // A new key gets an empty entry here, so nothing is replaced on a first registration.
        std::shared_ptr<LegacyDevice>& entry = registry.table[std::move(*key)];
        replaced = std::exchange(entry, device);
    }
    // A replaced device is released outside the lock; its destructor may
    // close a connection and must not stall lookups.
    return device;
}

std::shared_ptr<LegacyDevice> GetDevice(std::string_view key)
{
    Registry& registry = GetRegistry();
    std::shared_lock lock(registry.lock);
    auto found = registry.table.find(key);
    return found == registry.table.end() ? nullptr : found->second;
}

std::shared_ptr<Analyzer> GetAnalyzer(std::string_view key)
{
    // An unknown key and a device of another type both give empty, as casting an empty pointer
    // does.
    return std::dynamic_pointer_cast<Analyzer>(GetDevice(key));
}

std::shared_ptr<Vna> GetVna(std::string_view key)
{
    return std::dynamic_pointer_cast<Vna>(GetDevice(key));
}

std::shared_ptr<Scanner> GetScanner(std::string_view key, std::int32_t kind)
{
    if (kind == 0)
        return std::dynamic_pointer_cast<Scanner>(GetDevice(key));
    if (kind == 1)
    {
        Registry& registry = GetRegistry();
        LiveTrackingSource source;
        {
            // The source is copied under the lock and called after it, so a slow source holds up
            // nobody and may itself call SetLiveTrackingSource.
            std::lock_guard lock(registry.liveTrackingLock);
            source = registry.liveTracking;
        }
        return source ? source(key) : nullptr;
    }
    return nullptr;
}

bool Remove(std::string_view key)
{
    Registry& registry = GetRegistry();
    std::unique_lock lock(registry.lock);
    auto found = registry.table.find(key);
    if (found == registry.table.end())
        return false;
    // Released after the lock, as in Register.
    std::shared_ptr<LegacyDevice> removed = std::move(found->second);
    registry.table.erase(found);
    // Unlocking by hand is needed: the removed pointer is declared after the lock, so at the end
    // of the scope it would be released first, with the table still locked.
    lock.unlock();
    return true;
}

// The calling thread must not use GetDevice or the typed lookups while it holds this guard, as
// they lock the same mutex again. The entries are reached through the iterators instead.
std::shared_lock<std::shared_mutex> LockShared()
{
    return std::shared_lock(GetRegistry().lock);
}

// Takes no lock itself, so the guard from LockShared must cover the whole walk up to End.
Iterator Begin()
{
    return GetRegistry().table.cbegin();
}

Iterator End()
{
    return GetRegistry().table.cend();
}

// An empty function switches the kind 1 lookups off again.
void SetLiveTrackingSource(LiveTrackingSource source)
{
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.liveTrackingLock);
    registry.liveTracking = std::move(source);
}

} // namespace qel::DeviceRegistry
