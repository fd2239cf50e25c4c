// LIBS: rvl_gui
// The desktop application's close as a user sees it: the time from the
// window manager's close request to the main window until the process has
// ended, on a private X server. With a device probe in progress, the data
// folder names one manual VISA address: a TCP peer on loopback that accepts
// and never answers, so the device loader's identity query waits its whole
// time-out; the close is asked for as soon as the query has arrived. Without
// one, the close is asked for once the window is shown. The program runs in
// a network namespace with only its loopback, so that its look for
// instruments at their factory addresses stays on this machine. Each started
// program dies with the benchmark in any case.
#include "RVL/System/Version.h"
#include "RavelinInstallation.h"
#include "RavelinStage.h"
#include "support/LoopbackTcpPeer.h"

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

// One start and close; the close-to-exit time, or why there is none.
struct Closed
{
    Clock::duration took{};
    std::string problem;
};

Closed CloseOnce(test::XWindows& windows, const std::string& title, bool probing)
{
    RavelinInstallation installation;
    std::optional<test::LoopbackTcpPeer> peer;
    if (probing)
    {
        peer.emplace();
        WriteText(installation.DataFolder() + "/visa_addresses",
                  fmt::format("TCPIP0::127.0.0.1::{}::SOCKET\n", peer->Port()));
    }
    const std::string output = installation.temp / "output.txt";
    LaunchedRavelin program(installation.AppFolder(), output);
    if (!program.Started())
        return {{}, "the application could not be started"};
    const auto frame = windows.WaitFor(title, 120s);
    if (!frame)
        return {{}, "no main window:\n" + ReadText(output)};
    test::TcpPeerConnection probe;
    if (peer)
    {
        probe = peer->Accept(60s);
        if (!probe.IsValid() || probe.Receive(1, 60s).empty())
            return {{}, "the device loader sent no query to the manual address:\n" + ReadText(output)};
    }
    const auto start = Clock::now();
    windows.RequestClose(*frame);
    if (!program.WaitExit(60s))
        return {{}, "the application did not end within a minute of the close"};
    Closed closed{Clock::now() - start, {}};
    if (program.ExitCode() != 0)
        closed.problem = "the application did not end with status 0:\n" + ReadText(output);
    // The server drops the window of an ended client on its own time; the
    // next start must not find this one.
    for (const auto end = Clock::now() + 30s; Clock::now() < end && !windows.Find(title).empty();)
        std::this_thread::sleep_for(5ms);
    return closed;
}

void CloseToExit(benchmark::State& state)
{
    const auto stage = PrepareRavelinStage(state, "close");
    if (!stage)
        return;
    const std::string title = GetVersionString();
    const bool probing = state.range(0) != 0;
    for (auto _ : state)
    {
        const Closed closed = stage->network->Within([&] { return CloseOnce(stage->windows, title, probing); });
        if (!closed.problem.empty())
        {
            state.SkipWithError(closed.problem.c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(closed.took).count());
    }
}
BENCHMARK(CloseToExit)
    ->ArgName("probe_in_progress")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
