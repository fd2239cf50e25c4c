#pragma once

#include <optional>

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

} // namespace qel
