#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace cv {
class Mat;
}

namespace qel {

class Image;

// A marker found in a camera frame: its id and its four corners in pixels,
// clockwise from the marker's own top-left corner.
struct DetectedMarker
{
    int id = -1;
    std::array<std::array<float, 2>, 4> corners{};
};

// The markers of the live-tracking probe: the AprilTag 16h5 family with the
// pattern of marker 15 replaced by the probe's own. The one place that
// speaks to the ArUco module, whose interface changes between OpenCV
// versions.
class MarkerDictionary
{
public:
    static constexpr int kProbeMarker = 15;
    // Marker 15's two pattern bytes for each of its four rotations, in the
    // order the dictionary stores them.
    static constexpr std::array<std::uint8_t, 8> kProbeMarkerBytes{0x8F, 0x50, 0x64, 0x6C, 0x0A, 0xF1, 0x36, 0x26};

    // Built once, on first use.
    static const MarkerDictionary& Get();

    ~MarkerDictionary();
    MarkerDictionary(const MarkerDictionary&) = delete;
    MarkerDictionary& operator=(const MarkerDictionary&) = delete;

    int GetMarkerCount() const;
    // The stored pattern bytes of a marker (all rotations). Throws Error for
    // an id outside the dictionary.
    std::array<std::uint8_t, 8> GetMarkerBytes(int id) const;

    // The marker as a one-channel 8-bit picture, sidePixels square, black
    // border included, no quiet zone. Throws Error for an unknown id or a
    // side too small to hold the marker's cells.
    Image Render(int id, int sidePixels) const;

    // The markers in an 8-bit frame of one (grey) or three (blue, green,
    // red) channels; none for an empty frame. Throws Error for any other
    // layout.
    std::vector<DetectedMarker> Detect(const cv::Mat& frame) const;

private:
    MarkerDictionary();

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qel
