#pragma once

#include "RVL/Graphics/Vector.h"

#include <functional>
#include <memory>
#include <string>

namespace qel {

class ImageTexture;

// A live camera picture as the spatial map draws it beneath its colours. The
// camera and its probe detector live with the camera driver; they reach the
// map only through this view, which the driver fills.
class SpatialCameraView
{
public:
    virtual ~SpatialCameraView() = default;
    // The newest frame scaled into the rectangle; nothing before the first.
    virtual void DrawFrame(Vector<float, 2> position, Vector<float, 2> size) = 0;
    // The frame with the detected probe points over it.
    virtual void DrawWithProbes(Vector<float, 2> position, Vector<float, 2> size) = 0;
    // The texture of the newest frame, whose size places the picture; empty
    // before the first frame has been uploaded.
    virtual std::shared_ptr<ImageTexture> GetFrameTexture() const { return nullptr; }
};

// The shared probe detector of the named camera, or empty when it cannot be
// made. Without an installed source every camera name gives empty.
using SpatialCameraSource = std::function<std::shared_ptr<SpatialCameraView>(const std::string& cameraName)>;
void SetSpatialCameraSource(SpatialCameraSource source);
std::shared_ptr<SpatialCameraView> GetSpatialCameraView(const std::string& cameraName);

} // namespace qel
