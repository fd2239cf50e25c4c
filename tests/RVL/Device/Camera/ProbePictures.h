#pragma once

#include <array>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "RVL/Device/Camera/MarkerDictionary.h"
#include "RVL/Image/Image.h"

namespace qel::test {

// A marker probe seen from above on a black background: the marker (drawn
// light on dark, as the probe carries it) with its top edge along +x, and
// the red, green and yellow rings further along +x at the ring points of
// its id. Returns the tip in pixels.
inline std::array<float, 2> DrawMarkerProbe(cv::Mat& frame, int id, cv::Point centre, int side, float tipDistance,
                                            int ringRadius = 20)
{
    const Image marker = MarkerDictionary::Get().Render(id, side);
    cv::Mat picture(side, side, CV_8UC1);
    std::memcpy(picture.data, marker.GetData(), static_cast<std::size_t>(side) * side);
    cv::Mat inverted;
    cv::bitwise_not(picture, inverted);
    cv::Mat colour;
    cv::cvtColor(inverted, colour, cv::COLOR_GRAY2BGR);
    colour.copyTo(frame(cv::Rect(centre.x - side / 2, centre.y - side / 2, side, side)));
    const std::array<float, 3> along = id < 10 ? std::array<float, 3>{1.2f, 2.5f, 3.8f}
                                               : std::array<float, 3>{1.8f, 3.2f, 4.6f};
    const std::array<cv::Scalar, 3> colours{cv::Scalar(0, 0, 255), cv::Scalar(0, 255, 0), cv::Scalar(0, 255, 255)};
    const float originX = static_cast<float>(centre.x) + along[0] * static_cast<float>(side);
    const float step = (along[1] - along[0]) * static_cast<float>(side);
    for (int k = 0; k < 3; ++k)
        cv::circle(frame, {static_cast<int>(originX + static_cast<float>(k) * step), centre.y}, ringRadius,
                   colours[static_cast<std::size_t>(k)], cv::FILLED);
    return {originX + tipDistance * step, static_cast<float>(centre.y)};
}

inline cv::Mat BlackFrame(int width = 1920, int height = 1080)
{
    return cv::Mat::zeros(height, width, CV_8UC3);
}

} // namespace qel::test
