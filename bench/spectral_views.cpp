// LIBS: rvl_gui rvl_testsupport_gl
// The spectral and S21 sweep views live on a private X server with Mesa's
// software rasteriser: one spectral Update of a 100,000-point result (with
// and without painting it), and the S21 view under a scan task that stores
// 50 sweeps a second of 1001 frequencies over 77 x 77 cells: the GUI
// thread's time per sweep event and how many events wait at most.
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "GUI/Views/SpectralView.h"
#include "GUI/Views/VNASweepView.h"
#include "RVL/App/Data/FullScanMeasurement.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/App/Data/VnaSweepScanData.h"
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
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>
#include "CpuClock.h"

namespace {

using namespace qel;
using Clock = std::chrono::steady_clock;

// Returns the frame, which the caller destroys, and hands out the view through made; the view is
// the frame's child and goes with it. make is a plain function pointer, so a lambda passed here
// cannot capture anything. Callers cast made back to the type that their lambda created.
wxFrame* Host(wxWindow* (*make)(wxWindow*), int width, int height, wxWindow** made)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->SetClientSize(width, height);
    *made = make(frame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(*made, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    // Gives the view its size now instead of at some later size event.
    frame->Layout();
    return frame;
}

// Update of a 100,000-point spectrum with two peaks; arg 1 also paints it.
void SpectralUpdate(benchmark::State& state)
{
    if (!bench::StartWxGl(state))
        return;
    const bool paint = state.range(0) != 0;
    wxWindow* made = nullptr;
    wxFrame* frame = Host([](wxWindow* parent) -> wxWindow* { return new SpectralView(parent); }, 1200, 300, &made);
    auto* view = static_cast<SpectralView*>(made);
    auto data = std::make_shared<SpectralScanData>();
    FullScanMeasurement m;
    m.startFrequency = 9e3;
    m.frequencyStep = 30e3;
    m.pointCount = 100'000;
    m.amplitudes.resize(m.pointCount);
    // A ripple of 4 around -95, raised by 50 at every 25,000th point, that is at points 0, 25,000,
    // 50,000 and 75,000.
    for (std::size_t i = 0; i < m.amplitudes.size(); ++i)
        m.amplitudes[i] = static_cast<float>(-95.0 + 4.0 * std::sin(static_cast<double>(i) * 0.01) +
                                             (i % 25'000 == 0 ? 50.0 : 0.0));
    m.UpdatePeak();
    // Stores the record from a thread other than the GUI thread, as a scan task would. The join
    // makes sure that storing is over before the peak list is replaced below.
    std::thread task([&] { data->AddMeasurement(m, RepeatingBehavior::PeakHold); });
    task.join();
    {
        std::unique_lock lock(data->dataLock);
        // Names two of the raised points, 750.009 MHz and 1500.009 MHz. The block frees the lock
        // before the view is given the data.
        data->peakFrequencies = {9e3 + 25'000 * 30e3, 9e3 + 50'000 * 30e3};
    }
    view->SetData(data);
    view->SetViewOptions(std::make_shared<SpectralDataViewOptions>());
    // The first update and the pumping after it happen before the loop, so that setting up the
    // window is not timed.
    view->WaitForDataAndUpdate();
    for (int i = 0; i < 20; ++i)
        bench::PumpOnce();
    for (auto _ : state)
    {
        view->Update();
        // The loop pumps no events, so painting has to be asked for directly to fall within the
        // iteration.
        if (paint)
            view->GetInteractiveWindow()->Update();
    }
    frame->Destroy();
    for (int i = 0; i < 5; ++i)
        bench::PumpOnce();
}
BENCHMARK(SpectralUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1);

// A scan task stores one cell's sweep of 1001 points (both orientations)
// every 20 ms and signals; the GUI thread handles what arrives for three
// seconds. Reported: GUI thread CPU per handled event, the largest number
// of events waiting, and whether every event was handled.
void SweepAt50PerSecond(benchmark::State& state)
{
    if (!bench::StartWxGl(state))
        return;
    constexpr std::uint64_t points = 1001;
    constexpr int side = 77;
    constexpr std::size_t cells = static_cast<std::size_t>(side) * side;
    wxWindow* made = nullptr;
    wxFrame* frame = Host([](wxWindow* parent) -> wxWindow* { return new VNASweepView(parent); }, 900, 900, &made);
    auto* view = static_cast<VNASweepView*>(made);
    auto data = std::make_shared<VnaSweepScanData>();
    {
        std::unique_lock lock(data->dataLock);
        data->startFrequency = 1e6;
        data->frequencyStep = 3e6;
        data->pointCount = points;
        data->gridWidth = side;
        data->gridHeight = side;
        // Each map holds 2 orientations x 1001 frequencies x 5929 cells, about 11.9 million floats
        // or 47 MB. NaN marks a cell without a value.
        data->amplitudeMaps.assign(2 * points * cells, std::numeric_limits<float>::quiet_NaN());
        data->phaseMaps.assign(2 * points * cells, std::numeric_limits<float>::quiet_NaN());
        // Minus infinity lets the first amplitude win in std::max below. NaN would not do: it
        // compares false with everything and would stay there for good.
        data->peakAmplitudes.assign(points, -std::numeric_limits<float>::infinity());
    }
    auto options = std::make_shared<VnaSweepDataViewOptions>();
    // Lies between two sweep points, 499 at 1.498 GHz and 500 at 1.501 GHz.
    options->selectedFrequency = 1.5e9;
    options->frequencySelected = true;
    view->SetData(data);
    view->SetViewOptions(options);
    for (int i = 0; i < 20; ++i)
        bench::PumpOnce();

    for (auto _ : state)
    {
        std::atomic<bool> stop{false};
        std::thread task([&] {
            auto next = Clock::now();
            // Wraps round so that the task can run until it is stopped. At 50 sweeps a second a
            // full round takes about 119 seconds, so three seconds fill about 150 cells, nearly
            // two rows.
            for (std::size_t c = 0; !stop; c = (c + 1) % cells)
            {
                {
                    // Held for the whole sweep, so a reader that takes the lock never sees half of
                    // one. It is released before sweepSignal, so a handler that locks the data
                    // does not block on this thread.
                    std::unique_lock lock(data->dataLock);
                    for (std::size_t o = 0; o < 2; ++o)
                        for (std::uint64_t n = 0; n < points; ++n)
                        {
                            const float a = static_cast<float>(-80.0 + 30.0 * std::exp(-static_cast<double>(c % side) / 20.0) -
                                                               0.01 * static_cast<double>(n));
                            // Orientation is the outermost index, then frequency, then cell: o =
                            // 1, n = 2, c = 3 gives 1003 * 5929 + 3 = 5,946,790. Neighbouring
                            // frequencies of one cell are therefore 5929 elements apart.
                            const std::size_t i = (o * points + n) * cells + c;
                            data->amplitudeMaps[i] = a;
                            data->phaseMaps[i] = static_cast<float>((c * 7 + n) % 360) - 180.0f;
                            data->peakAmplitudes[n] = std::max(data->peakAmplitudes[n], a);
                        }
                }
                data->sweepSignal();
                next += std::chrono::milliseconds(20);
                std::this_thread::sleep_until(next);
            }
        });
        // Starting values, so that events from setting up the view do not count.
        const auto handled0 = view->GetHandledEventCount();
        const auto queued0 = view->GetQueuedEventCount();
        const double cpu0 = ThreadCpuSeconds();
        const auto end = Clock::now() + std::chrono::seconds(3);
        std::uint64_t deepest = 0;
        while (Clock::now() < end)
        {
            bench::PumpOnce();
            // Sampled after a pump, so it shows what that pump left waiting.
            deepest = std::max(deepest, view->GetQueuedEventCount() - view->GetHandledEventCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The task ends before the queue is drained, so no new sweep arrives while the loop below
        // catches up.
        stop = true;
        task.join();
        // What is still queued is handled before the figures are taken.
        const auto limit = Clock::now() + std::chrono::seconds(30);
        // Compares the totals, not the differences from the starting values. If the 30 seconds run
        // out first, all_handled reports 0.
        while (view->GetHandledEventCount() < view->GetQueuedEventCount() && Clock::now() < limit)
            bench::PumpOnce();
        const auto handled = view->GetHandledEventCount() - handled0;
        // Read after draining, so the CPU time and the event count cover the same events.
        const double cpu = ThreadCpuSeconds() - cpu0;
        state.counters["events"] = static_cast<double>(handled);
        state.counters["gui_ms_per_event"] = handled ? cpu * 1e3 / static_cast<double>(handled) : 0.0;
        state.counters["max_queue_depth"] = static_cast<double>(deepest);
        state.counters["all_handled"] = view->GetQueuedEventCount() - queued0 == handled ? 1.0 : 0.0;
    }
    frame->Destroy();
    for (int i = 0; i < 5; ++i)
        bench::PumpOnce();
}
// The pass sets its own length of three seconds, and the counters are overwritten by each pass, so
// one iteration is enough.
BENCHMARK(SweepAt50PerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
