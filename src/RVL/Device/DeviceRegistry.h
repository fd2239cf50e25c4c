#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace qel {

class Analyzer;
class LegacyDevice;
class Scanner;
class Vna;

// The one process-wide table of connected devices, keyed by
// "{manufacturer}{serial}" so that a device found again after it was
// unplugged is picked up under the same key. A device's own lock is never
// held together with the registry's lock.
namespace DeviceRegistry {

using Table = std::map<std::string, std::shared_ptr<LegacyDevice>, std::less<>>;
using Iterator = Table::const_iterator;

// "{manufacturer}{serial}", braces inside the texts copied unchanged.
std::string MakeKey(std::string_view manufacturer, std::string_view serial);

// Identifies the device (connect, query, disconnect, under its device lock)
// and files it under its key, replacing a device already filed there. The
// device when registered; empty when it could not be reached or identified.
std::shared_ptr<LegacyDevice> Register(std::shared_ptr<LegacyDevice> device);

std::shared_ptr<LegacyDevice> GetDevice(std::string_view key);
std::shared_ptr<Analyzer> GetAnalyzer(std::string_view key);
std::shared_ptr<Vna> GetVna(std::string_view key);
// Kind 0: the registered positioner under the key. Kind 1: the live-tracking
// positioner of the camera named by the key. Any other kind: empty.
std::shared_ptr<Scanner> GetScanner(std::string_view key, std::int32_t kind);

bool Remove(std::string_view key);

// Holds the table shared for iteration with Begin and End. Register and
// Remove must not be called while the guard is held.
std::shared_lock<std::shared_mutex> LockShared();
Iterator Begin();
Iterator End();

// Where kind-1 lookups get the live-tracking positioner of a camera. Unset,
// they give empty.
using LiveTrackingSource = std::function<std::shared_ptr<Scanner>(std::string_view cameraName)>;
void SetLiveTrackingSource(LiveTrackingSource source);

} // namespace DeviceRegistry

} // namespace qel
