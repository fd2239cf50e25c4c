/*
 * Keeps one live camera per device name in a process-wide map and runs a capture thread for each,
 * which stores the newest frame for readers to copy. The map holds weak pointers, so a camera goes
 * when its last holder lets go, and the next request makes a new one. Inside a camera, one lock
 * covers the device and another the stored frame, so a slow grab does not hold up readers.
 * Textures belong to the GUI thread: frames are uploaded there, and textures dropped on other
 * threads queue until that thread deletes them.
 */
#include "RVL/Device/Camera/Camera.h"
#include "RVL/Util/String.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Image/Image.h"
#include "qel/Diagnostics.h"

namespace qel {

namespace {

struct CameraMap
{
    std::shared_mutex lock;
    // An entry whose camera has gone stays behind, expired, until Get makes a camera of that name
    // again; lookups therefore test the weak pointer as well as the key.
    std::unordered_map<std::string, std::weak_ptr<Camera>, StringViewHash, std::equal_to<>> cameras;
    std::shared_ptr<CameraSystem> system;
};

CameraMap& GetCameraMap()
{
    static CameraMap map;
    return map;
}

// Makes the Linux system on first use, and again after SetCameraSystem was given null. The usual
// case needs just the shared lock; the second test, under the exclusive lock, catches a system
// that another thread put in place between the two locks.
std::shared_ptr<CameraSystem> CurrentSystem()
{
    CameraMap& map = GetCameraMap();
    {
        std::shared_lock lock(map.lock);
        if (map.system)
            return map.system;
    }
    std::unique_lock lock(map.lock);
    if (!map.system)
        map.system = MakeLinuxCameraSystem();
    return map.system;
}

// Textures whose camera was let go off the GUI thread, waiting for it.
struct PendingTextures
{
    std::mutex lock;
    std::vector<std::shared_ptr<ImageTexture>> textures;
    Camera::GuiPoster poster;
};

PendingTextures& GetPending()
{
    static PendingTextures pending;
    return pending;
}

constexpr double kPropertyFrameWidth = 3;
constexpr double kPropertyFrameHeight = 4;
constexpr int kPropertyFps = 5;
constexpr int kPropertyExposure = 15;
constexpr int kPropertyAutoExposure = 21;
constexpr int kPropertyBufferSize = 38;
constexpr int kPropertyAutoWhiteBalance = 44;

} // namespace

std::shared_ptr<Camera> Camera::GetIfOpen(std::string_view name)
{
    CameraMap& map = GetCameraMap();
    std::shared_lock lock(map.lock);
    auto found = map.cameras.find(name);
    return found == map.cameras.end() ? nullptr : found->second.lock();
}

std::shared_ptr<Camera> Camera::Get(std::string_view name)
{
    if (auto camera = GetIfOpen(name))
        return camera;
    // Fetched before the exclusive lock below, since CurrentSystem takes the same lock, which is
    // not recursive.
    std::shared_ptr<CameraSystem> system = CurrentSystem();
    CameraMap& map = GetCameraMap();
    std::unique_lock lock(map.lock);
    // Looked up again, as another thread may have made the camera since GetIfOpen. The lock then
    // stays held until the new camera is in the map, so two callers cannot each make one for the
    // same name.
    auto found = map.cameras.find(name);
    if (found != map.cameras.end())
        if (auto camera = found->second.lock())
            return camera;
    std::string friendlyName;
    bool known = false;
    for (const CameraDevice& device : system->ListDevices())
        if (device.name == name) {
            friendlyName = device.friendlyName;
            known = true;
            break;
        }
    if (!known)
        return nullptr;
    std::unique_ptr<FrameSource> source = system->MakeSource(name);
    if (!source)
        return nullptr;
    auto camera = std::make_shared<Camera>(std::move(source), std::move(friendlyName));
    map.cameras.insert_or_assign(std::string(name), camera);
    return camera;
}

bool Camera::CopyLatestFrame(std::string_view name, cv::Mat& frame)
{
    const std::shared_ptr<Camera> camera = GetIfOpen(name);
    return camera && camera->CopyFrame(frame);
}

std::vector<std::pair<std::string, std::string>> Camera::GetCameraNames()
{
    std::vector<std::pair<std::string, std::string>> names;
    for (CameraDevice& device : CurrentSystem()->ListDevices())
        names.emplace_back(std::move(device.friendlyName), std::move(device.name));
    return names;
}

void Camera::SetCameraSystem(std::shared_ptr<CameraSystem> system)
{
    CameraMap& map = GetCameraMap();
    std::unique_lock lock(map.lock);
    map.system = std::move(system);
}

void Camera::SetGuiPoster(GuiPoster poster)
{
    PendingTextures& pending = GetPending();
    std::lock_guard lock(pending.lock);
    pending.poster = std::move(poster);
}

void Camera::ReleasePendingTextures()
{
    std::vector<std::shared_ptr<ImageTexture>> textures;
    {
        PendingTextures& pending = GetPending();
        std::lock_guard lock(pending.lock);
        textures.swap(pending.textures);
    }
    // Deleted here, on the GUI thread, when `textures` goes.
}

Camera::Camera(std::unique_ptr<FrameSource> source, std::string friendlyName)
    : m_name(std::move(friendlyName)), m_source(std::move(source)), m_frame(std::make_unique<cv::Mat>())
{
    m_thread = std::thread([this] { CaptureLoop(); });
}

Camera::~Camera()
{
    // The loop tests this once a turn, so the join waits for the turn in progress, with its grab
    // and its 10 ms pause.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // The last owner may be a scan task's thread, which has no graphics
    // context: the texture must die on the GUI thread that made it.
    if (m_texture && std::this_thread::get_id() != m_textureThread) {
        PendingTextures& pending = GetPending();
        std::unique_lock lock(pending.lock);
        pending.textures.push_back(std::move(m_texture));
        // Copied and called without the lock: a poster that runs its work at once enters
        // ReleasePendingTextures, which takes this lock again.
        GuiPoster poster = pending.poster;
        lock.unlock();
        if (poster)
            poster([] { ReleasePendingTextures(); });
    }
}

void Camera::Configure()
{
    std::lock_guard lock(m_sourceLock);
    if (m_name == "HD USB Camera" || m_name == "AX USB2.0") {
        m_source->SetProperty(static_cast<int>(kPropertyFrameWidth), 1920);
        m_source->SetProperty(static_cast<int>(kPropertyFrameHeight), 1080);
        m_source->SetProperty(kPropertyBufferSize, 2);
        m_source->SetProperty(kPropertyFps, 60);
        m_source->SetProperty(kPropertyAutoExposure, 0.25);
        // Sends the value that SetExposure stored while the device was still closed, or else the
        // initial -5.
        m_source->SetProperty(kPropertyExposure, m_exposure.load());
        m_source->SetProperty(kPropertyAutoWhiteBalance, 1);
    } else {
        m_source->SetProperty(kPropertyFps, 60);
    }
}

void Camera::CaptureLoop()
{
    SetThreadName("RVL2: Camera");
    {
        std::lock_guard lock(m_sourceLock);
        // A device that does not open ends the thread here; the camera object lives on without a
        // frame, and CopyFrame returns false.
        if (!m_source->Open())
            return;
    }
    Configure();
    cv::Mat grabbed;
    while (!m_stop) {
        bool ok = false;
        {
            std::lock_guard lock(m_sourceLock);
            ok = m_source->IsOpen() && m_source->Grab(grabbed);
        }
        if (ok) {
            std::unique_lock lock(m_frameLock);
            grabbed.copyTo(*m_frame);
            m_frameSize = {static_cast<float>(m_frame->cols), static_cast<float>(m_frame->rows)};
            // Stamped under the frame lock, so that a copy and its time stamp
            // always belong together. Never 0, which means "no frame yet".
            if (!m_frame->empty()) {
                const Clock::rep now = Clock::now().time_since_epoch().count();
                m_frameTime = std::max<Clock::rep>(now, 1);
            }
        }
        // Paused with no lock held, which lets SetExposure in between two grabs and keeps a
        // failing device from spinning the loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::shared_ptr<Image> Camera::GetImage() const
{
    cv::Mat rgb;
    {
        std::shared_lock lock(m_frameLock);
        if (m_frame->empty())
            return nullptr;
        cv::cvtColor(*m_frame, rgb, cv::COLOR_BGR2RGB);
    }
    // The conversion has made its own picture, so the rest runs unlocked. Rows are copied one at a
    // time because a cv::Mat may pad them, while the image is filled without gaps.
    auto image = std::make_shared<Image>(rgb.cols, rgb.rows, rgb.channels(), 0);
    const std::size_t rowBytes = static_cast<std::size_t>(rgb.cols) * rgb.channels();
    for (int row = 0; row < rgb.rows; ++row)
        std::memcpy(image->GetData() + row * rowBytes, rgb.ptr(row), rowBytes);
    return image;
}

bool Camera::CopyFrame(cv::Mat& frame) const
{
    std::shared_lock lock(m_frameLock);
    if (m_frame->empty())
        return false;
    m_frame->copyTo(frame);
    return true;
}

bool Camera::CopyFrame(cv::Mat& frame, Clock::rep& frameTime) const
{
    std::shared_lock lock(m_frameLock);
    if (m_frame->empty())
        return false;
    m_frame->copyTo(frame);
    frameTime = m_frameTime.load();
    return true;
}

std::array<float, 2> Camera::GetFrameSize() const
{
    std::shared_lock lock(m_frameLock);
    return m_frameSize;
}

void Camera::UpdateTexture()
{
    ReleasePendingTextures();
    // Read before the frame lock: a newer frame stored in between is uploaded now and once more on
    // the next call, so it is not missed.
    const Clock::rep frameTime = m_frameTime.load();
    if (frameTime == m_uploadedTime)
        return;
    m_uploadedTime = frameTime;
    cv::Mat rgb;
    {
        std::shared_lock lock(m_frameLock);
        if (m_frame->empty())
            return;
        // Made anew when the frame size changes, say from 640 x 480 to 1920 x 1080. The thread is
        // noted for the destructor, which hands the texture over when it runs on another one.
        if (!m_texture || m_texture->GetWidth() != m_frame->cols || m_texture->GetHeight() != m_frame->rows) {
            m_texture = std::make_shared<ImageTexture>(m_frame->cols, m_frame->rows, m_frame->channels(),
                                                       PixelFormat::UInt8);
            m_textureThread = std::this_thread::get_id();
        }
        cv::cvtColor(*m_frame, rgb, cv::COLOR_BGR2RGB);
    }
    // UpdateRegion gets a bare pointer and no row length, so the rows must follow each other
    // without padding.
    if (!rgb.isContinuous())
        rgb = rgb.clone();
    m_texture->UpdateRegion(rgb.data, 0, 0, rgb.cols, rgb.rows, rgb.channels(), PixelFormat::UInt8);
    ++m_uploads;
}

void Camera::Draw(std::array<float, 2> topLeft, std::array<float, 2> size)
{
    UpdateTexture();
    if (!m_texture)
        return;
    // The size is passed as a scale: a texture 1920 pixels wide, drawn 960 wide, gets 0.5.
    Graphics::DrawTexture(m_texture, {topLeft[0], topLeft[1]}, 0.0f,
                          {size[0] / static_cast<float>(m_texture->GetWidth()),
                           size[1] / static_cast<float>(m_texture->GetHeight())},
                          {0.0f, 0.0f});
}

void Camera::SetExposure(float exposure)
{
    m_exposure = exposure;
    std::lock_guard lock(m_sourceLock);
    if (m_source->IsOpen())
        m_source->SetProperty(kPropertyExposure, exposure);
}

} // namespace qel
