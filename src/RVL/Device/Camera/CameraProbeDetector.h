#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace cv {
class Mat;
}

namespace qel {

class Camera;

// One near-circular coloured blob found in the tracking window.
struct RingBlob
{
    std::array<float, 2> position{};
    std::array<float, 2> fraction{};
    float majorAxis = 0.0f;
    float minorAxis = 0.0f;
    float axisRatio = 0.0f;
    float orientation = 0.0f;
};

// The blobs of one ring colour: 0 red, 1 and 2 learnt from the picture.
struct RingColour
{
    std::vector<RingBlob> blobs;
    std::array<float, 4> displayColour{1.0f, 1.0f, 1.0f, 1.0f};
    int colourIndex = 0;
};

// What a pass found: the red ring (or red blob) and the step from ring to
// ring along the probe, in pixels and as fractions of the frame.
struct Detection
{
    std::vector<RingColour> rings;
    bool found = false;
    std::array<float, 2> origin{};
    std::array<float, 2> step{};
    std::array<float, 2> originFraction{};
    std::array<float, 2> stepFraction{};
    // The marker id of the ring probe, 1 for the red blob, -1 for none.
    int kind = -1;
};

// Finds a hand-held probe in one camera's frames on a thread of its own and
// reports its tip as fractions of the frame. The marker probe is found by
// its marker first, whose neighbourhood teaches the ring colours, and then
// tracked by its three rings; the alternate probe is a red blob.
class CameraProbeDetector
{
public:
    using Clock = std::chrono::steady_clock;

    // Tip distance in ring steps from the red ring for a kind; none (false)
    // for a marker outside the table.
    static bool GetTipDistance(int kind, float& distance);

    // The one live detector of that camera; null when the camera cannot be
    // made.
    static std::shared_ptr<CameraProbeDetector> Get(std::string_view cameraName);

    explicit CameraProbeDetector(std::shared_ptr<Camera> camera);
    ~CameraProbeDetector();
    CameraProbeDetector(const CameraProbeDetector&) = delete;
    CameraProbeDetector& operator=(const CameraProbeDetector&) = delete;

    // The probe tip as fractions of the frame's width and height; false
    // while the probe is not found.
    bool GetProbePosition(float& x, float& y);
    // The marker of the ring probe last tracked; -1 before that and while
    // the red-tip probe, which has no marker, is found.
    int GetMarkerId() const noexcept { return m_markerId.load(); }
    void SetMode(int mode) noexcept { m_mode = mode; }
    int GetMode() const noexcept { return m_mode.load(); }
    void SetAlternateProbe(bool alternate) noexcept { m_alternateProbe = alternate; }
    // -1 no pass yet, 0 found, 1 ring tracking lost the probe, 2 nothing
    // found.
    int GetStatus() const noexcept { return m_status.load(); }
    bool IsCalibrated() const noexcept { return m_calibrated.load(); }
    // Time stamp of the frame the last published detection was found in; a
    // new value means a new detection, and one frame gives at most one.
    Clock::rep GetLastDetection() const noexcept { return m_lastDetection.load(); }
    Detection GetPublishedDetection() const;
    const std::shared_ptr<Camera>& GetCamera() const noexcept { return m_camera; }

    // GUI thread, graphics context current: the picture with the marks.
    void Draw(std::array<float, 2> topLeft, std::array<float, 2> size);

    // One pass over a frame, as the worker runs it; for benchmarks and
    // tests that drive the detector without its thread. Without a time
    // stamp the frame counts as a new one taken now.
    void RunPass(const cv::Mat& frame);
    void RunPass(const cv::Mat& frame, Clock::rep frameTime);

    struct HsvRange
    {
        std::array<int, 3> lower{};
        std::array<int, 3> upper{};
    };
    // The learnt ranges of rings 1 and 2.
    std::array<HsvRange, 2> GetRingRanges() const;

    // A detector without a worker, for passes driven by RunPass (tests and
    // benchmarks); the camera may be null.
    struct WithoutWorker
    {
    };
    CameraProbeDetector(std::shared_ptr<Camera> camera, WithoutWorker);

private:
    void DetectionLoop();
    void RedBlobPass(const cv::Mat& frame);
    void Calibrate(const cv::Mat& filtered);
    void Track(const cv::Mat& filtered);
    void FindRingBlobs(const cv::Mat& mask, RingColour& colour) const;

    std::shared_ptr<Camera> m_camera;
    std::atomic<bool> m_stop{false};
    std::atomic<Clock::rep> m_lastDetection{0};
    // Time stamp of the frame the last pass ran on.
    std::atomic<Clock::rep> m_lastFrame{0};
    std::atomic<bool> m_alternateProbe{false};
    std::atomic<int> m_mode{0};
    std::atomic<int> m_status{-1};
    std::atomic<bool> m_calibrated{false};
    std::array<HsvRange, 4> m_ranges{};
    std::array<float, 2> m_frameSize{};
    std::array<float, 2> m_windowOffset{};
    std::array<float, 2> m_trackPoint{};
    int m_calibrationMarkerId = -1;
    std::atomic<int> m_markerId{-1};
    Detection m_working;
    Detection m_published;
    std::mutex m_workingLock;
    mutable std::mutex m_publishLock;
    std::thread m_thread;
};

} // namespace qel
