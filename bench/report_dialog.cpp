// LIBS: rvl_gui rvl_testsupport_gl
// The report dialog on a private X server with Mesa's software rasteriser:
// seconds per report entry of a finished combined scan (its spectrum and
// its map drawn off screen and put into the document by the dialog's
// worker), the whole report's time shared out over its entries, and the
// .docx bytes each picture adds.
#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/RootNode.h"
#include "App/Project/Project.h"
#include "GUI/Report/ReportGeneratingDialog.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Word/WordAutomation.h"
#include "support/GlContext.h"
#include "support/TempDir.h"

#include "WxGlBench.h"

#include <benchmark/benchmark.h>

#include <wx/frame.h>
#include <wx/log.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace qel;

// A finished combined scan of 42 x 29 cells, 201 points each.
std::shared_ptr<CombinedScanData> CombinedBoard()
{
    auto data = std::make_shared<CombinedScanData>();
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 42; ++x)
        {
            FullScanMeasurement m;
            // Cell centres on a 0.0075 pitch: x = 0 lies at 0.00375 and x = 41 at 0.31125.
            m.position = {(x + 0.5f) * 0.0075f, (y + 0.5f) * 0.0075f, 0.0f};
            m.startFrequency = 1e8;
            m.frequencyStep = 1e6;
            m.amplitudes.assign(201, -80.0f);
            // Only point 50 (1e8 + 50 * 1e6 = 1.5e8) rises above the -80 floor: -30 at cell (12,
            // 9), about -61.6 eight cells away, and still about -79.3 in the farthest corner, so
            // each cell peaks at the same frequency.
            m.amplitudes[50] = static_cast<float>(-80 + 50 * std::exp(-std::hypot(x - 12.0, y - 9.0) / 8));
            m.pointCount = m.amplitudes.size();
            // The peak comes from the amplitudes, so this has to follow the fill and precede the
            // move.
            m.UpdatePeak();
            data->AddMeasurement(std::move(m), RepeatingBehavior::PeakHold);
        }
    data->SetStatus(ScanDataStatus::Complete);
    return data;
}

void CombinedScanEntry(benchmark::State& state)
{
    if (!bench::StartWxGl(state))
        return;
    constexpr int entries = 4;
    Project project;
    auto node = std::make_shared<CombinedNode>(project.GetRoot());
    project.GetRoot()->AddChild(node);
    std::set<std::uint64_t> selection;
    for (int i = 0; i < entries; ++i)
        selection.insert(node->AddEntry(CombinedBoard(), std::make_shared<CombinedDataViewOptions>()));
    test::TempDir folder;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->Show();

    double seconds = 0;
    std::size_t pictures = 0;
    std::uintmax_t bytes = 0;
    for (auto _ : state)
    {
        ReportDialogServices services;
        services.reportsFolder = folder.Path();
        std::string saved;
        // Both callbacks hold references to locals, `saved` among them, so the dialog has to
        // finish within this iteration.
        services.openFile = [&](const std::string& path) { saved = path; };
        services.showError = [&](const std::string& message) { state.SkipWithError(message.c_str()); };
        auto* dialog = new ReportGeneratingDialog(frame, &project, &selection, services);
        dialog->Show();
        // The clock starts after construction and Show, so s_per_entry leaves out both, while the
        // benchmark's own time per iteration includes them.
        const auto start = std::chrono::steady_clock::now();
        while (!dialog->IsFinished())
        {
            // This thread keeps dispatching events while it waits; a plain blocking wait would
            // hold up whatever the dialog needs handled here.
            wxTheApp->ProcessPendingEvents();
            wxYield();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Read before Destroy, as the document is reached through the dialog.
        pictures += dialog->GetWord().GetDocument()->GetPictureCount();
        // The path stays empty unless openFile was called, and then no bytes are added.
        if (!saved.empty())
        {
            bytes += std::filesystem::file_size(saved);
            std::filesystem::remove(saved);
        }
        dialog->Destroy();
        wxTheApp->ProcessPendingEvents();
    }
    frame->Destroy();
    // With 3 iterations of 4 entries, the totals are divided by 12.
    const double runs = static_cast<double>(state.iterations());
    state.counters["s_per_entry"] = seconds / (runs * entries);
    state.counters["pictures_per_entry"] = static_cast<double>(pictures) / (runs * entries);
    // The whole file's size is shared out, text and packaging included; a run without pictures
    // gives 0 instead of a division by zero.
    state.counters["docx_bytes_per_picture"] = pictures ? static_cast<double>(bytes) / static_cast<double>(pictures) : 0;
}
BENCHMARK(CombinedScanEntry)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
