// LIBS: rvl_device
// Probe detection on 1920 x 1080 frames: the cost of one pass of each kind,
// and the detector's CPU use while the camera shows one static frame.

#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Device/Camera/FrameSource.h"
#include "../tests/RVL/Device/Camera/ProbePictures.h"
#include "../tests/RVL/Device/Camera/SyntheticCamera.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <thread>

namespace {

using namespace qel;

cv::Mat ProbeFrame()
{
    cv::Mat frame = test::BlackFrame();
    test::DrawMarkerProbe(frame, 0, {300, 540}, 60, 7.1f);
    return frame;
}

void BM_Calibration(benchmark::State& state)
{
    const cv::Mat frame = ProbeFrame();
    CameraProbeDetector detector(nullptr, CameraProbeDetector::WithoutWorker{});
    for (auto _ : state) {
        detector.RunPass(frame); // calibrates
        if (!detector.IsCalibrated())
            state.SkipWithError("no calibration");
        state.PauseTiming();
        detector.RunPass(test::BlackFrame()); // tracking loses it: calibrate again next time
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Calibration)->Unit(benchmark::kMillisecond);

void BM_Tracking(benchmark::State& state)
{
    const cv::Mat frame = ProbeFrame();
    CameraProbeDetector detector(nullptr, CameraProbeDetector::WithoutWorker{});
    detector.RunPass(frame);
    for (auto _ : state) {
        detector.RunPass(frame);
        if (detector.GetStatus() != 0)
            state.SkipWithError("probe lost");
    }
}
BENCHMARK(BM_Tracking)->Unit(benchmark::kMillisecond);

void BM_RedBlob(benchmark::State& state)
{
    cv::Mat frame = test::BlackFrame();
    cv::circle(frame, {960, 540}, 20, cv::Scalar(0, 0, 255), cv::FILLED);
    CameraProbeDetector detector(nullptr, CameraProbeDetector::WithoutWorker{});
    detector.SetAlternateProbe(true);
    for (auto _ : state)
        detector.RunPass(frame);
}
BENCHMARK(BM_RedBlob)->Unit(benchmark::kMillisecond);

// CPU seconds the whole process spends per wall second while a detector and
// its camera watch a static frame with the probe in view.
void BM_StaticFrameCpu(benchmark::State& state)
{
    auto cameras = std::make_shared<test::SyntheticCameras>();
    cameras->Add("/dev/video0", "Other Camera", ProbeFrame());
    Camera::SetCameraSystem(cameras);
    auto detector = CameraProbeDetector::Get("/dev/video0");
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cpu += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    state.counters["cpu_per_wall"] = wall > 0.0 ? cpu / wall : 0.0;
    detector.reset();
    Camera::SetCameraSystem(nullptr);
}
BENCHMARK(BM_StaticFrameCpu)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
