#pragma once

// Where the benchmarks of the running application start it: the private X
// server with its window list, and a network namespace with only its
// loopback, so that the program's look for instruments at their factory
// addresses stays on this machine.

#include "RavelinInstallation.h"
#include "XWindows.h"
#include "support/Display.h"
#include "support/NetNamespace.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <X11/Xlib.h>

namespace qel::bench {

struct RavelinStage
{
    test::XWindows windows;
    std::optional<test::NetNamespace> network;
};

// The stage, or null with the benchmark skipped and the reason given.
inline std::unique_ptr<RavelinStage> PrepareRavelinStage(benchmark::State& state, const std::string& networkTag)
{
    static test::Display display;
    if (!display.Ok())
    {
        state.SkipWithError(("no X server: " + display.Problem()).c_str());
        return nullptr;
    }
    if (*kRavelinProgram == '\0')
    {
        state.SkipWithError("the application is not part of this build");
        return nullptr;
    }
    // A window may vanish while the tree is walked (the splash, the
    // program's hidden helpers): Xlib's default answer to that ends the
    // process.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    auto stage = std::make_unique<RavelinStage>();
    if (!stage->windows.Ok())
    {
        state.SkipWithError("cannot open the X server");
        return nullptr;
    }
    try
    {
        stage->network.emplace(networkTag);
    }
    catch (const std::exception& e)
    {
        state.SkipWithError(e.what());
        return nullptr;
    }
    return stage;
}

} // namespace qel::bench
