#pragma once

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>
#include <string>

#include "support/Display.h"

namespace qel::bench {

// Window benchmarks run on one private X server and one wx application for
// the whole program, both started on the main thread by the first
// benchmark that asks: wx cannot be started twice in one process. Without
// them the benchmark is skipped with the reason instead of timing nothing.
inline bool StartWx(benchmark::State& state)
{
    static test::Display display;
    if (!display.Ok())
    {
        state.SkipWithError(("no X server: " + display.Problem()).c_str());
        return false;
    }
    static const bool started = [] {
        // The toolkit's OpenGL windows need GLX.
        ::setenv("GDK_BACKEND", "x11", 1);
        wxApp::SetInstance(new wxApp);
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
            return false;
        // A log window would wait for a click that never comes.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        return true;
    }();
    if (!started)
        state.SkipWithError("the window toolkit did not start");
    return started;
}

// One turn of the toolkit's loop: queued events, idle handlers, paints.
inline void PumpOnce()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxYield();
}

} // namespace qel::bench
