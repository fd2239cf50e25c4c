/*
 * Holds the one installed graphics pointer without owning it; setting null uninstalls it.
 */
#include "App/Overlay/OverlayGraphics.h"

namespace qel {

namespace {
OverlayGraphics* installed = nullptr;
}

OverlayGraphics* GetOverlayGraphics()
{
    return installed;
}

void SetOverlayGraphics(OverlayGraphics* graphics)
{
    installed = graphics;
}

} // namespace qel
