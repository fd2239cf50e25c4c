#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/FrameSource.h"

namespace qel::test {

// Cameras that deliver whatever picture the test sets, and remember the
// properties they were given and how often they were opened.
class SyntheticCameras : public CameraSystem, public std::enable_shared_from_this<SyntheticCameras>
{
public:
    struct Device
    {
        std::string friendlyName;
        cv::Mat frame;
        std::vector<std::pair<int, double>> properties;
        int opens = 0;
        int grabs = 0;
        // A held device delivers each pushed frame once and then nothing
        // until the next push, like a camera whose next frame is late.
        bool held = false;
        bool pending = false;
    };

    void Add(const std::string& name, const std::string& friendlyName, cv::Mat frame = {})
    {
        std::lock_guard lock(mutex);
        devices[name].friendlyName = friendlyName;
        devices[name].frame = std::move(frame);
    }

    void SetFrame(const std::string& name, cv::Mat frame)
    {
        std::lock_guard lock(mutex);
        devices[name].frame = std::move(frame);
    }

    // Makes the device held and queues one frame for it.
    void Push(const std::string& name, cv::Mat frame)
    {
        std::lock_guard lock(mutex);
        Device& device = devices[name];
        device.frame = std::move(frame);
        device.held = true;
        device.pending = true;
    }

    Device Snapshot(const std::string& name)
    {
        std::lock_guard lock(mutex);
        return devices[name];
    }

    // Waits (generously) until the device has been grabbed from `count`
    // times in all.
    bool WaitForGrabs(const std::string& name, int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return devices[name].grabs >= count; });
    }

    std::vector<CameraDevice> ListDevices() override
    {
        std::lock_guard lock(mutex);
        std::vector<CameraDevice> list;
        for (const auto& [name, device] : devices)
            list.push_back({device.friendlyName, name});
        return list;
    }

    std::unique_ptr<FrameSource> MakeSource(std::string_view name) override
    {
        return std::make_unique<Source>(shared_from_this(), std::string(name));
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Device> devices;

private:
    class Source : public FrameSource
    {
    public:
        Source(std::shared_ptr<SyntheticCameras> owner, std::string name)
            : m_owner(std::move(owner)), m_name(std::move(name))
        {
        }
        bool Open() override
        {
            std::lock_guard lock(m_owner->mutex);
            ++m_owner->devices[m_name].opens;
            m_open = true;
            return true;
        }
        bool IsOpen() const override { return m_open; }
        bool Grab(cv::Mat& frame) override
        {
            std::lock_guard lock(m_owner->mutex);
            Device& device = m_owner->devices[m_name];
            ++device.grabs;
            m_owner->changed.notify_all();
            if (device.frame.empty() || (device.held && !device.pending))
                return false;
            device.pending = false;
            device.frame.copyTo(frame);
            return true;
        }
        void SetProperty(int id, double value) override
        {
            std::lock_guard lock(m_owner->mutex);
            m_owner->devices[m_name].properties.emplace_back(id, value);
        }

    private:
        std::shared_ptr<SyntheticCameras> m_owner;
        std::string m_name;
        bool m_open = false;
    };
};

// Installs synthetic cameras for one test and puts the system's back after.
struct SyntheticCameraFixture
{
    SyntheticCameraFixture() { Camera::SetCameraSystem(cameras); }
    ~SyntheticCameraFixture() { Camera::SetCameraSystem(nullptr); }
    std::shared_ptr<SyntheticCameras> cameras = std::make_shared<SyntheticCameras>();
};

} // namespace qel::test
