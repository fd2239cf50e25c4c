/*
 * Builds the status line's list of connected device models from the device registry.
 */
#include "GUI/RavelinApp/DeviceStatusText.h"

#include <fmt/format.h>

#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/LegacyDevice.h"

namespace qel {

std::string BuildDeviceStatusText(const std::set<std::string>& models)
{
    std::string text = std::string("Connected ") + "devices" + " : ";
    if (models.empty())
        return text + "None";
    return text + fmt::format("[{}]", fmt::join(models, ", "));
}

std::set<std::string> CollectRegisteredModels()
{
    std::set<std::string> models;
    // Held until the function returns, so that the registry cannot change under the iterators
    // while the models are copied out.
    auto lock = DeviceRegistry::LockShared();
    for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
        if (it->second)
            models.insert(it->second->model);
    return models;
}

} // namespace qel
