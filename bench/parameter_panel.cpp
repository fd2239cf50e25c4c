// LIBS: rvl_gui
// Building the settings panel of an SCPI analyzer whose feature set holds
// every one of the candidate features discovery tests: the time between
// choosing the instrument on the analyzer page and seeing its settings.
#include "GUI/Properties/AutoSCPIAnalyzerParametersPanel.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/KRT/KnownFeatures.h"
#include "WxBench.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>

namespace {

using namespace qel;

void BuildCandidatePanel(benchmark::State& state)
{
    if (!bench::StartWx(state))
        return;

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
