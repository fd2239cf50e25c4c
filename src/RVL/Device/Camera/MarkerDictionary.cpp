/*
 * Builds one marker dictionary and uses it both to draw markers and to find them, so a rendered
 * marker carries the same pattern the detection looks for. The dictionary is made in the
 * constructor, on the first Get, and the const methods read it from then on. Ids coming from
 * callers are checked before they index the pattern table.
 */
#include "RVL/Device/Camera/MarkerDictionary.h"

#include "RVL/Base/Error.h"
#include "RVL/Image/Image.h"

#include <cstring>

#include <fmt/format.h>
#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>

namespace qel {

// Holds the ArUco types here so that the header needs none of them.
struct MarkerDictionary::State
{
    cv::Ptr<cv::aruco::Dictionary> dictionary;
    cv::Ptr<cv::aruco::DetectorParameters> parameters;
};

namespace {

cv::Ptr<cv::aruco::Dictionary> MakeProbeDictionary()
{
    const cv::Ptr<cv::aruco::Dictionary> family = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_APRILTAG_16h5);
    // The predefined dictionaries share their byte table with every other
    // user in the process: change a copy only.
    cv::Mat bytes = family->bytesList.clone();
    // A 16-bit pattern takes two columns of four channels, one channel per rotation: 2 * 4 = 8
    // bytes. The check below guards the copy, which would otherwise overrun the row or leave part
    // of the old pattern. It also needs at least 16 rows, since row 15 is written.
    const std::size_t rowBytes = bytes.cols * bytes.elemSize();
    if (bytes.rows <= MarkerDictionary::kProbeMarker || rowBytes != MarkerDictionary::kProbeMarkerBytes.size())
        throw Error("The marker family has an unexpected layout.");
    std::memcpy(bytes.ptr(MarkerDictionary::kProbeMarker), MarkerDictionary::kProbeMarkerBytes.data(), rowBytes);
    return cv::makePtr<cv::aruco::Dictionary>(bytes, family->markerSize, family->maxCorrectionBits);
}

// Must run before a row is taken by id, because cv::Mat checks row indexes in debug builds only.
void RequireMarker(const cv::aruco::Dictionary& dictionary, int id)
{
    if (id < 0 || id >= dictionary.bytesList.rows)
        throw Error(fmt::format("There is no marker {} in the dictionary of {} markers.", id, dictionary.bytesList.rows));
}

} // namespace

MarkerDictionary::MarkerDictionary() : m_state(std::make_unique<State>())
{
    m_state->dictionary = MakeProbeDictionary();
    m_state->parameters = cv::aruco::DetectorParameters::create();
}

MarkerDictionary::~MarkerDictionary() = default;

const MarkerDictionary& MarkerDictionary::Get()
{
    // Concurrent first calls wait for one construction. If that throws, the next call tries again.
    static const MarkerDictionary dictionary;
    return dictionary;
}

int MarkerDictionary::GetMarkerCount() const
{
    return m_state->dictionary->bytesList.rows;
}

std::array<std::uint8_t, 8> MarkerDictionary::GetMarkerBytes(int id) const
{
    RequireMarker(*m_state->dictionary, id);
    std::array<std::uint8_t, 8> bytes{};
    // The row is exactly this long, as checked when the dictionary was made.
    std::memcpy(bytes.data(), m_state->dictionary->bytesList.ptr(id), bytes.size());
    return bytes;
}

Image MarkerDictionary::Render(int id, int sidePixels) const
{
    const cv::aruco::Dictionary& dictionary = *m_state->dictionary;
    RequireMarker(dictionary, id);
    // The cells plus one border cell on each side.
    const int cells = dictionary.markerSize + 2;
    // For the 4 by 4 family this is 4 + 2 = 6 cells, so 6 pixels is the smallest side, one pixel a
    // cell.
    if (sidePixels < cells)
        throw Error(fmt::format("A marker needs at least {} pixels a side, not {}.", cells, sidePixels));
    cv::Mat drawn;
    dictionary.drawMarker(id, sidePixels, drawn, 1);
    Image image(sidePixels, sidePixels, 1, Image::kUnsigned8);
    // Copied row by row because a cv::Mat may pad its rows, while the image is filled without
    // gaps.
    for (int row = 0; row < sidePixels; ++row)
        std::memcpy(image.GetData() + static_cast<std::size_t>(row) * sidePixels, drawn.ptr(row), sidePixels);
    return image;
}

std::vector<DetectedMarker> MarkerDictionary::Detect(const cv::Mat& frame) const
{
    // Tested first, since a default cv::Mat reports 8-bit depth and one channel and would pass the
    // layout check below.
    if (frame.empty())
        return {};
    if (frame.depth() != CV_8U || (frame.channels() != 1 && frame.channels() != 3))
        throw Error("Markers are found in 8-bit grey or colour frames only.");
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
    cv::aruco::detectMarkers(frame, m_state->dictionary, corners, ids, m_state->parameters);
    std::vector<DetectedMarker> found(ids.size());
    // The ids and corners run in parallel: entry i of both describes the same marker.
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        found[i].id = ids[i];
        for (std::size_t c = 0; c < 4 && c < corners[i].size(); ++c)
            found[i].corners[c] = {corners[i][c].x, corners[i][c].y};
    }
    return found;
}

} // namespace qel
