#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qel/Export.h"

namespace qel {

enum class DeviceInterfaceClass : int {
    USBDevice = 0,
    SerialPort = 1,
    USBHub = 2,
};

// One present device of an interface class, as the system describes it.
struct QEL_API DeviceInterfaceRecord {
    // The device node (/dev/bus/usb/001/004, /dev/ttyUSB0), or the sys path
    // of a device without one.
    std::string path;
    // The USB ids as the system writes them ("04d8"); for a serial port, those
    // of the USB device it belongs to, empty when it belongs to none.
    std::string vendorId;
    std::string productId;
    // Serial ports only: the /dev/serial/by-id/ link of the port when there is
    // one, otherwise its device node.
    std::string portName;
};

enum class DeviceChangeKind : int {
    Arrived = 0,
    Removed = 1,
};

struct QEL_API DeviceChange {
    DeviceChangeKind kind = DeviceChangeKind::Arrived;
    std::string path; // as DeviceInterfaceRecord::path of the USB device
};

// Arrivals and removals of USB devices as they happen.
class QEL_API IDeviceMonitor {
public:
    virtual ~IDeviceMonitor();
    // Readable (poll) while changes wait to be read.
    virtual int GetDescriptor() const = 0;
    // The changes that wait; empty when none does.
    virtual std::vector<DeviceChange> ReadChanges() = 0;
};

// Where device lists and change notifications come from: the system's
// device manager, or a stand-in for tests.
class QEL_API IDeviceBackend {
public:
    virtual ~IDeviceBackend();
    virtual std::vector<DeviceInterfaceRecord> List(DeviceInterfaceClass kind) = 0;
    // Null when the system cannot watch for changes.
    virtual std::unique_ptr<IDeviceMonitor> OpenMonitor() = 0;
};

// The backend that the functions below and new notifiers use. Setting null
// brings back the system's; returns the one it replaces.
QEL_API std::shared_ptr<IDeviceBackend> SetDeviceBackend(std::shared_ptr<IDeviceBackend> backend);
QEL_API std::shared_ptr<IDeviceBackend> GetDeviceBackend();

// Device lists; empty when nothing matches or the system cannot be asked.
// The ids are compared without regard to case.
QEL_API std::vector<std::string> GetDevicePaths(std::uint16_t vendorId, std::uint16_t productId);
QEL_API std::vector<std::string> GetUSBDevicePaths();
// The port names (by-id link or device node) of the USB device's serial ports.
QEL_API std::vector<std::string> GetSerialPortPaths(std::uint16_t vendorId, std::uint16_t productId);
// Every serial port's device path, not its port name.
QEL_API std::vector<std::string> GetSerialPortPaths();
QEL_API std::vector<std::string> GetUSBHubDevicePaths(std::uint16_t vendorId, std::uint16_t productId);

} // namespace qel
