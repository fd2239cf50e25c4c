// LIBS: rvl_gui
// Building the settings panel of an SCPI analyzer whose feature set holds
// every one of the candidate features discovery tests: the time between
// choosing the instrument on the analyzer page and seeing its settings.
#include "GUI/Properties/AutoSCPIAnalyzerParametersPanel.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/KRT/KnownFeatures.h"
#include "support/Display.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdlib>

namespace {

using namespace qel;

void BuildCandidatePanel(benchmark::State& state)
{
    static test::Display display;
    if (!display.Ok())
    {
        state.SkipWithError(("no X server: " + display.Problem()).c_str());
        return;
    }
    static const bool started = [] {
        ::setenv("GDK_BACKEND", "x11", 1);
        wxApp::SetInstance(new wxApp);
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        return wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }();
    if (!started)
    {
        state.SkipWithError("the window toolkit did not start");
        return;
    }

    test::TempDir folder;
    KRTFeatureSet set;
    set.features = GetKnownFeatures();
    KRTMapStore::Instance().SetDirectory(folder.Path());
    KRTMapStore::Instance().Set("QEL Technologies", "BENCH", "", set);
    AutoSCPIAnalyzerParameters parameters;
    parameters.manufacturer = "QEL Technologies";
    parameters.serial = "BENCH";

    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->SetClientSize(900, 500);
    frame->Show();
    std::size_t rows = 0;
    for (auto _ : state)
    {
        // As the analyzer page builds it, through the analyzer record.
        auto* panel = new AutoSCPIAnalyzerParametersPanel(frame, static_cast<AnalyzerParameters*>(&parameters));
        rows = panel->GetRows().size();
        state.PauseTiming();
        panel->Destroy();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations());
    frame->Destroy();
    wxTheApp->ProcessIdle();
    KRTMapStore::Instance().SetDirectory(folder.Path() + "/none", true);
}
BENCHMARK(BuildCandidatePanel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
