// The spatial map draws a live-tracking camera through its own small view
// interface, so the graphics library never links the camera. The view is
// filled here, with the camera's shared probe detector behind it.

#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Graphics/SpatialGraph/SpatialCameraView.h"

#include <memory>
#include <string>

namespace qel {
namespace {

class DetectorView final : public SpatialCameraView
{
public:
    explicit DetectorView(std::shared_ptr<CameraProbeDetector> detector) : m_detector(std::move(detector)) {}

    void DrawFrame(Vector<float, 2> position, Vector<float, 2> size) override
    {
        if (const auto& camera = m_detector->GetCamera())
            camera->Draw({position.x, position.y}, {size.x, size.y});
    }

    void DrawWithProbes(Vector<float, 2> position, Vector<float, 2> size) override
    {
        m_detector->Draw({position.x, position.y}, {size.x, size.y});
    }

    std::shared_ptr<ImageTexture> GetFrameTexture() const override
    {
        const auto& camera = m_detector->GetCamera();
        return camera ? camera->GetTexture() : nullptr;
    }

private:
    std::shared_ptr<CameraProbeDetector> m_detector;
};

const bool installSpatialCameraSource = [] {
    SetSpatialCameraSource([](const std::string& cameraName) -> std::shared_ptr<SpatialCameraView> {
        auto detector = CameraProbeDetector::Get(cameraName);
        if (!detector)
            return nullptr;
        return std::make_shared<DetectorView>(std::move(detector));
    });
    return true;
}();

} // namespace
} // namespace qel
