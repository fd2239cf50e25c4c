// LIBS: rvl_device rvl_testsupport
// E6 scan planning over a full grid and over a checkerboard (every other
// base cell, the walk's worst case for restarts) at levels 1 to 4; and the
// reachability map of the whole base grid refined by a simulated arm whose
// dashboard answers after 1 ms, reporting the inverse-kinematics questions
// it takes (the map builder's cost is dominated by them). And the time from
// the emergency stop to its arrival at the controller while the controller
// holds its reply to another command (the goal: well under 100 ms).
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotE6ScanPlan.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/QelContextScope.h"

namespace {

using namespace std::chrono_literals;

qel::DobotMagicianE6Parameters Grid(int level, bool checkerboard)
{
    qel::DobotMagicianE6Parameters parameters;
    parameters.resolution = level;
    parameters.orientation = {0, 1, 0, 0};
    parameters.heights.Resize(77, 77, qel::DobotMagicianE6Parameters::NoHeight);
    for (int r = 0; r < 77; ++r)
        for (int c = 0; c < 77; ++c)
            if (!checkerboard || (r + c) % 2 == 0)
                parameters.heights.At(c, r) = static_cast<std::int16_t>((r * 7 + c * 3) % 50);
    return parameters;
}

void BM_PlanScan(benchmark::State& state)
{
    const auto parameters = Grid(static_cast<int>(state.range(0)), state.range(1) != 0);
    std::size_t cells = 0;
    for (auto _ : state) {
        const auto plan = qel::PlanDobotE6Scan(parameters, parameters.originPose, parameters.orientation);
        cells = plan.cells.size();
        benchmark::DoNotOptimize(plan.cells.data());
    }
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_PlanScan)
    ->ArgNames({"level", "checkerboard"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_ReachabilityMapWithArm(benchmark::State& state)
{
    qel::test::QelContextScope context;
    qel::test::DobotE6ArmSimulator sim;
    sim.dashboard.SetReplyDelay(1ms);
    // The arm reaches less than the analytic model allows: nothing beyond 420 mm.
    sim.dashboard.SetReachability([](const std::array<double, 6>& pose) {
        return pose[0] * pose[0] + pose[1] * pose[1] < 420.0 * 420.0;
    });
    qel::DobotMagicianE6Timings timings;
    qel::DobotMagicianE6 arm(sim.Settings(), timings);
    if (!arm.Connect())
        throw std::runtime_error("simulated arm did not connect");
    const auto robot = qel::ReachabilityRobotOf(arm);
    std::size_t before = 0, questions = 0;
    for (auto _ : state) {
        before = sim.dashboard.Commands().size();
        const auto map = qel::BuildReachabilityGrid({330, 0, 150, 180, 0, 0}, {0, 1, 0, 0}, 7.5, 77, 77, 38, 38,
                                                    &robot, {});
        questions = sim.dashboard.Commands().size() - before;
        benchmark::DoNotOptimize(map.Data());
    }
    state.counters["ik_calls"] = static_cast<double>(questions);
}
BENCHMARK(BM_ReachabilityMapWithArm)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EmergencyStopWhileAReplyIsHeld(benchmark::State& state)
{
    qel::test::QelContextScope context;
    qel::test::DobotE6ArmSimulator sim;
    qel::DobotMagicianE6Timings timings;
    qel::DobotMagicianE6 arm(sim.Settings(), timings);
    if (!arm.Connect())
        throw std::runtime_error("simulated arm did not connect");
    std::size_t stops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::future<qel::DobotReturn> reading;
        {
            qel::test::HeldReply hold(sim.dashboard, "GetAngle");
            reading = std::async(std::launch::async, [&] { return arm.SendCommand("GetAngle()"); });
            if (!hold.WaitHeld(std::chrono::seconds(20)))
                throw std::runtime_error("the reply was never held");
            state.ResumeTiming();
            arm.EmergencyStop();
            if (!sim.dashboard.WaitForCommand("EmergencyStop(1)", ++stops, std::chrono::seconds(20)))
                throw std::runtime_error("the stop never reached the controller");
            state.PauseTiming();
        }
        reading.get();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EmergencyStopWhileAReplyIsHeld)->Unit(benchmark::kMicrosecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
