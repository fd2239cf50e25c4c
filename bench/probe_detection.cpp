// LIBS: rvl_device
// Probe detection on 1920 x 1080 frames: the cost of one pass of each kind,
// the detector's CPU use while the camera shows one static frame, and the
// detection worker's CPU time per second while it tracks a still probe in a
// 30 frames-per-second picture, against the time of one pass per frame.

#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Device/Camera/FrameSource.h"
#include "../tests/RVL/Device/Camera/ProbePictures.h"
#include "../tests/RVL/Device/Camera/SyntheticCamera.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include "CpuClock.h"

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

// A camera that sees a still scene and delivers it 30 times a second: Grab
// waits for the next frame as a real capture device does.
class StillCameras : public CameraSystem
{
public:
    explicit StillCameras(cv::Mat frame) : m_frame(std::move(frame)) {}
    std::vector<CameraDevice> ListDevices() override { return {{"Still Camera", "/dev/video0"}}; }
    std::unique_ptr<FrameSource> MakeSource(std::string_view) override { return std::make_unique<Source>(m_frame); }

private:
    class Source : public FrameSource
    {
    public:
        explicit Source(cv::Mat frame) : m_frame(std::move(frame)) {}
        bool Open() override { return true; }
        bool IsOpen() const override { return true; }
        bool Grab(cv::Mat& frame) override
        {
            std::this_thread::sleep_until(m_next);
            m_next = std::max(m_next + std::chrono::microseconds(33333), std::chrono::steady_clock::now());
            m_frame.copyTo(frame);
            return true;
        }
        void SetProperty(int, double) override {}

    private:
        cv::Mat m_frame;
        std::chrono::steady_clock::time_point m_next = std::chrono::steady_clock::now();
    };
    cv::Mat m_frame;
};

// CPU nanoseconds the thread of that (kernel-shortened) name has run, from
// the scheduler's own account; -1 when no such thread exists.
double ThreadCpuNanoseconds(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name)
            continue;
        double ns = -1.0;
        std::ifstream(task.path() / "schedstat") >> ns;
        return ns;
    }
    return -1.0;
}

void BM_TrackingStillProbeAt30Fps(benchmark::State& state)
{
    const cv::Mat frame = ProbeFrame();
    // One tracking pass, as the worker runs it once per frame.
    double passCpu = 0.0;
    {
        CameraProbeDetector detector(nullptr, CameraProbeDetector::WithoutWorker{});
        detector.RunPass(frame);
        constexpr int kPasses = 20;
        const double start = ProcessCpuSeconds() * 1e9;
        for (int i = 0; i < kPasses; ++i)
            detector.RunPass(frame);
        passCpu = (ProcessCpuSeconds() * 1e9 - start) / kPasses;
    }

    Camera::SetCameraSystem(std::make_shared<StillCameras>(frame));
    auto detector = CameraProbeDetector::Get("/dev/video0");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (detector->GetStatus() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (detector->GetStatus() != 0)
        state.SkipWithError("the probe was not found");
    double workerCpu = 0.0;
    double processCpu = 0.0;
    double wall = 0.0;
    double detections = 0.0;
    for (auto _ : state) {
        const double worker0 = ThreadCpuNanoseconds("RVL2: Probe Det");
        const double process0 = ProcessCpuSeconds() * 1e9;
        const auto wall0 = std::chrono::steady_clock::now();
        auto last = detector->GetLastDetection();
        while (std::chrono::steady_clock::now() < wall0 + std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = detector->GetLastDetection();
            detections += now != last ? 1.0 : 0.0;
            last = now;
        }
        workerCpu += ThreadCpuNanoseconds("RVL2: Probe Det") - worker0;
        processCpu += ProcessCpuSeconds() * 1e9 - process0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    state.counters["pass_cpu_ms"] = passCpu / 1e6;
    state.counters["one_pass_per_frame_ms_per_s"] = 30.0 * passCpu / 1e6;
    state.counters["worker_cpu_ms_per_s"] = wall > 0.0 ? workerCpu / 1e6 / wall : 0.0;
    state.counters["process_cpu_ms_per_s"] = wall > 0.0 ? processCpu / 1e6 / wall : 0.0;
    state.counters["detections_per_s"] = wall > 0.0 ? detections / wall : 0.0;
    detector.reset();
    Camera::SetCameraSystem(nullptr);
}
BENCHMARK(BM_TrackingStillProbeAt30Fps)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
