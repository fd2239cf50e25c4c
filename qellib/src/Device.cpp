/*
 * Moves device descriptions and derives a repeatable identifier from them.
 */
#include "qel/Device.h"

#include <utility>

namespace qel {
namespace {

// Built when the library is loaded.
const UUID DeviceNamespace = "6942039d-1c08-4f7c-ae9b-f0b4f28d4b3c"_uuid;

} // namespace

Device::~Device() = default;

// The exchange leaves each field of the source empty, where a plain move would leave it
// unspecified.
DeviceDescription::DeviceDescription(DeviceDescription&& other) noexcept
    : model(std::exchange(other.model, {})), serial(std::exchange(other.serial, {})),
      manufacturer(std::exchange(other.manufacturer, {})), extra(std::exchange(other.extra, {}))
{
}

DeviceDescription& DeviceDescription::operator=(DeviceDescription&& other) noexcept
{
    if (this != &other) {
        model = std::exchange(other.model, {});
        serial = std::exchange(other.serial, {});
        manufacturer = std::exchange(other.manufacturer, {});
        extra = std::exchange(other.extra, {});
    }
    return *this;
}

// The manufacturer's UUID is the namespace for the serial, so equal serials of two makers differ.
// Model and extra have no influence.
UUID DeviceDescription::GenerateUUID() const
{
    return UUID::v5(UUID::v5(DeviceNamespace, manufacturer), serial);
}

} // namespace qel
