#pragma once

#include <string>
#include <string_view>

#include "qel/DeviceEnumeration.h"

namespace qel {

// Devices as libudev sees them: USB devices of the "usb" subsystem, hubs by
// their device class, serial ports as the "tty" children of devices.
class UdevBackend final : public IDeviceBackend {
public:
    std::vector<DeviceInterfaceRecord> List(DeviceInterfaceClass kind) override;
    std::unique_ptr<IDeviceMonitor> OpenMonitor() override;
};

// The link in byIdFolder that resolves to deviceNode, or deviceNode itself.
std::string SerialPortName(std::string_view deviceNode, std::string_view byIdFolder = "/dev/serial/by-id");

} // namespace qel
