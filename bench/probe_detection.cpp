// LIBS: rvl_device
// Probe detection on 1920 x 1080 frames: the cost of one pass of each kind,
// the detector's CPU use while the camera shows one static frame, and the
// CPU time per second of the detection worker (with the image library's
// pool it hands work to) while it tracks a still probe in a 30
// frames-per-second picture, against one pass per frame on the same threads'
// clock.

#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Device/Camera/FrameSource.h"
#include "../tests/RVL/Device/Camera/ProbePictures.h"
#include "../tests/RVL/Device/Camera/SyntheticCamera.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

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

constexpr double kFramesPerSecond = 30.0;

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
            m_next = std::max(m_next + std::chrono::microseconds(static_cast<int>(1e6 / kFramesPerSecond)),
                              std::chrono::steady_clock::now());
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

// The scheduler's account of every thread of this process: CPU nanoseconds
// run and the (kernel-shortened) name, by thread id. CLOCK_PROCESS_CPUTIME_ID
// adds up the same account, so any set of threads is measured on the clock
// the whole process would be.
struct ThreadCpu
{
    std::string name;
    double ns = 0.0;
};
using ThreadCpuTable = std::map<pid_t, ThreadCpu>;

ThreadCpuTable ReadThreadCpu()
{
    ThreadCpuTable table;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ThreadCpu thread;
        std::getline(std::ifstream(task.path() / "comm"), thread.name);
        // A thread that ends between the listing and the read is left out.
        if (std::ifstream(task.path() / "schedstat") >> thread.ns)
            table.emplace(static_cast<pid_t>(std::stoi(task.path().filename().string())), std::move(thread));
    }
    return table;
}

bool HasThread(const ThreadCpuTable& table, std::string_view name)
{
    return std::ranges::any_of(table, [&](const auto& entry) { return entry.second.name == name; });
}

// CPU the threads not left out ran between two readings; a thread born in
// between counts from zero.
double CpuBetween(const ThreadCpuTable& before, const ThreadCpuTable& after, const std::set<pid_t>& leftOut = {})
{
    double ns = 0.0;
    for (const auto& [tid, thread] : after) {
        if (leftOut.contains(tid))
            continue;
        const auto old = before.find(tid);
        ns += thread.ns - (old != before.end() ? old->second.ns : 0.0);
    }
    return ns;
}

std::optional<pid_t> ThreadNamed(const ThreadCpuTable& table, std::string_view name)
{
    for (const auto& [tid, thread] : table)
        if (thread.name == name)
            return tid;
    return std::nullopt;
}

constexpr std::string_view kWorkerName = "RVL2: Probe Det";
constexpr std::string_view kCameraName = "RVL2: Camera";

// Like with like: a pass spreads its filters over OpenCV's worker pool, so
// both sides count the thread that runs the passes together with that pool,
// on the one scheduler clock. Alone, that is this thread and the pool; live,
// it is the detection worker and the pool, without the camera's capture
// thread (a frame copy the passes alone do not make) and without this
// thread, which only watches. Whatever else the process runs is counted on
// both sides, so nothing else may run: a camera or worker left over from
// another benchmark ends this one.
void BM_TrackingStillProbeAt30Fps(benchmark::State& state)
{
    const cv::Mat frame = ProbeFrame();
    if (const auto threads = ReadThreadCpu(); HasThread(threads, kWorkerName) || HasThread(threads, kCameraName)) {
        state.SkipWithError("a camera or detection worker of an earlier benchmark still runs");
        return;
    }
    // Tracking passes, as the worker runs them once per frame, for long
    // enough that the scheduler's tick is lost in the total.
    double passCpu = 0.0;
    {
        CameraProbeDetector detector(nullptr, CameraProbeDetector::WithoutWorker{});
        detector.RunPass(frame);
        int passes = 0;
        const auto before = ReadThreadCpu();
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
             std::chrono::steady_clock::now() < end; ++passes)
            detector.RunPass(frame);
        passCpu = CpuBetween(before, ReadThreadCpu()) / passes;
    }

    Camera::SetCameraSystem(std::make_shared<StillCameras>(frame));
    auto detector = CameraProbeDetector::Get("/dev/video0");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (detector->GetStatus() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (detector->GetStatus() != 0)
        state.SkipWithError("the probe was not found");
    const pid_t watcher = static_cast<pid_t>(::gettid());
    double workerCpu = 0.0;
    double processCpu = 0.0;
    double wall = 0.0;
    double detections = 0.0;
    for (auto _ : state) {
        const auto before = ReadThreadCpu();
        const auto camera = ThreadNamed(before, kCameraName);
        if (!camera || !HasThread(before, kWorkerName)) {
            state.SkipWithError(camera ? "no detection worker thread" : "no camera capture thread");
            break;
        }
        const auto wall0 = std::chrono::steady_clock::now();
        auto last = detector->GetLastDetection();
        while (std::chrono::steady_clock::now() < wall0 + std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = detector->GetLastDetection();
            detections += now != last ? 1.0 : 0.0;
            last = now;
        }
        const auto after = ReadThreadCpu();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        if (ThreadNamed(after, kCameraName) != camera || !HasThread(after, kWorkerName)) {
            state.SkipWithError("the camera or detection worker thread ended while measured");
            break;
        }
        workerCpu += CpuBetween(before, after, {watcher, *camera});
        processCpu += CpuBetween(before, after);
    }
    if (wall > 0.0 && passCpu > 0.0) {
        const double workerPerSecond = workerCpu / 1e6 / wall;
        state.counters["pass_cpu_ms"] = passCpu / 1e6;
        state.counters["one_pass_per_frame_ms_per_s"] = kFramesPerSecond * passCpu / 1e6;
        state.counters["worker_cpu_ms_per_s"] = workerPerSecond;
        state.counters["worker_vs_one_pass_per_frame"] = workerPerSecond / (kFramesPerSecond * passCpu / 1e6);
        // The whole process, capture and watching included: not part of the
        // comparison.
        state.counters["process_cpu_ms_per_s"] = processCpu / 1e6 / wall;
        state.counters["detections_per_s"] = detections / wall;
    }
    detector.reset();
    Camera::SetCameraSystem(nullptr);
}
BENCHMARK(BM_TrackingStillProbeAt30Fps)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
