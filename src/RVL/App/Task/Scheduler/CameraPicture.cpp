/*
 * Turns a camera frame into an Image by checking it, shrinking it, reordering its channels and
 * copying its rows.
 */
#include "RVL/App/Task/Scheduler/CameraPicture.h"

#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace qel {

namespace {

// Pixels of a 640 x 480 picture: enough under a scan map, small enough to
// keep in the project.
constexpr double kMaxPixels = 307200.0;

} // namespace

std::optional<Image> MakeCameraPicture(const cv::Mat& frame)
{
    if (frame.empty() || frame.depth() != CV_8U || frame.dims != 2)
        return std::nullopt;

    cv::Mat picture = frame;
    const double s = kMaxPixels / (static_cast<double>(frame.rows) * static_cast<double>(frame.cols));
    if (s < 1.0)
    {
        // The square root spreads the area ratio over both sides and keeps the proportions: 1280 x
        // 960 gives s = 0.25 and a factor of 0.5, so 640 x 480.
        const double factor = std::sqrt(s);
        cv::resize(frame, picture, cv::Size(), factor, factor, cv::INTER_AREA);
    }

    cv::Mat ordered;
    switch (picture.channels())
    {
    case 3:
        cv::cvtColor(picture, ordered, cv::COLOR_BGR2RGB);
        break;
    case 4:
        cv::cvtColor(picture, ordered, cv::COLOR_BGRA2RGBA);
        break;
    case 1:
        ordered = picture;
        break;
    default:
        return std::nullopt;
    }

    Image image(ordered.cols, ordered.rows, ordered.channels(), Image::kUnsigned8);
    const auto rowBytes = static_cast<std::size_t>(ordered.cols) * static_cast<std::size_t>(ordered.channels());
    // Copied row by row because a cv::Mat may have padding between its rows, while the image is
    // filled without gaps.
    for (int row = 0; row < ordered.rows; ++row)
        std::memcpy(image.GetData() + static_cast<std::size_t>(row) * rowBytes, ordered.ptr(row), rowBytes);
    return image;
}

} // namespace qel
