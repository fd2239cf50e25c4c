#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingState.h"

namespace qel {

class CameraProbeDetector;

// A positioner without motors: the positions are those of a hand-held probe
// that a camera films. Each step waits for a new detection of the camera's
// probe detector and maps the tip onto a board area whose longer side spans
// 0.315 m.
class LiveTracking : public Scanner
{
public:
    static constexpr float kLongSide = 0.315f;

    explicit LiveTracking(std::string cameraName);
    ~LiveTracking() override;

    const std::string& GetCameraName() const noexcept { return m_cameraName; }

    // Attaches the camera's detector; connected even when the camera cannot
    // be opened (every step then waits).
    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() override { return m_connected; }
    void QueryInfo() override;

    void InitScan() override;
    ScanStatus NextScanPosition() override;
    std::array<float, 3> GetCurrentPosition() override { return m_position; }
    int GetPhase() override { return 0; }
    std::optional<CellId> GetCellId() override;
    ScannerState* GetState() override { return &m_state; }
    const ScannerState* GetState() const override { return &m_state; }
    void RestoreState(const ScannerState* state) override;

    // The detector in use, null while disconnected or without a camera.
    const std::shared_ptr<CameraProbeDetector>& GetDetector() const noexcept { return m_detector; }
    // Attaches a detector directly (tests drive one without a camera).
    void AttachDetector(std::shared_ptr<CameraProbeDetector> detector);

    // A tip at fractions (u, v) of a width x height picture, in metres.
    static std::array<float, 3> MapToBoard(float u, float v, float width, float height);

    // The probe model carrying a marker; empty for ids without one.
    static std::string_view GetProbeModel(int markerId);

private:
    bool m_connected = false;
    LiveTrackingState m_state;
    std::shared_ptr<CameraProbeDetector> m_detector;
    std::int64_t m_lastSeen = 0;
    std::string m_cameraName;
    std::array<float, 3> m_position{};
};

// The one live-tracking positioner of a camera, made when nobody holds it.
// Never null.
std::shared_ptr<LiveTracking> GetLiveTrackingScanner(std::string_view cameraName);

} // namespace qel
