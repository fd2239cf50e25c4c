/*
 * Lists devices and serial ports by asking one process-wide backend, which can be swapped and is
 * otherwise created on first use. The public queries go through List, which turns a failure into
 * an empty result, and the ones with IDs then filter by vendor and product.
 */
#include "qel/DeviceEnumeration.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "UdevBackend_Linux.h"

namespace qel {

namespace {

std::mutex backendLock;
// Callers hold backendLock, as the reference gives direct access to the shared pointer.
std::shared_ptr<IDeviceBackend>& CurrentBackend()
{
    static std::shared_ptr<IDeviceBackend> backend;
    return backend;
}

// The ID is padded to four digits and the case ignored: 0x5C6 becomes "05C6", which matches "05c6"
// but not "5c6".
bool SameIdText(std::string_view systemText, std::uint16_t id)
{
    const std::string wanted = fmt::format("{:04X}", id);
    return std::ranges::equal(systemText, wanted, [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

std::vector<DeviceInterfaceRecord> List(DeviceInterfaceClass kind)
{
    try {
        // The lock is already released here; the returned shared pointer keeps the backend alive
        // if another thread swaps it during the query.
        return GetDeviceBackend()->List(kind);
    } catch (const std::exception&) {
        return {}; // a failing query shortens the list; it is not reported
    }
}

std::vector<std::string> Paths(DeviceInterfaceClass kind)
{
    std::vector<std::string> paths;
    for (auto& record : List(kind))
        paths.push_back(std::move(record.path));
    return paths;
}

std::vector<std::string> MatchingPaths(DeviceInterfaceClass kind, std::uint16_t vendorId, std::uint16_t productId,
                                       bool portNames)
{
    std::vector<std::string> paths;
    for (auto& record : List(kind)) {
        if (!SameIdText(record.vendorId, vendorId) || !SameIdText(record.productId, productId))
            continue;
        paths.push_back(std::move(portNames ? record.portName : record.path));
    }
    return paths;
}

} // namespace

IDeviceMonitor::~IDeviceMonitor() = default;
IDeviceBackend::~IDeviceBackend() = default;

// Returns the previous backend, null if none was set or created yet. Passing null makes the next
// GetDeviceBackend create a UdevBackend.
std::shared_ptr<IDeviceBackend> SetDeviceBackend(std::shared_ptr<IDeviceBackend> backend)
{
    std::lock_guard lock(backendLock);
    return std::exchange(CurrentBackend(), std::move(backend));
}

std::shared_ptr<IDeviceBackend> GetDeviceBackend()
{
    std::lock_guard lock(backendLock);
    if (!CurrentBackend())
        CurrentBackend() = std::make_shared<UdevBackend>();
    return CurrentBackend();
}

std::vector<std::string> GetDevicePaths(std::uint16_t vendorId, std::uint16_t productId)
{
    return MatchingPaths(DeviceInterfaceClass::USBDevice, vendorId, productId, false);
}

std::vector<std::string> GetUSBDevicePaths()
{
    return Paths(DeviceInterfaceClass::USBDevice);
}

std::vector<std::string> GetSerialPortPaths(std::uint16_t vendorId, std::uint16_t productId)
{
    return MatchingPaths(DeviceInterfaceClass::SerialPort, vendorId, productId, true);
}

// Gives the records' paths, whereas the overload with IDs gives their port names.
std::vector<std::string> GetSerialPortPaths()
{
    return Paths(DeviceInterfaceClass::SerialPort);
}

std::vector<std::string> GetUSBHubDevicePaths(std::uint16_t vendorId, std::uint16_t productId)
{
    return MatchingPaths(DeviceInterfaceClass::USBHub, vendorId, productId, false);
}

} // namespace qel
