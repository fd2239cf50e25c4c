#pragma once

#include <future>
#include <string>

#include <boost/system/error_code.hpp>

#include "qel/Errors.h"
#include "qel/Export.h"
#include "qel/UUID.h"

namespace qel {

// What a device tells about itself. Only manufacturer and serial enter its
// identity.
struct QEL_API DeviceDescription {
    std::string model;
    std::string serial;
    std::string manufacturer;
    std::string extra;

    DeviceDescription() = default;
    DeviceDescription(const DeviceDescription&) = default;
    DeviceDescription& operator=(const DeviceDescription&) = default;
    // Moving leaves the source's fields empty.
    DeviceDescription(DeviceDescription&& other) noexcept;
    DeviceDescription& operator=(DeviceDescription&& other) noexcept;

    // v5(v5(device namespace, manufacturer), serial).
    UUID GenerateUUID() const;
};

// A connected device. The library defines the interface; concrete devices
// live with their drivers.
class QEL_API Device {
public:
    Device() = default;
    Device(const Device&) = default;
    Device& operator=(const Device&) = default;
    virtual ~Device();

    virtual std::future<boost::system::error_code> OpenAsync() = 0;
    virtual boost::system::error_code Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    // The nil UUID when the device cannot tell.
    virtual UUID GetUUID() = 0;
    virtual boost::system::error_code GetDescription(DeviceDescription& description) = 0;
    // Success while the device is still present and reachable.
    virtual boost::system::error_code CheckConnection() = 0;
};

} // namespace qel
