#pragma once

#include <shared_mutex>

namespace qel {

// The application's device reader/writer lock. The device loader holds it
// exclusively while it refreshes the device list; a scan task holds it
// shared for as long as it holds its devices, so the list does not change
// under a running scan.
std::shared_mutex& GetApplicationDeviceLock() noexcept;

// A shared hold on the application's device lock; waits while the device
// loader refreshes.
std::shared_lock<std::shared_mutex> AcquireSharedLock();

} // namespace qel
