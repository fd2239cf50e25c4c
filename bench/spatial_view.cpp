// LIBS: rvl_gui rvl_testsupport_gl
// The spatial view live on a private X server with Mesa's software
// rasteriser: how long a stored record takes to reach the screen while a
// scan task writes at 100 Hz and at 1 kHz over a 121 x 41 grid (goal: p99
// at most 16 ms at 1 kHz), with the GUI thread's share of one core; and how
// long switching the scan view window to a finished scan of 100,000 records
// takes until its first full map is drawn.
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/SpatialView.h"
#include "RVL/App/Data/FullScanMeasurement.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "WxGlBench.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "CpuClock.h"

namespace {

using namespace qel;
using Clock = std::chrono::steady_clock;

// A record with a single amplitude, placed at the cell's centre: x = 60 at 7.5 mm gives 0.45375 m,
// half a cell from either edge, so rounding cannot move it into a neighbour. The level is -50 at
// cell (60, 20) and falls with distance towards -90; 20 cells away it is about -75.3.
FullScanMeasurement Cell(int x, int y, float cell)
{
    FullScanMeasurement m;
    m.position = {(static_cast<float>(x) + 0.5f) * cell, (static_cast<float>(y) + 0.5f) * cell, 0.0f};
    m.startFrequency = 1e8;
    m.frequencyStep = 1e6;
    m.amplitudes = {static_cast<float>(-90 + 40 * std::exp(-std::hypot(x - 60.0, y - 20.0) / 20))};
    m.pointCount = 1;
    m.UpdatePeak();
    return m;
}

// Fixes the map to the whole grid from the start, 0.9075 m x 0.3075 m for 121 x 41 cells. The
// latency handler indexes the result with the same column count, so bounds and cell size have to
// agree with it.
std::shared_ptr<SpatialDataViewOptions> GridOptions(int columns, int rows, float cell)
{
    auto options = std::make_shared<SpatialDataViewOptions>();
    options->scannerGridLayout = ScannerGridLayout::Standard;
    options->cellSize = cell;
    ViewBox bounds;
    bounds.maximum = {static_cast<float>(columns) * cell, static_cast<float>(rows) * cell, 0.0f};
    options->mapBounds = bounds;
    return options;
}

// Store to frame: record i is stored at stored[i]; the first frame drawn
// after an update whose grid holds its cell shows it.
void StoreToFrameLatency(benchmark::State& state)
{
    if (!bench::StartWxGl(state))
        return;
    constexpr int columns = 121, rows = 41;
    constexpr float cell = 0.0075f;
    // 10 ms at 100 Hz and 1 ms at 1 kHz. In three seconds that is about 300 or 3000 records, fewer
    // than the 4961 cells, so the writer is still busy when the measurement ends.
    const auto period = std::chrono::microseconds(1'000'000 / state.range(0));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->SetClientSize(1200, 600);
    auto* view = new SpatialView(frame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    auto data = std::make_shared<SpatialScanData>();
    view->SetData(data);
    view->SetViewOptions(GridOptions(columns, rows, cell));
    for (int i = 0; i < 20; ++i)
        bench::PumpOnce();

    // Sized in full beforehand, so it never reallocates while the writer and the render handler
    // use it. The mutex guards the time stamps in it.
    std::vector<Clock::time_point> stored(columns * rows);
    std::atomic<int> written{0};
    std::vector<double> latencies;
    int shown = 0;
    std::mutex storedMutex;
    // Runs for every rendered frame and takes the time first, so its own work is not counted. It
    // goes on from the first record not yet seen, so each record is timed once and in the order of
    // storing.
    auto rendered = view->GetInteractiveWindow()->renderedSignal.connect([&](float) {
        const auto now = Clock::now();
        const auto result = view->GetProcessor().GetData();
        if (!result)
            return;
        const int limit = written.load();
        std::lock_guard lock(storedMutex);
        while (shown < limit)
        {
            // Records fill the grid row by row: record 130 is x = 9, y = 1, which is element 130
            // again.
            const int x = shown % columns, y = shown / columns;
            const float v = result->amplitude[static_cast<std::size_t>(y) * columns + x];
            // NaN means that this frame's grid does not hold the record yet. It and all later ones
            // wait for another frame.
            if (std::isnan(v))
                break;
            latencies.push_back(std::chrono::duration<double, std::milli>(now - stored[shown]).count());
            ++shown;
        }
    });

    for (auto _ : state)
    {
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            auto next = Clock::now();
            for (int i = 0; i < columns * rows && !stop; ++i)
            {
                std::this_thread::sleep_until(next);
                // Advancing by a fixed period keeps the average rate: after a late wake-up the
                // next records follow sooner.
                next += period;
                const auto record = Cell(i % columns, i / columns, cell);
                {
                    // The stamp is taken before storing, so the latency includes AddMeasurement.
                    // The lock is released before that call, so storing does not hold up the
                    // render handler.
                    std::lock_guard lock(storedMutex);
                    stored[i] = Clock::now();
                }
                data->AddMeasurement(record, RepeatingBehavior::PeakHold);
                // Raised after the stamp and the data are in place, so the handler never looks at
                // a record that is still being stored.
                written = i + 1;
            }
        });
        const double cpu0 = ThreadCpuSeconds();
        const auto wall0 = Clock::now();
        const auto end = wall0 + std::chrono::seconds(3);
        while (Clock::now() < end)
        {
            bench::PumpOnce();
            // Without this pause the loop would spin and the GUI thread's share would be near 1
            // whatever the view costs.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        stop = true;
        writer.join();
        // Wall and CPU time are both read after the join, so they cover the same span.
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        state.counters["gui_cpu_share"] = (ThreadCpuSeconds() - cpu0) / wall;
    }
    std::sort(latencies.begin(), latencies.end());
    // With no record shown there is nothing to index, and the percentile counters are left out.
    // For 300 latencies p50 is element 150 and p99 element 297 of the sorted list.
    if (!latencies.empty())
    {
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        state.counters["records_shown"] = static_cast<double>(latencies.size());
    }

    // The handler refers to locals of this function, so it is disconnected before the frame goes.
    // Destroy defers deleting a top-level window, which is why events are pumped once more.
    rendered.disconnect();
    frame->Destroy();
    bench::PumpOnce();
}
// One iteration, because shown and written carry on across the loop: a second pass would store
// cells that already count as shown.
BENCHMARK(StoreToFrameLatency)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Switching the window to a finished scan of 100,000 records until the
// first frame that holds all of them.
void SwitchToLargeScan(benchmark::State& state)
{
    if (!bench::StartWxGl(state))
        return;
    constexpr int columns = 400, rows = 250;
    constexpr float cell = 0.0075f;
    auto data = std::make_shared<SpatialScanData>();
    for (int i = 0; i < columns * rows; ++i)
        data->AddMeasurement(Cell(i % columns, i / columns, cell), RepeatingBehavior::PeakHold);
    const auto entry = std::make_shared<ScanDataEntry>(ScanDataEntry{data, GridOptions(columns, rows, cell)});
    // An empty scan with the same grid. Going back to it before each pass, with the clock paused,
    // makes every timed switch start from a map without data.
    const auto other = std::make_shared<ScanDataEntry>(
        ScanDataEntry{std::make_shared<SpatialScanData>(), GridOptions(columns, rows, cell)});

    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->SetClientSize(1280, 720);
    auto* window = new ScanViewWindow(frame, nullptr);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(window, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    for (auto _ : state)
    {
        state.PauseTiming();
        window->SetScanDataEntry(other);
        for (int i = 0; i < 5; ++i)
            bench::PumpOnce();
        state.ResumeTiming();
        window->SetScanDataEntry(entry);
        auto* view = dynamic_cast<SpatialView*>(window->GetViews().at(0));
        bool full = false;
        auto rendered = view->GetInteractiveWindow()->renderedSignal.connect([&](float) {
            const auto result = view->GetProcessor().GetData();
            // The first and the last cell stand for the whole map. Once set, full stays true,
            // whatever later frames hold.
            full = full || (result && !std::isnan(result->amplitude.back()) && !std::isnan(result->amplitude.front()));
        });
        // Ends the wait with an error instead of hanging if no full map is ever drawn.
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (!full && Clock::now() < limit)
            bench::PumpOnce();
        if (!full)
            state.SkipWithError("the map was never drawn");
    }
    frame->Destroy();
    bench::PumpOnce();
}
BENCHMARK(SwitchToLargeScan)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
