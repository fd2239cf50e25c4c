// LIBS: rvl_krt rvl_visa
// A full feature discovery of the candidate catalogue against an SCPI
// simulator that knows every header of it and answers at once.
// "Instant": pauses at zero and the drain time-outs at 5 ms, so what is
// measured is our own work plus the loopback round trips; the counter
// "commands" is the number of commands one run sends. "SpecifiedPauses":
// the same run with every pause at one hundredth of its specified value;
// the counter "specified_pauses_s" scales the difference to the instant run
// back up: the seconds that the specified pauses alone add to a discovery.
#include "RVL/Base/Log.h"
#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"
#include "RVL/KRT/KnownFeatures.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"
#include "support/ScpiSimulator.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string Trace()
{
    std::vector<float> values(1001);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = -60.0f + static_cast<float>(i % 37);
    std::string data(values.size() * 4, '\0');
    std::memcpy(data.data(), values.data(), data.size());
    return data;
}

std::string Header(std::string_view text)
{
    std::string header(text.substr(0, text.find(' ')));
    if (header.ends_with('?'))
        header.pop_back();
    return header;
}

// Every header of the catalogue taken, every fetch answered with a trace.
void Teach(qel::test::ScpiSimulator& sim)
{
    for (const qel::KRTFeature& f : qel::GetKnownFeatures())
    {
        if (!f.command.empty() && Header(f.command).find('{') == std::string::npos)
            sim.Accept(Header(f.command), "0");
        if (f.type == static_cast<std::int32_t>(qel::KRTFeatureType::FetchData))
            sim.On(f.command_query, qel::test::ScpiReply::Block(Trace()));
        else if (!f.command_query.empty())
            sim.Accept(Header(f.command_query), "0");
    }
    sim.Accept("INST", "SA", {"SA", "VNA"});
    sim.Accept("INST:SEL", "SWP", {"SWP", "NA"});
}

// One whole run; the time it took.
std::chrono::duration<double> Discover(qel::test::ScpiSimulator& sim, std::chrono::milliseconds pause,
                                       std::chrono::milliseconds retryPause, std::size_t* features = nullptr)
{
    qel::VisaConnection connection(sim.ResourceName(), [](std::string_view, int) { return true; });
    connection.Open();
    qel::KRTFeatureDiscovery discovery;
    qel::KRTDiscoveryTimings& t = discovery.Timings();
    t.commandPause = pause;
    t.retryPause = retryPause;
    t.drainTimeout = t.fetchDrainTimeout = t.blockReadTimeout = 5ms;
    t.queryTimeout = 2s;
    discovery.candidates = qel::GetKnownFeatures();
    discovery.connection = &connection;
    const auto began = std::chrono::steady_clock::now();
    discovery.Start();
    while (discovery.GetState() == qel::KRTFeatureDiscovery::Running)
        std::this_thread::sleep_for(1ms);
    const auto took = std::chrono::steady_clock::now() - began;
    if (discovery.GetState() != qel::KRTFeatureDiscovery::Finished)
        throw std::runtime_error(discovery.TakeLog());
    if (features)
        *features = discovery.GetResult().features.size();
    connection.Close();
    return took;
}

void Instant(benchmark::State& bench)
{
    qel::test::ScpiSimulator sim;
    sim.InterruptRepeatedQueries();
    Teach(sim);
    qel::Visa::Init();
    std::size_t commands = 0;
    std::size_t features = 0;
    for (auto _ : bench)
    {
        const std::size_t before = sim.Commands().size();
        Discover(sim, 0ms, 0ms, &features);
        commands = sim.Commands().size() - before;
    }
    bench.counters["commands"] = static_cast<double>(commands);
    bench.counters["features"] = static_cast<double>(features);
}

void SpecifiedPauses(benchmark::State& bench)
{
    qel::test::ScpiSimulator sim;
    sim.InterruptRepeatedQueries();
    Teach(sim);
    qel::Visa::Init();
    const double instant = Discover(sim, 0ms, 0ms).count();
    double scaled = 0.0;
    for (auto _ : bench)
        scaled = Discover(sim, 1ms, 4ms).count();
    bench.counters["specified_pauses_s"] = (scaled - instant) * 100.0;
}

} // namespace

BENCHMARK(Instant)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SpecifiedPauses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    qel::StopLogging();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
