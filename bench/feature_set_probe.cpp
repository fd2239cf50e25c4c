// LIBS: rvl_gui
// The new-feature-set dialog with an instrument selected that never answers
// "*IDN?" (a simulated one on loopback, so each probe waits out its read
// time-out): for 10 s the toolkit's loop is turned as the application
// would, and the longest single turn is the longest time the window did
// not answer. The probes run on a worker, so this stays near a frame.
#include "GUI/FeatureSets/FeatureSetServices.h"
#include "GUI/FeatureSets/NewFeatureSetDialog.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"
#include "WxBench.h"
#include "support/ScpiSimulator.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/listbox.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace qel;
using Clock = std::chrono::steady_clock;

void LongestStallWithDeadResourceSelected(benchmark::State& state)
{
    if (!bench::StartWx(state))
        return;
    if (!Visa::Init())
    {
        state.SkipWithError("VISA did not start");
        return;
    }
    test::ScpiSimulator silent;
    silent.On("*IDN?", test::ScpiReply::Silence());
    FeatureSetServices services;
    services.makeConnection = [](const std::string& resource) -> std::unique_ptr<Connection> {
        return std::make_unique<VisaConnection>(resource, [](std::string_view, int) { return true; });
    };

    for (auto _ : state)
    {
        auto* dialog = new NewFeatureSetDialog(nullptr, {silent.ResourceName()}, services);
        dialog->Show();
        // The first showing of the window (mapping, first paint) is not
        // what is measured.
        for (const auto settled = Clock::now() + std::chrono::milliseconds(300); Clock::now() < settled;)
            wxTheApp->Yield(true);
        auto* devices = dynamic_cast<wxListBox*>(dialog->FindWindow("devices"));
        devices->SetSelection(0);
        wxCommandEvent selected(wxEVT_LISTBOX, devices->GetId());
        selected.SetInt(0);
        devices->ProcessWindowEvent(selected);

        Clock::duration longest{};
        int slowTurns = 0;
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end)
        {
            const auto turn = Clock::now();
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
            wxTheApp->Yield(true);
            const auto took = Clock::now() - turn;
            longest = std::max(longest, took);
            if (took > std::chrono::milliseconds(20))
                ++slowTurns;
        }
        dialog->Destroy();
        wxTheApp->ProcessIdle();
        state.counters["longest_stall_ms"] = std::chrono::duration<double, std::milli>(longest).count();
        state.counters["turns_over_20ms"] = slowTurns;
        state.counters["probes"] = static_cast<double>(silent.Connections());
    }
}
BENCHMARK(LongestStallWithDeadResourceSelected)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
