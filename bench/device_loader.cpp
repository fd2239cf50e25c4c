// LIBS: rvl_project rvl_device rvl_testsupport
// One device-loader pass that finds 1, 8 and 20 new devices whose connect
// takes 300 ms (up to eight connect at once, so 20 take three rounds), and
// how long Stop waits for a loader thread that is pausing between passes
// (at most one 200 ms slice).
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/FakeDevices.h"
#include "App/Devices/DeviceLoader.h"
#include "RVL/Device/DeviceRegistry.h"

namespace {

using namespace std::chrono_literals;
using qel::test::FakeDevice;

void ClearRegistry()
{
    std::vector<std::string> keys;
    {
        auto lock = qel::DeviceRegistry::LockShared();
        for (auto it = qel::DeviceRegistry::Begin(); it != qel::DeviceRegistry::End(); ++it)
            keys.push_back(it->first);
    }
    for (const auto& key : keys)
        qel::DeviceRegistry::Remove(key);
}

void BM_PassWithNewDevices(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        ClearRegistry();
        std::vector<std::shared_ptr<FakeDevice>> devices;
        for (int i = 0; i < count; ++i)
            devices.push_back(std::make_shared<FakeDevice>("B" + std::to_string(i), 300ms));
        qel::DeviceKind kind{"bench", [&](const qel::DeviceKind::IsFree&) {
                                 std::vector<qel::DeviceCandidate> candidates;
                                 for (std::size_t i = 0; i < devices.size(); ++i)
                                     candidates.push_back({std::to_string(i), [device = devices[i]] { return device; }});
                                 return candidates;
                             }};
        qel::DeviceLoaderWaits waits;
        waits.sleep = [](std::chrono::milliseconds) {};
        qel::DeviceLoader loader({}, {kind}, {}, waits);
        state.ResumeTiming();
        loader.RunPass();
    }
    ClearRegistry();
    state.SetLabel(std::to_string(count) + " devices, 300 ms connects");
}
BENCHMARK(BM_PassWithNewDevices)->Arg(1)->Arg(8)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_StopLatency(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        qel::DeviceLoader loader({}, {}, {});
        loader.Start();
        while (loader.GetPassCount() == 0)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms); // somewhere inside a pause slice
        state.ResumeTiming();
        loader.Stop();
    }
}
BENCHMARK(BM_StopLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
BENCHMARK_MAIN();
