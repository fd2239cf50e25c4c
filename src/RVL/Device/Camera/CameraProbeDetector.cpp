/*
 * Finds a marked probe in camera frames and works out where its tip is. While uncalibrated, a pass
 * looks for a marker and learns the colours of two rings beside it; once calibrated, a pass looks
 * for three ring colours near the last known place and derives an origin and a ring step, and a
 * failed one drops the calibration. An alternate pass looks for a single red blob instead. Results
 * go into a working record and, on success, into a published copy that keeps the last detection;
 * where both locks are held, the working lock is taken first.
 */
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Util/String.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "RVL/Base/Log.h"
#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/MarkerDictionary.h"
#include "RVL/Graphics/Graphics.h"
#include "qel/Diagnostics.h"

namespace qel {

namespace {

// Holds the detectors weakly, so a detector, its thread and its share in the camera end with the
// last caller that keeps it.
struct DetectorMap
{
    std::shared_mutex lock;
    std::unordered_map<std::string, std::weak_ptr<CameraProbeDetector>, StringViewHash, std::equal_to<>> detectors;
};

DetectorMap& GetDetectorMap()
{
    static DetectorMap map;
    return map;
}

// Tip distance in ring steps by marker id; ids 10 to 17 share the last.
constexpr std::array<float, 11> kTipDistance{7.1f, 8.6f, 6.45f, 0.0f, 7.0f, 7.0f, 7.0f, 0.0f, 0.0f, 0.0f, 6.2f};
constexpr int kLastMarkerWithDistance = 17;

using Range = CameraProbeDetector::HsvRange;
// OpenCV's 8-bit hue runs from 0 to 179 and red lies at both ends, so each kind of red needs a low
// and a high range.
constexpr Range kRingRedLow{{0, 70, 100}, {19, 255, 255}};
constexpr Range kRingRedHigh{{120, 70, 100}, {180, 255, 255}};
constexpr Range kBlobRedLow{{0, 100, 100}, {10, 255, 255}};
constexpr Range kBlobRedHigh{{170, 100, 100}, {180, 255, 255}};

constexpr int kTrackHalfWindow = 200;
constexpr int kMaxBlobs = 41;

cv::Mat InRange(const cv::Mat& hsv, const Range& range)
{
    cv::Mat mask;
    cv::inRange(hsv, cv::Scalar(range.lower[0], range.lower[1], range.lower[2]),
                cv::Scalar(range.upper[0], range.upper[1], range.upper[2]), mask);
    return mask;
}

// Closing comes first, to fill small gaps within a blob; opening then removes specks that the 5 x
// 5 ellipse does not fit into. The other way round, a blob broken up by gaps could be wiped out
// before it was joined.
cv::Mat CleanMask(const cv::Mat& mask)
{
    static const cv::Mat close = cv::getStructuringElement(cv::MORPH_ELLIPSE, {3, 3});
    static const cv::Mat open = cv::getStructuringElement(cv::MORPH_ELLIPSE, {5, 5});
    cv::Mat out;
    cv::morphologyEx(mask, out, cv::MORPH_CLOSE, close, {-1, -1}, 1, cv::BORDER_CONSTANT);
    cv::morphologyEx(out, out, cv::MORPH_OPEN, open, {-1, -1}, 1, cv::BORDER_CONSTANT);
    return out;
}

// The part of a square around a point that lies in the frame. With x = 50 and half = 200 the
// square spans -150 to 250 and is cut to 0 to 250. A square wholly outside comes back empty, which
// callers must test before cutting the frame with it.
cv::Rect ClampedSquare(const cv::Mat& frame, float x, float y, int half)
{
    const int left = static_cast<int>(x - static_cast<float>(half));
    const int top = static_cast<int>(y - static_cast<float>(half));
    const int right = static_cast<int>(x + static_cast<float>(half));
    const int bottom = static_cast<int>(y + static_cast<float>(half));
    return cv::Rect(cv::Point(left, top), cv::Point(right, bottom)) & cv::Rect(0, 0, frame.cols, frame.rows);
}

// The pixels of a 10 x 10 square around a point that lie inside a circle of
// radius 5 about the square's centre; the rest black.
cv::Mat MaskCircle(const cv::Mat& frame, float x, float y)
{
    const cv::Rect square = ClampedSquare(frame, x, y, 5);
    if (square.empty())
        return {};
    cv::Mat circle = cv::Mat::zeros(square.size(), CV_8UC1);
    cv::circle(circle, {5, 5}, 5, cv::Scalar(255), cv::FILLED);
    cv::Mat patch = cv::Mat::zeros(square.size(), frame.type());
    frame(square).copyTo(patch, circle);
    return patch;
}

// The limits start the wrong way round so that the first pixel measured replaces them. There is no
// highest brightness because Calibrate puts 255 there.
struct HsvExtent
{
    int minH = 255, minS = 255, minV = 255, maxH = 0, maxS = 0;
};

HsvExtent MeasureHsvExtent(const cv::Mat& patch)
{
    HsvExtent extent;
    if (patch.empty())
        return extent;
    cv::Mat hsv;
    cv::cvtColor(patch, hsv, cv::COLOR_BGR2HSV);
    for (int row = 0; row < patch.rows; ++row)
        for (int column = 0; column < patch.cols; ++column) {
            const cv::Vec3b bgr = patch.at<cv::Vec3b>(row, column);
            // Pure black marks the corners that MaskCircle left out. Counting them would pull the
            // lowest hue, saturation and brightness down to 0. Black pixels of the picture itself
            // are passed over too.
            if (bgr[0] == 0 && bgr[1] == 0 && bgr[2] == 0)
                continue;
            const cv::Vec3b value = hsv.at<cv::Vec3b>(row, column);
            extent.minH = std::min<int>(extent.minH, value[0]);
            extent.minS = std::min<int>(extent.minS, value[1]);
            extent.minV = std::min<int>(extent.minV, value[2]);
            extent.maxH = std::max<int>(extent.maxH, value[0]);
            extent.maxS = std::max<int>(extent.maxS, value[1]);
        }
    return extent;
}

} // namespace

// Gives the distance from the origin to the tip, counted in ring steps. Kind -1 stands for no
// marker and puts the tip on the origin. Marker 12 is looked up as 10 and gives 6.2; marker 18
// gives false and leaves the distance unchanged.
bool CameraProbeDetector::GetTipDistance(int kind, float& distance)
{
    if (kind == -1) {
        distance = 0.0f;
        return true;
    }
    // A marker the table does not know gives no tip rather than one guessed.
    if (kind < 0 || kind > kLastMarkerWithDistance)
        return false;
    distance = kTipDistance[static_cast<std::size_t>(std::min(kind, 10))];
    return true;
}

std::shared_ptr<CameraProbeDetector> CameraProbeDetector::Get(std::string_view cameraName)
{
    DetectorMap& map = GetDetectorMap();
    {
        std::shared_lock lock(map.lock);
        auto found = map.detectors.find(cameraName);
        if (found != map.detectors.end())
            if (auto detector = found->second.lock())
                return detector;
    }
    std::unique_lock lock(map.lock);
    // Searched again, since another thread may have added a detector between the two locks. The
    // exclusive lock is kept while the camera is fetched, so one camera name does not get two
    // workers.
    auto found = map.detectors.find(cameraName);
    if (found != map.detectors.end())
        if (auto detector = found->second.lock())
            return detector;
    std::shared_ptr<Camera> camera = Camera::Get(cameraName);
    if (!camera)
        return nullptr;
    auto detector = std::make_shared<CameraProbeDetector>(std::move(camera));
    map.detectors.insert_or_assign(std::string(cameraName), detector);
    return detector;
}

// Starts no thread, so passes run just when the caller hands frames to RunPass.
CameraProbeDetector::CameraProbeDetector(std::shared_ptr<Camera> camera, WithoutWorker)
    : m_camera(std::move(camera))
{
    // The dictionary is built once, before the first pass needs it.
    MarkerDictionary::Get();
}

CameraProbeDetector::CameraProbeDetector(std::shared_ptr<Camera> camera)
    : CameraProbeDetector(std::move(camera), WithoutWorker{})
{
    // Started last, when the delegated constructor has set the camera and the dictionary is built,
    // as the loop needs both.
    m_thread = std::thread([this] { DetectionLoop(); });
}

CameraProbeDetector::~CameraProbeDetector()
{
    // The loop looks at this between passes, so the join may last as long as one whole pass. It
    // must end before the members that the pass uses are destroyed.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// Gives the tip as fractions of the frame's width and height, from the latest pass rather than the
// last published detection, so it returns false as soon as the probe is lost. With marker 4, an
// origin at 0.2 and a step of 0.05, x is 0.2 + 7 * 0.05 = 0.55. On false, x and y keep their
// values.
bool CameraProbeDetector::GetProbePosition(float& x, float& y)
{
    std::lock_guard lock(m_workingLock);
    if (!m_working.found || m_working.kind == -1)
        return false;
    float distance = 0.0f;
    if (!GetTipDistance(m_working.kind, distance))
        return false;
    x = m_working.originFraction[0] + distance * m_working.stepFraction[0];
    y = m_working.originFraction[1] + distance * m_working.stepFraction[1];
    return true;
}

// Returns a copy, which a later pass cannot change under the caller. After a failed pass it is
// still the last successful detection.
Detection CameraProbeDetector::GetPublishedDetection() const
{
    std::lock_guard lock(m_publishLock);
    return m_published;
}

std::array<CameraProbeDetector::HsvRange, 2> CameraProbeDetector::GetRingRanges() const
{
    // These are the two ranges learnt by Calibrate; entries 2 and 3 hold the constant reds.
    return {m_ranges[0], m_ranges[1]};
}

void CameraProbeDetector::DetectionLoop()
{
    SetThreadName("RVL2: Probe Detection");
    cv::Mat frame;
    // The frame the worker has finished with without a detection, and the
    // frame the last calibration learnt its colours from.
    Clock::rep finished = 0;
    Clock::rep calibratedOn = 0;
    while (!m_stop && m_camera) {
        const Clock::rep newest = m_camera->GetFrameTime();
        Clock::rep frameTime = 0;
        // The cheap tests come first, so a frame is copied only if it may still be worth a pass.
        // The camera may have stored a newer frame since, which is why the code below goes by the
        // copy's own time stamp and not by `newest`.
        if (newest == 0 || newest == m_lastDetection.load() || newest == finished ||
            !m_camera->CopyFrame(frame, frameTime)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Read before the pass: a change from false to true shows that this very pass calibrated.
        const bool wasCalibrated = m_calibrated.load();
        RunPass(frame, frameTime);
        if (!wasCalibrated && m_calibrated.load())
            calibratedOn = frameTime;
        // A frame is worked on until it gives a detection or until another
        // pass could learn nothing new from it: nothing found at all, the
        // rings lost right after calibrating on this very picture, or a pass
        // the image library broke off.
        const int status = m_status.load();
        // Rings lost on a frame that was not the one calibrated on leave it unfinished. The pass
        // has cleared the calibration, so the next turn takes the same frame, or a newer one, and
        // calibrates on it.
        if (status == 2 || (status == 1 && calibratedOn == frameTime) ||
            (status == 0 && m_lastDetection.load() != frameTime))
            finished = frameTime;
    }
}

void CameraProbeDetector::RunPass(const cv::Mat& frame)
{
    // A frame handed in by hand is a new frame taken now.
    const Clock::rep now = Clock::now().time_since_epoch().count();
    // The stamp grows with each call even if two fall within one clock tick, so frames handed in
    // this way do not share a stamp.
    RunPass(frame, std::max(now, m_lastFrame.load() + 1));
}

void CameraProbeDetector::RunPass(const cv::Mat& frame, Clock::rep frameTime)
{
    // Set before the pass, because a successful pass copies it into m_lastDetection.
    m_lastFrame = frameTime;
    try {
        if (m_alternateProbe) {
            RedBlobPass(frame);
            return;
        }
        cv::Mat filtered;
        // Evens out colour noise but keeps edges, which both the marker search and the colour
        // ranges depend on. The red blob pass above does its own smoothing.
        cv::bilateralFilter(frame, filtered, 5, 300, 300);
        if (m_calibrated)
            Track(filtered);
        else
            Calibrate(filtered);
    } catch (const cv::Exception& error) {
        // Caught here because an exception that left the worker's thread function would end the
        // program. The status stays as the broken-off pass left it.
        LogError("OpenCV Error: {}", error.what());
    }
}

void CameraProbeDetector::RedBlobPass(const cv::Mat& frame)
{
    cv::UMat hsv;
    cv::UMat filtered;
    cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
    cv::bilateralFilter(hsv, filtered, 9, 75, 75);
    cv::UMat low;
    cv::UMat high;
    cv::UMat mask;
    cv::inRange(filtered, cv::Scalar(kBlobRedLow.lower[0], kBlobRedLow.lower[1], kBlobRedLow.lower[2]),
                cv::Scalar(kBlobRedLow.upper[0], kBlobRedLow.upper[1], kBlobRedLow.upper[2]), low);
    cv::inRange(filtered, cv::Scalar(kBlobRedHigh.lower[0], kBlobRedHigh.lower[1], kBlobRedHigh.lower[2]),
                cv::Scalar(kBlobRedHigh.upper[0], kBlobRedHigh.upper[1], kBlobRedHigh.upper[2]), high);
    cv::bitwise_or(low, high, mask);
    // Two rounds of erosion remove thin specks, and two rounds of dilation bring what is left back
    // to about its former size.
    cv::erode(mask, mask, cv::Mat(), {-1, -1}, 2, cv::BORDER_CONSTANT);
    cv::dilate(mask, mask, cv::Mat(), {-1, -1}, 2, cv::BORDER_CONSTANT);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);

    // Changes the working record alone: the published detection and its time stay those of the
    // last success.
    auto notFound = [this] {
        std::lock_guard lock(m_workingLock);
        m_working.found = false;
        m_status = 2;
    };
    if (contours.empty())
        return notFound();
    std::size_t largest = 0;
    // Starts below zero so that a contour with no area can still be chosen.
    double largestArea = -1.0;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        const double area = cv::contourArea(contours[i]);
        if (area > largestArea) {
            largestArea = area;
            largest = i;
        }
    }
    cv::Point2f centre;
    float radius = 0.0f;
    cv::minEnclosingCircle(contours[largest], centre, radius);
    // The blob must be wider than noise and fill most of its enclosing circle. At radius 20 the
    // circle has about 1257 pixels, so the blob needs more than about 754; a long streak fails.
    if (!(radius > 10.0f && largestArea / (std::numbers::pi * radius * radius) > 0.6))
        return notFound();

    const float width = static_cast<float>(frame.cols);
    const float height = static_cast<float>(frame.rows);
    std::lock_guard lock(m_workingLock);
    m_working.rings.clear();
    m_working.found = true;
    m_working.kind = 1;
    m_working.origin = {centre.x, centre.y};
    m_working.originFraction = {centre.x / width, centre.y / height};
    // With a step of zero, the tip distance that GetTipDistance gives for kind 1 adds nothing, and
    // the tip is the blob's centre.
    m_working.step = {};
    m_working.stepFraction = {};
    m_status = 0;
    // The red-tip probe carries no marker, so it names no probe model.
    m_markerId = -1;
    std::lock_guard publish(m_publishLock);
    m_lastDetection = m_lastFrame.load();
    m_published = m_working;
}

void CameraProbeDetector::Calibrate(const cv::Mat& filtered)
{
    cv::Mat inverted;
    // The marker search gets the negative of the picture; the ring colours below are sampled from
    // the picture itself.
    cv::bitwise_not(filtered, inverted);
    const std::vector<DetectedMarker> markers = MarkerDictionary::Get().Detect(inverted);
    if (markers.empty()) {
        m_status = 2;
        return;
    }
    const DetectedMarker& marker = markers.front();
    const auto& c = marker.corners;
    // The mean of two opposite sides, which gives the marker's direction and side length in one
    // vector. Corners (100,100), (140,100), (140,140), (100,140) give the edge (40,0) and the
    // centre (120,120).
    const std::array<float, 2> edge{((c[1][0] - c[0][0]) + (c[2][0] - c[3][0])) / 2.0f,
                                    ((c[1][1] - c[0][1]) + (c[2][1] - c[3][1])) / 2.0f};
    const std::array<float, 2> centre{(c[0][0] + c[1][0] + c[2][0] + c[3][0]) / 4.0f,
                                      (c[0][1] + c[1][1] + c[2][1] + c[3][1]) / 4.0f};
    // Ring centres as multiples of the marker's side, measured from its centre. With that edge,
    // marker 4 puts them at x = 168, 220 and 272; markers from 10 up have them further out.
    const std::array<float, 3> along = marker.id < 10 ? std::array<float, 3>{1.2f, 2.5f, 3.8f}
                                                      : std::array<float, 3>{1.8f, 3.2f, 4.6f};
    std::array<std::array<float, 2>, 3> points{};
    for (std::size_t k = 0; k < 3; ++k)
        points[k] = {centre[0] + along[k] * edge[0], centre[1] + along[k] * edge[1]};
    // Only the second and third rings are sampled, as the first is sought with the constant red
    // ranges.
    const cv::Mat patch1 = MaskCircle(filtered, points[1][0], points[1][1]);
    const cv::Mat patch2 = MaskCircle(filtered, points[2][0], points[2][1]);
    {
        std::lock_guard lock(m_publishLock);
        // The middle ring becomes the centre of the first tracking window, so that the rings on
        // both sides fall within it.
        m_trackPoint = points[1];
    }
    m_calibrationMarkerId = marker.id;

    const HsvExtent ring1 = MeasureHsvExtent(patch1);
    const HsvExtent ring2 = MeasureHsvExtent(patch2);
    // Widens the measured hue by 10 each way, 60 to 70 becoming 50 to 80, unless that would leave
    // 0 to 255. The brightness limit is at most 100, so the ring still matches in shade. A patch
    // with nothing measured gives hues from 245 to 10, which no pixel meets.
    m_ranges[0] = {{ring1.minH >= 10 ? ring1.minH - 10 : ring1.minH, ring1.minS, std::min(ring1.minV, 100)},
                   {ring1.maxH <= 245 ? ring1.maxH + 10 : ring1.maxH, 255, 255}};
    // The same with a narrower hue margin of 3, and with saturation and brightness limits of at
    // most 200 and 150.
    m_ranges[1] = {{ring2.minH >= 3 ? ring2.minH - 3 : ring2.minH, std::min(ring2.minS, 200), std::min(ring2.minV, 150)},
                   {ring2.maxH <= 252 ? ring2.maxH + 3 : ring2.maxH, 255, 255}};
    m_ranges[2] = kRingRedLow;
    m_ranges[3] = kRingRedHigh;
    m_calibrated = true;
}

// Adds to the colour the blobs of a mask that look like filled ellipses. Positions are moved from
// the tracking window to the whole frame, so Track must set m_windowOffset and m_frameSize
// beforehand.
void CameraProbeDetector::FindRingBlobs(const cv::Mat& mask, RingColour& colour) const
{
    if (mask.empty() || cv::countNonZero(mask) == 0)
        return;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(mask, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    for (std::size_t i = 0; i < contours.size(); ++i) {
        // Entry 2 is the first contour nested inside this one; contours that have one are skipped,
        // which leaves the innermost.
        if (hierarchy[i][2] >= 0)
            continue;
        std::vector<cv::Point> polygon;
        cv::approxPolyDP(contours[i], polygon, 0.03 * cv::arcLength(contours[i], true), true);
        // Triangles and four-sided shapes are dropped here. The polygon's corners are points of
        // the contour, so this also assures fitEllipse of the five points it needs.
        if (polygon.size() < 5)
            continue;
        const double area = cv::contourArea(contours[i]);
        if (area < 120.0)
            continue;
        const cv::RotatedRect ellipse = cv::fitEllipse(contours[i]);
        const double ellipseArea = std::numbers::pi * ellipse.size.width * ellipse.size.height / 4.0;
        // The fitted sizes are full axes, hence the division by 4. A contour that fills less than
        // 85 percent of its ellipse is too ragged or hollow to count.
        if (ellipseArea == 0.0 || area / ellipseArea < 0.85)
            continue;
        RingBlob blob;
        blob.position = {ellipse.center.x + m_windowOffset[0], ellipse.center.y + m_windowOffset[1]};
        blob.fraction = {blob.position[0] / m_frameSize[0], blob.position[1] / m_frameSize[1]};
        blob.majorAxis = std::max(ellipse.size.width, ellipse.size.height);
        blob.minorAxis = std::min(ellipse.size.width, ellipse.size.height);
        blob.axisRatio = blob.minorAxis / blob.majorAxis;
        // Gives the direction of the minor axis, whichever side the fit called the width. An angle
        // of 30 becomes 120 if the width is the longer side and 210 otherwise, which as an axis is
        // the same as 30.
        blob.orientation = ellipse.angle + 180.0f - (ellipse.size.width > ellipse.size.height ? 90.0f : 0.0f);
        colour.blobs.push_back(blob);
    }
}

void CameraProbeDetector::Track(const cv::Mat& filtered)
{
    std::array<float, 2> trackPoint;
    {
        std::lock_guard lock(m_publishLock);
        trackPoint = m_trackPoint;
    }
    const cv::Rect window = ClampedSquare(filtered, trackPoint[0], trackPoint[1], kTrackHalfWindow);
    m_windowOffset = {static_cast<float>(window.x), static_cast<float>(window.y)};
    m_frameSize = {static_cast<float>(filtered.cols), static_cast<float>(filtered.rows)};

    // The index is also the ring's place along the probe, which the step calculation below relies
    // on. An empty window leaves all three without blobs, and the pass fails.
    std::vector<RingColour> rings(3);
    for (int i = 0; i < 3; ++i)
        rings[static_cast<std::size_t>(i)].colourIndex = i;
    if (!window.empty()) {
        cv::Mat hsv;
        cv::cvtColor(filtered(window), hsv, cv::COLOR_BGR2HSV);
        cv::Mat red;
        cv::bitwise_or(InRange(hsv, m_ranges[2]), InRange(hsv, m_ranges[3]), red);
        FindRingBlobs(CleanMask(red), rings[0]);
        FindRingBlobs(CleanMask(InRange(hsv, m_ranges[0])), rings[1]);
        FindRingBlobs(CleanMask(InRange(hsv, m_ranges[1])), rings[2]);
    }

    int present = 0;
    std::size_t total = 0;
    for (const RingColour& ring : rings) {
        present += ring.blobs.empty() ? 0 : 1;
        total += ring.blobs.size();
    }
    bool accepted = false;
    std::array<float, 2> origin{};
    std::array<float, 2> step{};
    // Two different colours are needed to measure a step, and more than 40 blobs count as clutter
    // that is not worth pairing.
    if (total < static_cast<std::size_t>(kMaxBlobs) && present >= 2) {
        for (std::size_t j = 0; j < 3 && !accepted; ++j)
            for (std::size_t k = 0; k < 3 && !accepted; ++k) {
                if (k == j)
                    continue;
                for (const RingBlob& l : rings[j].blobs) {
                    for (const RingBlob& m : rings[k].blobs) {
                        // The two rings must be of like size: axes of 20 and 24 give 0.83 and
                        // pass, 18 and 24 give 0.75 and do not.
                        const float major = std::min(l.majorAxis, m.majorAxis) / std::max(l.majorAxis, m.majorAxis);
                        const float minor = std::min(l.minorAxis, m.minorAxis) / std::max(l.minorAxis, m.minorAxis);
                        if (major < 0.8f || minor < 0.8f)
                            continue;
                        // A nearly round blob has no reliable direction, so angles are compared
                        // only when one of the two is clearly flattened. The sum folds half a turn
                        // onto zero: axes 172 degrees apart count as 8 apart.
                        if (std::min(l.axisRatio, m.axisRatio) < 0.9f) {
                            const float delta = 90.0f - std::abs(std::abs(m.orientation - l.orientation) - 90.0f);
                            if (delta > 9.0f)
                                break;
                        }
                        // Measured in ring widths, so the limits hold at whatever distance the
                        // probe is from the camera. Rings 40 pixels apart and 25 wide give 1.6.
                        const float distance = std::hypot(m.position[0] - l.position[0], m.position[1] - l.position[1]) /
                                               std::max(l.majorAxis, m.majorAxis);
                        if (distance < 1.0f || distance > 2.5f)
                            continue;
                        // Signed, so the step points from ring 0 towards ring 2 in either pairing
                        // order. Rings 1 and 2 at x = 140 and 180 give a step of 40 and an origin
                        // of 100, the place of ring 0 even if it was not seen.
                        const float steps = static_cast<float>(static_cast<int>(k) - static_cast<int>(j));
                        step = {(m.position[0] - l.position[0]) / steps, (m.position[1] - l.position[1]) / steps};
                        origin = {l.position[0] - static_cast<float>(j) * step[0],
                                  l.position[1] - static_cast<float>(j) * step[1]};
                        accepted = true;
                        break;
                    }
                    if (accepted)
                        break;
                }
            }
    }

    std::lock_guard lock(m_workingLock);
    m_working.rings = std::move(rings);
    if (!accepted) {
        m_working.found = false;
        // Makes the next pass look for the marker again and learn the colours afresh. The
        // published detection stays, so Draw still has the last place to show.
        m_calibrated = false;
        m_status = 1;
        return;
    }
    m_working.found = true;
    m_working.origin = origin;
    m_working.step = step;
    // Kept as fractions too, so that Draw can scale them to whatever size the picture is shown at.
    m_working.originFraction = {origin[0] / m_frameSize[0], origin[1] / m_frameSize[1]};
    m_working.stepFraction = {step[0] / m_frameSize[0], step[1] / m_frameSize[1]};
    m_working.kind = m_calibrationMarkerId;
    m_status = 0;
    m_markerId = m_calibrationMarkerId;
    // Taken while the working lock is still held, so the published copy is exactly this pass's
    // result.
    std::lock_guard publish(m_publishLock);
    m_lastDetection = m_lastFrame.load();
    m_published = m_working;
    // Moves the next window to the middle ring as found now, so tracking follows a moving probe.
    m_trackPoint = {origin[0] + step[0], origin[1] + step[1]};
}

// Draws the picture first and the marks over it, all taken from the last published detection. The
// tip turns red when the status is not 0, a sign that the marks may be older than the picture.
void CameraProbeDetector::Draw(std::array<float, 2> topLeft, std::array<float, 2> size)
{
    if (m_camera)
        m_camera->Draw(topLeft, size);
    std::lock_guard lock(m_publishLock);
    // Centres an 8 x 8 mark on the point: a fraction of 0.5 across 800 pixels that begin at 10
    // puts its left edge at 406.
    auto square = [&](std::array<float, 2> fraction) {
        Graphics::FillRect({topLeft[0] + size[0] * fraction[0] - 4.0f, topLeft[1] + size[1] * fraction[1] - 4.0f},
                           {8.0f, 8.0f});
    };
    if (m_status.load() != 0)
        Graphics::SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    else
        Graphics::SetColor(0.0f, 0.5f, 1.0f, 1.0f);
    float distance = 0.0f;
    if (GetTipDistance(m_published.kind, distance))
        square({m_published.originFraction[0] + distance * m_published.stepFraction[0],
                m_published.originFraction[1] + distance * m_published.stepFraction[1]});
    for (const RingColour& ring : m_published.rings) {
        Graphics::SetColorV({ring.displayColour[0], ring.displayColour[1], ring.displayColour[2],
                             ring.displayColour[3] * 0.2f});
        for (const RingBlob& blob : ring.blobs)
            square(blob.fraction);
    }
    Graphics::SetColor(1.0f, 1.0f, 1.0f, 0.2f);
    // Marks where the three rings should be by origin and step, including one that was not seen.
    // For the red blob the step is zero and the three marks coincide.
    for (int k = 0; k < 3; ++k)
        square({m_published.originFraction[0] + static_cast<float>(k) * m_published.stepFraction[0],
                m_published.originFraction[1] + static_cast<float>(k) * m_published.stepFraction[1]});
}

} // namespace qel
