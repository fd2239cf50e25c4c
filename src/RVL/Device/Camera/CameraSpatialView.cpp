// The spatial map draws a live-tracking camera through its own small view
// interface, so the graphics library never links the camera. The view is
// filled here, with the camera's shared probe detector behind it.

#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Graphics/SpatialGraph/SpatialCameraView.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "RVL/Util/String.h"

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

// The map keeps its camera picture as long as the view compares equal, so
// one camera name gives one view for as long as anybody holds it.
struct ViewMap
{
    std::mutex lock;
    std::unordered_map<std::string, std::weak_ptr<DetectorView>, StringViewHash, std::equal_to<>> views;
};

ViewMap& GetViewMap()
{
    static ViewMap map;
    return map;
}

const bool installSpatialCameraSource = [] {
    SetSpatialCameraSource([](const std::string& cameraName) -> std::shared_ptr<SpatialCameraView> {
        ViewMap& map = GetViewMap();
        std::lock_guard lock(map.lock);
        if (auto view = map.views[cameraName].lock())
            return view;
        auto detector = CameraProbeDetector::Get(cameraName);
        if (!detector)
        {
            map.views.erase(cameraName);
            return nullptr;
        }
        auto view = std::make_shared<DetectorView>(std::move(detector));
        map.views[cameraName] = view;
        return view;
    });
    return true;
}();

} // namespace
} // namespace qel
