#pragma once

#include <set>
#include <string>

namespace qel {

// "Connected devices : None", or the models in brackets, each once, sorted.
std::string BuildDeviceStatusText(const std::set<std::string>& models);

// The models of the registered devices, read under the registry's lock.
std::set<std::string> CollectRegisteredModels();

} // namespace qel
