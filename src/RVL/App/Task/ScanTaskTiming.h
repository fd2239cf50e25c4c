#pragma once

#include <chrono>
#include <functional>

namespace qel {

// The waits of a scan task. The defaults are the product's; tests shorten
// them or watch them through `sleep`.
struct ScanTaskTiming
{
    // How long each device lock is tried.
    std::chrono::milliseconds deviceLockTimeout{500};
    // Pause before each repeated measurement, after reconnecting.
    std::chrono::milliseconds retryDelay{200};
    // How a pause is spent; empty: the task thread sleeps.
    std::function<void(std::chrono::milliseconds)> sleep;

    void Wait(std::chrono::milliseconds duration) const;
};

} // namespace qel
