#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "RVL/Device/Camera/FrameSource.h"

namespace cv {
class Mat;
}

namespace qel {

class Image;
class ImageTexture;

// The picture of one video capture device, shared by all who ask for the
// same camera name. A thread of its own grabs frames and keeps the newest;
// the GUI thread uploads it into a texture and draws it.
class Camera
{
public:
    using Clock = std::chrono::steady_clock;

    // The one live camera of that name, made (and its device opened) when
    // nobody holds it; null when no capture device has that name.
    static std::shared_ptr<Camera> Get(std::string_view name);
    // The live camera of that name, never opening a device; null when
    // nobody holds one.
    static std::shared_ptr<Camera> GetIfOpen(std::string_view name);
    // Copies the newest frame of the named camera when someone holds it
    // open; false for a camera nobody holds or one without a frame yet.
    // Never opens a device, so the GUI thread may call it.
    static bool CopyLatestFrame(std::string_view name, cv::Mat& frame);
    // (friendly name, camera name) of every capture device.
    static std::vector<std::pair<std::string, std::string>> GetCameraNames();

    // Where cameras come from; null goes back to the system's devices.
    // Cameras already made keep their source.
    static void SetCameraSystem(std::shared_ptr<CameraSystem> system);

    // Hands work to the GUI thread (which owns every texture); until one is
    // set, textures let go elsewhere wait for the next UpdateTexture or
    // ReleasePendingTextures on the GUI thread.
    using GuiPoster = std::function<void(std::function<void()>)>;
    static void SetGuiPoster(GuiPoster poster);
    // GUI thread: deletes the textures of cameras that were let go on other
    // threads.
    static void ReleasePendingTextures();

    Camera(std::unique_ptr<FrameSource> source, std::string friendlyName);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const std::string& GetName() const noexcept { return m_name; }

    // RGB copy of the newest frame; null before the first frame.
    std::shared_ptr<Image> GetImage() const;
    // Copies the newest frame (blue-green-red); false while there is none.
    bool CopyFrame(cv::Mat& frame) const;
    // The same, with the time stamp of the copied frame.
    bool CopyFrame(cv::Mat& frame, Clock::rep& frameTime) const;
    // Width and height of the newest frame in pixels, (0, 0) before it.
    std::array<float, 2> GetFrameSize() const;
    // Steady-clock ticks of the newest non-empty frame, 0 before it.
    Clock::rep GetFrameTime() const noexcept { return m_frameTime.load(); }

    // GUI thread, graphics context current.
    void UpdateTexture();
    const std::shared_ptr<ImageTexture>& GetTexture() const noexcept { return m_texture; }
    void Draw(std::array<float, 2> topLeft, std::array<float, 2> size);

    float GetExposure() const noexcept { return m_exposure.load(); }
    // Never changes the device while a frame is grabbed.
    void SetExposure(float exposure);

    // Number of uploads into the texture, for callers that want to know a
    // frame was new.
    std::uint64_t GetUploadCount() const noexcept { return m_uploads; }

private:
    void CaptureLoop();
    void Configure();

    std::string m_name;
    std::unique_ptr<FrameSource> m_source;
    std::mutex m_sourceLock;

    mutable std::shared_mutex m_frameLock;
    std::unique_ptr<cv::Mat> m_frame;
    std::array<float, 2> m_frameSize{};
    std::atomic<Clock::rep> m_frameTime{0};
    Clock::rep m_uploadedTime = 0;
    std::uint64_t m_uploads = 0;
    std::atomic<float> m_exposure{-5.0f};

    std::shared_ptr<ImageTexture> m_texture;
    std::thread::id m_textureThread;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace qel
