/*
 * Lists the video4linux capture devices through udev and opens them by path through OpenCV. The
 * name given for a device in the list is a path, and the same text goes back into MakeSource,
 * which wraps it in a source that stays closed until Open. Property changes pass through one
 * conversion on their way to the driver, so callers keep to the settings' own units.
 */
#include "RVL/Device/Camera/FrameSource.h"

#include <cmath>
#include <filesystem>

#include <libudev.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace qel {

// An exposure of -6 is 2^-6 = 0.015625 s, or 156.25 units, which rounds to 156. At -15 the product
// is about 0.31 and would round to 0, so the lower bound of 1 takes over.
double ToV4L2PropertyValue(int id, double value)
{
    if (id == cv::CAP_PROP_EXPOSURE)
        return std::max(1.0, std::round(std::exp2(value) * 10000.0));
    if (id == cv::CAP_PROP_AUTO_EXPOSURE)
        return value < 0.5 ? 1.0 : 3.0;
    return value;
}

namespace {

class V4L2FrameSource : public FrameSource
{
public:
    explicit V4L2FrameSource(std::string path) : m_path(std::move(path)) {}

    bool Open() override { return m_capture.open(m_path, cv::CAP_V4L2) && m_capture.isOpened(); }
    bool IsOpen() const override { return m_capture.isOpened(); }
    // A failed grab ends the call before retrieve, so there is no decoding without a new frame.
    bool Grab(cv::Mat& frame) override { return m_capture.grab() && m_capture.retrieve(frame); }
    void SetProperty(int id, double value) override { m_capture.set(id, ToV4L2PropertyValue(id, value)); }

private:
    std::string m_path;
    cv::VideoCapture m_capture;
};

struct UdevDeleter
{
    void operator()(udev* handle) const { udev_unref(handle); }
    void operator()(udev_enumerate* handle) const { udev_enumerate_unref(handle); }
    void operator()(udev_device* handle) const { udev_device_unref(handle); }
};

// The stable by-id link of a device node when udev made one, else the node.
std::string StableName(const std::string& node)
{
    // With the error code, a missing folder gives an empty iteration instead of an exception, and
    // the node itself becomes the name.
    std::error_code error;
    const std::filesystem::path folder = "/dev/v4l/by-id";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        // The links are resolved before comparing. One that cannot be resolved gives an empty
        // path, which matches no node.
        if (std::filesystem::canonical(entry.path(), ignored) == std::filesystem::path(node))
            return entry.path().string();
    }
    return node;
}

class LinuxCameraSystem : public CameraSystem
{
public:
    std::vector<CameraDevice> ListDevices() override
    {
        std::vector<CameraDevice> devices;
        // Declared first and therefore released last, after the enumeration and the devices made
        // from it.
        std::unique_ptr<udev, UdevDeleter> context(udev_new());
        if (!context)
            return devices;
        std::unique_ptr<udev_enumerate, UdevDeleter> enumerate(udev_enumerate_new(context.get()));
        if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "video4linux") < 0 ||
            udev_enumerate_scan_devices(enumerate.get()) < 0)
            return devices;
        for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate.get()); entry;
             entry = udev_list_entry_get_next(entry)) {
            std::unique_ptr<udev_device, UdevDeleter> device(
                udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
            if (!device)
                continue;
            // These strings belong to the udev device, so they are copied before it is released at
            // the end of the round.
            const char* node = udev_device_get_devnode(device.get());
            // Metadata nodes of the same camera have no capture capability.
            const char* capabilities = udev_device_get_property_value(device.get(), "ID_V4L_CAPABILITIES");
            if (!node || !capabilities || std::string_view(capabilities).find(":capture:") == std::string_view::npos)
                continue;
            const char* product = udev_device_get_property_value(device.get(), "ID_V4L_PRODUCT");
            const char* attribute = udev_device_get_sysattr_value(device.get(), "name");
            // A device with neither text is still listed, with an empty friendly name.
            std::string friendly = product ? product : attribute ? attribute : "";
            devices.push_back({std::move(friendly), StableName(node)});
        }
        return devices;
    }

    std::unique_ptr<FrameSource> MakeSource(std::string_view name) override
    {
        // The source keeps its own copy of the name, as the view may not outlive the call.
        return std::make_unique<V4L2FrameSource>(std::string(name));
    }
};

} // namespace

std::shared_ptr<CameraSystem> MakeLinuxCameraSystem()
{
    return std::make_shared<LinuxCameraSystem>();
}

} // namespace qel
