#pragma once

#include <set>
#include <string>

namespace qel {

// "Connected devices : None", or the models in brackets, each once, sorted.
std::string BuildDeviceStatusText(const std::set<std::string>& models);

// The models of the registered devices, read under the registry's lock.
std::set<std::string> CollectRegisteredModels();

// The notice shown once per version: "{version}\n\nYour version has been
// updated.\n".
std::string MakeChangelogNotice(const std::string& version);

} // namespace qel
