/*
 * Turns the probe tip that a camera's detector reports into scan positions, and shares one
 * positioner per camera name. Connect fetches the detector, InitScan passes it the current
 * settings, and each NextScanPosition polls it once: only a detection that differs from the last
 * accepted one, lies inside the picture and comes with a usable frame size becomes a position. The
 * detector is the one input, so without it steps other than those of mode 0 report NoNewPosition.
 */
#include "RVL/Device/Scanner/LiveTracking/LiveTracking.h"
#include "RVL/Util/String.h"

#include <algorithm>
#include <shared_mutex>
#include <unordered_map>

#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Device/DeviceRegistry.h"

namespace qel {

namespace {

// Probe models by marker id; markers 3, 7, 8, 9 and 13 carry none.
constexpr std::array<std::string_view, 16> kProbeModels{
    "QEL EF-10", "QEL EF-05", "QEL EF-02", "", "QEL HF-25", "QEL HF-10", "QEL HF-05", "", "", "", "QEL HF-02",
    "QEL HF-01", "QEL EF-01", "", "QEL HF-R1", "QEL HF-R2"};

// Weak pointers let a positioner die with its last holder; the expired entry stays until the same
// name is asked for again.
struct ScannerMap
{
    std::shared_mutex lock;
    std::unordered_map<std::string, std::weak_ptr<LiveTracking>, StringViewHash, std::equal_to<>> scanners;
};

ScannerMap& GetScannerMap()
{
    // Built on first use, so a lookup made while other globals are still being initialised finds a
    // working map.
    static ScannerMap map;
    return map;
}

// Kind-1 lookups of the device registry go to the camera's positioner
// unless a caller installs another source.
const bool installLiveTrackingSource = [] {
    DeviceRegistry::SetLiveTrackingSource(
        [](std::string_view cameraName) -> std::shared_ptr<Scanner> { return GetLiveTrackingScanner(cameraName); });
    return true;
}();

} // namespace

std::shared_ptr<LiveTracking> GetLiveTrackingScanner(std::string_view cameraName)
{
    ScannerMap& map = GetScannerMap();
    {
        std::shared_lock lock(map.lock);
        auto found = map.scanners.find(cameraName);
        if (found != map.scanners.end())
            if (auto scanner = found->second.lock())
                return scanner;
    }
    // The shared lock is released before this one is taken, so another thread may have added the
    // scanner in between. Without the second look, two callers could hold different positioners
    // for one camera.
    std::unique_lock lock(map.lock);
    auto found = map.scanners.find(cameraName);
    if (found != map.scanners.end())
        if (auto scanner = found->second.lock())
            return scanner;
    auto scanner = std::make_shared<LiveTracking>(std::string(cameraName));
    // An expired entry may still occupy the name; a plain insert would leave it there.
    map.scanners.insert_or_assign(std::string(cameraName), scanner);
    return scanner;
}

std::array<float, 3> LiveTracking::MapToBoard(float u, float v, float width, float height)
{
    // The longer side of the picture spans the board area's 42 cells.
    const float f = 1.0f / std::max(width, height);
    // For a 1920 x 1080 picture, the centre (0.5, 0.5) gives x = 0.1575 and y = 0.5625 * 0.1575,
    // about 0.0886. The caller must rule out a picture whose sides are both zero.
    return {f * width * u * kLongSide, f * height * v * kLongSide, 0.0f};
}

std::string_view LiveTracking::GetProbeModel(int markerId)
{
    if (markerId < 0 || markerId >= static_cast<int>(kProbeModels.size()))
        return {};
    return kProbeModels[static_cast<std::size_t>(markerId)];
}

LiveTracking::LiveTracking(std::string cameraName) : m_cameraName(std::move(cameraName)) {}

LiveTracking::~LiveTracking() = default;

bool LiveTracking::Connect()
{
    if (m_connected)
        return true;
    // Replaces a detector attached earlier by hand, but only on the first call; a connected
    // scanner keeps the one it has.
    m_detector = CameraProbeDetector::Get(m_cameraName);
    m_connected = true;
    return true;
}

void LiveTracking::Disconnect()
{
    m_detector.reset();
    m_connected = false;
}

void LiveTracking::QueryInfo()
{
    // Not kept in the device registry: the identity only names the camera.
    model = "LiveTracking";
    manufacturer = "QEL Technologies";
    serial = m_cameraName;
}

void LiveTracking::AttachDetector(std::shared_ptr<CameraProbeDetector> detector)
{
    m_detector = std::move(detector);
}

void LiveTracking::InitScan()
{
    if (!m_detector)
        return;
    // These settings come from RestoreState, so a restore after this call reaches the detector
    // only at the next InitScan.
    const LiveTrackingParameters& settings = m_state.parameters;
    m_detector->SetMode(settings.mode);
    if (const auto& camera = m_detector->GetCamera())
        camera->SetExposure(settings.exposure);
    m_detector->SetAlternateProbe(settings.alternateProbe);
}

ScanStatus LiveTracking::NextScanPosition()
{
    // Spectral scans stand still: one measurement wherever the probe is.
    if (mode == 0)
        return ScanStatus::Moved;
    if (!m_detector)
        return ScanStatus::NoNewPosition;
    const std::int64_t detection = m_detector->GetLastDetection();
    // m_lastSeen starts at 0, so detection number 0 counts as nothing new.
    if (detection == m_lastSeen)
        return ScanStatus::NoNewPosition;
    float u = 0.0f;
    float v = 0.0f;
    if (!m_detector->GetProbePosition(u, v) || u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f)
        return ScanStatus::NoNewPosition;
    const auto& camera = m_detector->GetCamera();
    if (!camera)
        return ScanStatus::NoNewPosition;
    const std::array<float, 2> size = camera->GetFrameSize();
    if (std::max(size[0], size[1]) <= 0.0f)
        return ScanStatus::NoNewPosition;
    m_position = MapToBoard(u, v, size[0], size[1]);
    // Recorded only after every check has passed, so a detection rejected above is looked at again
    // on the next call.
    m_lastSeen = detection;
    return ScanStatus::Moved;
}

std::optional<CellId> LiveTracking::GetCellId()
{
    if (!m_detector)
        return std::nullopt;
    const std::string_view model = GetProbeModel(m_detector->GetMarkerId());
    if (model.empty())
        return std::nullopt;
    return CellId{model, 0};
}

void LiveTracking::RestoreState(const ScannerState* state)
{
    // The cast gives null for a null pointer as well as for another positioner's state; both leave
    // the settings as they are.
    if (const auto* live = dynamic_cast<const LiveTrackingState*>(state))
        m_state.parameters = live->parameters;
}

} // namespace qel
