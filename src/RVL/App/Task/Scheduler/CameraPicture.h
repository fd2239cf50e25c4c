#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "RVL/Image/Image.h"

namespace cv {
class Mat;
}

namespace qel {

// A live-tracking camera frame (8-bit blue-green-red, or grey, or with
// alpha) as a picture to lay under a scan: at most about 640 x 480 pixels,
// shrunk with area interpolation, channels in red-green-blue order. None for
// an empty frame or one that is not 8-bit.
std::optional<Image> MakeCameraPicture(const cv::Mat& frame);

// Copies the latest frame of the named camera into `frame`; false when the
// camera is unknown or has no frame yet.
using CameraFrameSource = std::function<bool(std::string_view cameraName, cv::Mat& frame)>;

} // namespace qel
