/*
 * Keeps one process-wide function that turns a camera name into its live view; while that function
 * is empty, lookups return null for any name.
 */
#include "RVL/Graphics/SpatialGraph/SpatialCameraView.h"

#include <utility>

namespace qel {
namespace {

SpatialCameraSource& Source()
{
    static SpatialCameraSource source;
    return source;
}

} // namespace

void SetSpatialCameraSource(SpatialCameraSource source)
{
    Source() = std::move(source);
}

std::shared_ptr<SpatialCameraView> GetSpatialCameraView(const std::string& cameraName)
{
    const auto& source = Source();
    return source ? source(cameraName) : nullptr;
}

} // namespace qel
