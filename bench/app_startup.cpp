// LIBS: rvl_gui
// The desktop application's start-up as a user sees it: the time from
// launching the real executable until its main window is shown on a
// private X server, with an empty "compensation" folder and with 200 probe
// tables in it (each file there is read and parsed before the window
// opens). The window is looked for every 5 ms; each started program is
// killed once its window is seen, and dies with the benchmark in any case.
// The program runs in a network namespace with only its loopback, so that
// its look for instruments at their factory addresses stays on this machine.
#include "RVL/System/Version.h"
#include "RavelinInstallation.h"
#include "RavelinStage.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include <X11/Xlib.h>

namespace {

using namespace qel;
using namespace qel::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A probe table of a four-probe set over 101 frequencies, amplitude and
// phase, as a calibration delivers it.
std::string CompensationTable(int id)
{
    constexpr int kProbes = 4, kPoints = 101;
    std::string frequencies;
    for (int i = 0; i < kPoints; ++i)
        frequencies += fmt::format("{}{}", i ? "," : "", 1 + 10 * i);
    std::string amplitudes;
    for (int p = 0; p < kProbes; ++p)
    {
        amplitudes += p ? ",[" : "[";
        for (int i = 0; i < kPoints; ++i)
            amplitudes += fmt::format("{}{:.2f}", i ? "," : "", 20.0 + 0.05 * i + p);
        amplitudes += "]";
    }
    std::string phases;
    for (int i = 0; i < kPoints; ++i)
    {
        phases += i ? ",[" : "[";
        for (int p = 0; p < kProbes; ++p)
            phases += fmt::format("{}{:.1f}", p ? "," : "", -1.5 * i + 10.0 * p);
        phases += "]";
    }
    return fmt::format(R"({{"compensation_id":"Probe set {}","probe_count":{},)"
                       R"("amplitude":{{"frequencies":[{}],"values":[{}]}},)"
                       R"("phase":{{"frequencies":[{}],"values":[{}]}}}})",
                       id, kProbes, frequencies, amplitudes, frequencies, phases);
}

// The installation with that many probe tables in its compensation folder.
struct Installation : RavelinInstallation
{
    explicit Installation(int tables)
    {
        for (int i = 0; i < tables; ++i)
            WriteText(AppFolder() + fmt::format("/compensation/probes{:03}.json", i), CompensationTable(i));
    }
};

enum class Outcome
{
    Shown,
    Ended,
    TimedOut
};

// Starts the program and waits for its main window; the time is the
// launch-to-window interval, the program is killed afterwards.
Outcome LaunchOnce(test::XWindows& windows, const Installation& installation, const std::string& title,
                   Clock::duration* took)
{
    const std::string output = installation.temp / "output.txt";
    Outcome outcome = Outcome::TimedOut;
    {
        const auto start = Clock::now();
        LaunchedRavelin program(installation.AppFolder(), output);
        if (!program.Started())
            return Outcome::Ended;
        for (const auto end = start + 120s; Clock::now() < end;)
        {
            if (!windows.Find(title).empty())
            {
                outcome = Outcome::Shown;
                break;
            }
            if (program.WaitExit(0ms))
            {
                outcome = Outcome::Ended;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        *took = Clock::now() - start;
    }
    // The server drops the window of a killed client on its own time; the
    // next launch must not find this one.
    for (const auto end = Clock::now() + 30s; Clock::now() < end && !windows.Find(title).empty();)
        std::this_thread::sleep_for(5ms);
    return outcome;
}

void LaunchToMainWindow(benchmark::State& state)
{
    const auto stage = PrepareRavelinStage(state, "startup");
    if (!stage)
        return;
    const Installation installation(static_cast<int>(state.range(0)));
    const std::string title = GetVersionString();
    Clock::duration took{};
    // The program's thread, whose end kills it, is the namespace's.
    const auto launchOnce = [&] {
        return stage->network->Within([&] { return LaunchOnce(stage->windows, installation, title, &took); });
    };

    // The first start after a build fills the file and font caches.
    if (launchOnce() != Outcome::Shown)
    {
        state.SkipWithError(("no main window:\n" + ReadText(installation.temp / "output.txt")).c_str());
        return;
    }
    for (auto _ : state)
    {
        if (launchOnce() != Outcome::Shown)
        {
            state.SkipWithError(("no main window:\n" + ReadText(installation.temp / "output.txt")).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}
BENCHMARK(LaunchToMainWindow)
    ->ArgName("compensation_files")
    ->Arg(0)
    ->Arg(200)
    ->UseManualTime()
    ->MinTime(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
