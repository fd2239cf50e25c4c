// LIBS: rvl_gui rvl_testsupport
// The E6 reachability map as the control panel builds it, on a private X
// server: from the start until the map is stored, with the kinematic test
// alone, with a scripted robot that takes 5 ms per inverse-kinematics
// question (the border check, each step a round trip through the GUI
// thread), and on a plane through three points with an instant move (what
// "Record Point 3 & Build Map" costs); and how long the GUI thread stalls
// when a running build is stopped.
#include <chrono>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>

#include "GUI/Robot/DobotE6MapBuilder.h"
#include "GUI/Robot/RobotDialogs.h"
#include "GUI/Robot/RobotPanelHost.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "WxBench.h"
#include "support/FakeDobotE6Arm.h"

namespace {

using namespace std::chrono_literals;
using namespace qel;

class Host final : public IRobotPanelHost
{
public:
    void RedrawCanvas() override {}
    std::array<float, 3> GetProbePosition() const override { return {}; }
    void SetProbePosition(const std::array<float, 3>&) override {}
    void ForgetScanner() override {}
    void ApplyRailPattern(bool) override {}
    void ShowReachabilityMap(const GridData<ScannerCellState>&) override {}
    void ResetCanvasGrid() override {}
    bool HasHeightControl() const override { return false; }
    double GetHeight() const override { return 0; }
    void SetHeight(double) override {}
};

class QuietDialogs final : public RobotDialogs
{
public:
    int Message(wxWindow*, const wxString&, const wxString&, long) override { return wxOK; }
    long Number(wxWindow*, const wxString&, const wxString&, const wxString&, long, long, long) override { return -1; }
    std::unique_ptr<RobotProgress> Progress(wxWindow*, const wxString&, const wxString&, bool) override
    {
        struct Endless : RobotProgress
        {
            bool Update(int) override { return true; }
        };
        return std::make_unique<Endless>();
    }
};

wxFrame* Frame(benchmark::State& state)
{
    if (!bench::StartWx(state))
        return nullptr;
    static wxFrame* frame = [] {
        static QuietDialogs dialogs;
        RobotDialogs::Install(&dialogs);
        return new wxFrame(nullptr, wxID_ANY, "bench");
    }();
    return frame;
}

void RunUntil(const bool& finished)
{
    while (!finished) {
        wxTheApp->ProcessPendingEvents();
        std::this_thread::yield();
    }
}

void BM_MapAroundTool(benchmark::State& state)
{
    wxFrame* frame = Frame(state);
    if (!frame)
        return;
    const bool verify = state.range(0) != 0;
    auto arm = std::make_shared<test::FakeDobotE6Arm>();
    arm->connected = true;
    std::atomic<long> questions{0};
    arm->inverseKinematics = [&](const E6Pose& pose) {
        ++questions;
        std::this_thread::sleep_for(5ms);
        return pose[0] * pose[0] + pose[1] * pose[1] < 420.0 * 420.0;
    };
    Host host;
    DobotMagicianE6Parameters parameters;
    DobotE6MapBuilder builder;
    for (auto _ : state) {
        bool finished = false;
        builder.BuildE6Map(frame, &host, arm, arm, verify, &parameters, [&](bool busy) { finished = !busy; }, {});
        RunUntil(finished);
    }
    state.counters["ik_calls"] = benchmark::Counter(static_cast<double>(questions.load()) /
                                                    static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MapAroundTool)->ArgName("robot_check")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapOnThreePoints(benchmark::State& state)
{
    wxFrame* frame = Frame(state);
    if (!frame)
        return;
    auto arm = std::make_shared<test::FakeDobotE6Arm>();
    arm->connected = true;
    Host host;
    DobotMagicianE6Parameters parameters;
    DobotE6MapBuilder builder;
    const std::vector<E6Pose> points{{300, 0, 100, 180, 0, 0}, {400, 0, 100, 180, 0, 0}, {300, 100, 100, 180, 0, 0}};
    for (auto _ : state) {
        bool finished = false;
        builder.BuildPointBasedMap(points, frame, &host, arm, arm, true, &parameters,
                                   [&](bool busy) { finished = !busy; }, {});
        RunUntil(finished);
    }
}
BENCHMARK(BM_MapOnThreePoints)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StopRunningBuild(benchmark::State& state)
{
    wxFrame* frame = Frame(state);
    if (!frame)
        return;
    auto arm = std::make_shared<test::FakeDobotE6Arm>();
    arm->connected = true;
    arm->inverseKinematics = [](const E6Pose&) {
        std::this_thread::sleep_for(5ms);
        return true;
    };
    Host host;
    DobotMagicianE6Parameters parameters;
    DobotE6MapBuilder builder;
    for (auto _ : state) {
        state.PauseTiming();
        builder.BuildE6Map(frame, &host, arm, arm, true, &parameters, {}, {});
        // Let the worker reach the border check, where it waits on the GUI.
        for (int i = 0; i < 20; ++i) {
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(5ms);
        }
        state.ResumeTiming();
        builder.Stop();
    }
}
BENCHMARK(BM_StopRunningBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
