#pragma once

// Helpers for running feature discovery in tests: programs that include
// this link the instrument scripting library.

#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"
#include "RVL/Visa/Connection.h"

#include <chrono>
#include <thread>

namespace qel::test {

// Pauses cut to nothing and time-outs cut to what a simulator on loopback
// needs, with room for a loaded machine where a reply does come.
inline void MakeFast(KRTFeatureDiscovery& discovery)
{
    using namespace std::chrono_literals;
    KRTDiscoveryTimings& t = discovery.Timings();
    t.commandPause = t.retryPause = 0ms;
    t.identifyTimeout = t.resetTimeout = t.sweepTimeout = t.errorTimeout = 10s;
    t.queryTimeout = 250ms; // every unknown query waits this long
    t.drainTimeout = 50ms;
    t.fetchDrainTimeout = 100ms;
    t.blockHeadTimeout = 1s;
    t.blockReadTimeout = 200ms;
}

// The state the worker ended in; still running after the limit is a failure
// of the caller's expectations.
inline std::int32_t WaitForEnd(const KRTFeatureDiscovery& discovery,
                               std::chrono::seconds limit = std::chrono::seconds(180))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (discovery.GetState() <= KRTFeatureDiscovery::Running && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return discovery.GetState();
}

} // namespace qel::test
