#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv {
class Mat;
}

namespace qel {

// One open video capture device as the camera sees it: frames in, capture
// properties out. The capture thread is the only caller of Grab; property
// changes are serialised with grabbing by the camera.
class FrameSource
{
public:
    virtual ~FrameSource() = default;
    // Opens the device; false when it cannot be opened.
    virtual bool Open() = 0;
    virtual bool IsOpen() const = 0;
    // Waits for the next frame and stores it (8-bit blue-green-red); false
    // when none could be had.
    virtual bool Grab(cv::Mat& frame) = 0;
    // An OpenCV capture property (frame width 3, height 4, frame rate 5,
    // exposure 15, auto exposure 21, buffer size 38, auto white balance 44).
    virtual void SetProperty(int id, double value) = 0;
};

// A capture device: its friendly name and the camera name it is known by.
struct CameraDevice
{
    std::string friendlyName;
    std::string name;
};

// Where cameras come from: the system's video devices, or synthetic frames
// in tests.
class CameraSystem
{
public:
    virtual ~CameraSystem() = default;
    virtual std::vector<CameraDevice> ListDevices() = 0;
    // A closed source for the device of that camera name; null when there is
    // none.
    virtual std::unique_ptr<FrameSource> MakeSource(std::string_view name) = 0;
};

// The video4linux capture devices, opened through OpenCV's V4L2 back end.
std::shared_ptr<CameraSystem> MakeLinuxCameraSystem();

} // namespace qel

namespace qel {

// Capture property values as the cameras' settings are written (exposure
// as log2 seconds, auto exposure 0.25 for manual and 0.75 for automatic),
// turned into what V4L2 expects (exposure in 100 microsecond units, auto
// exposure 1 manual and 3 aperture priority). Other properties pass as
// they are.
double ToV4L2PropertyValue(int id, double value);

} // namespace qel
