#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {

class Connection;
class FeatureSetPrompts;
class KRTFeatureDiscovery;
class KRTMapStore;

// What the feature-set dialogs need of the application and the devices.
// Empty members take the process's own: the toolkit's message boxes, the
// process-wide store and a VISA connection per resource.
struct FeatureSetServices
{
    // The VISA resources the application knows, sorted; may throw the VISA
    // search's error.
    std::function<std::vector<std::string>()> getVisaResources;
    // Asks the device loader to connect again (refused while tasks run).
    std::function<void()> requestDeviceRefresh;

    std::shared_ptr<FeatureSetPrompts> prompts;
    KRTMapStore* store = nullptr;
    // An unopened connection to the resource.
    std::function<std::unique_ptr<Connection>(const std::string& resource)> makeConnection;
    // Runs on a discovery once its inputs are set, just before it starts.
    std::function<void(KRTFeatureDiscovery&)> prepareDiscovery;

    FeatureSetPrompts& Prompts() const;
    KRTMapStore& Store() const;
    std::unique_ptr<Connection> MakeConnection(const std::string& resource) const;
};

} // namespace qel
