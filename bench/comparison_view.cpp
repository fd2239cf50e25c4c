// LIBS: rvl_gui rvl_testsupport_gl
// The comparison view live on a private X server with Mesa's software
// rasteriser: with eight combined scans of 10,000 cells x 1001 points
// compared, how long after the last processor pass that a new record causes
// both comparisons are drawn; and how long WaitForDataAndUpdate takes for
// ten compared scans, as a report waits before it copies the plots.
#include "App/Node/ComparisonData.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/ComparisonView.h"
#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "GUI/Views/ScanViewWindow.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/FullScanMeasurement.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "WxGlBench.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace qel;
using Clock = std::chrono::steady_clock;

constexpr float kCell = 0.0075f;

FullScanMeasurement Record(int x, int y, int points, float offset)
{
    FullScanMeasurement m;
    m.position = {(static_cast<float>(x) + 0.5f) * kCell, (static_cast<float>(y) + 0.5f) * kCell, 0.0f};
    m.startFrequency = 30e6;
    m.frequencyStep = 1e6;
    m.pointCount = static_cast<std::uint64_t>(points);
    m.amplitudes.resize(static_cast<std::size_t>(points));
    const float level = static_cast<float>(-90 + 40 * std::exp(-std::hypot(x - 50.0, y - 50.0) / 20)) + offset;
    for (int i = 0; i < points; ++i)
        m.amplitudes[static_cast<std::size_t>(i)] = level - 0.01f * static_cast<float>(i % 97);
    m.UpdatePeak();
    return m;
}

std::shared_ptr<CombinedDataViewOptions> GridOptions(int side)
{
    auto options = std::make_shared<CombinedDataViewOptions>();
    options->scannerGridLayout = ScannerGridLayout::Standard;
    options->cellSize = kCell;
    ViewBox bounds;
    bounds.maximum = {static_cast<float>(side) * kCell, static_cast<float>(side) * kCell, 0.0f};
    options->mapBounds = bounds;
    return options;
}

// A project with `scans` combined scans of side x side cells, each cell one
// record of `points` points, shown compared in a scan view window.
struct Comparison
{
    Comparison(int scans, int side, int points)
    {
        node = std::make_shared<SpatialNode>(project.GetRoot());
        project.GetRoot()->AddChild(node);
        comparison->viewOptions = std::make_shared<ComparisonDataViewOptions>();
        for (int s = 1; s <= scans; ++s)
        {
            auto data = std::make_shared<CombinedScanData>();
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    data->AddMeasurement(Record(x, y, points, -static_cast<float>(s)), RepeatingBehavior::PeakHold);
            this->data.push_back(data);
            node->GetEntries()[static_cast<std::uint64_t>(s)] =
                std::make_shared<ScanDataEntry>(ScanDataEntry{data, GridOptions(side)});
            comparison->AddScanId(static_cast<std::uint64_t>(s));
        }
        frame = new wxFrame(nullptr, wxID_ANY, "bench");
        frame->SetClientSize(1280, 900);
        window = new ScanViewWindow(frame, nullptr);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(window, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        window->SetNode(node);
        window->SetComparisonData(comparison);
        view = dynamic_cast<ComparisonView*>(window->GetViews().at(0));
        view->WaitForDataAndUpdate();
        for (int i = 0; i < 20; ++i)
            bench::PumpOnce();
    }

    ~Comparison()
    {
        window->ClearView();
        frame->Destroy();
        bench::PumpOnce();
    }

    Project project;
    std::shared_ptr<SpatialNode> node;
    std::shared_ptr<ComparisonData> comparison = std::make_shared<ComparisonData>();
    std::vector<std::shared_ptr<CombinedScanData>> data;
    wxFrame* frame = nullptr;
    ScanViewWindow* window = nullptr;
    ComparisonView* view = nullptr;
};

// One new record in the first scan: both its processors pass, then both
// comparisons run and their plots are drawn.
void LastPassToComparisonDrawn(benchmark::State& state)
{
    if (!bench::StartWxGl(state))
        return;
    Comparison c(8, 100, 1001);
    const auto& first = c.view->GetScanRecords().begin()->second;
    std::mutex mutex;
    Clock::time_point lastPass{};
    auto passed = [&] {
        std::lock_guard lock(mutex);
        lastPass = Clock::now();
    };
    boost::signals2::scoped_connection a = first.spectral->dataReady.connect(passed);
    boost::signals2::scoped_connection b = first.spatial->dataReady.connect(passed);
    Clock::time_point spectralDrawn{}, spatialDrawn{};
    boost::signals2::scoped_connection s =
        c.view->GetSpectralWindow()->renderedSignal.connect([&](float) { spectralDrawn = Clock::now(); });
    boost::signals2::scoped_connection m =
        c.view->GetSpatialWindow()->renderedSignal.connect([&](float) { spatialDrawn = Clock::now(); });

    std::vector<double> latencies;
    int n = 0;
    for (auto _ : state)
    {
        const auto spectral0 = c.view->GetSpectralComparisonCount();
        const auto spatial0 = c.view->GetSpatialComparisonCount();
        const Clock::time_point start = Clock::now();
        c.data[0]->AddMeasurement(Record(n % 100, (n / 100) % 100, 1001, 5.0f), RepeatingBehavior::PeakHold);
        ++n;
        const auto limit = start + std::chrono::seconds(60);
        while (Clock::now() < limit &&
               (c.view->GetSpectralComparisonCount() == spectral0 || c.view->GetSpatialComparisonCount() == spatial0 ||
                c.view->IsComparisonPending() || spectralDrawn < start || spatialDrawn < start))
            bench::PumpOnce();
        Clock::time_point pass;
        {
            std::lock_guard lock(mutex);
            pass = lastPass;
        }
        const auto drawn = std::max(spectralDrawn, spatialDrawn);
        latencies.push_back(std::chrono::duration<double, std::milli>(drawn - pass).count());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
    {
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        state.counters["max_ms"] = latencies.back();
    }
}
BENCHMARK(LastPassToComparisonDrawn)->Iterations(20)->Unit(benchmark::kMillisecond);

// Both comparisons alone, without drawing: what the GUI thread spends per
// timer expiry on the eight scans' published data.
void BothComparisonsEightScans(benchmark::State& state)
{
    if (!bench::StartWxGl(state))
        return;
    Comparison c(8, 100, 1001);
    for (auto _ : state)
    {
        c.view->UpdateSpectralComparison();
        c.view->UpdateSpatialComparison();
    }
}
BENCHMARK(BothComparisonsEightScans)->Unit(benchmark::kMillisecond)->MinTime(1);

void WaitForDataAndUpdateTenScans(benchmark::State& state)
{
    if (!bench::StartWxGl(state))
        return;
    Comparison c(10, 100, 101);
    for (auto _ : state)
        c.view->WaitForDataAndUpdate();
}
BENCHMARK(WaitForDataAndUpdateTenScans)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
