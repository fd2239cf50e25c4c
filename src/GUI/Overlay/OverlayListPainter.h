#pragma once

#include "RVL/App/Data/Overlay.h"
#include "RVL/Base/Serialization/SerializeInfo.h"
#include "RVL/Graphics/Vector.h"

namespace qel {

// Draws the overlay list of the overlay dialog into the current target of
// the drawing state, whose viewport and 2-D pixel projection cover `size`:
// one row per overlay, 150 pixels apart and scrolled by `scroll` pixels, each
// a shaded band with the overlay's picture fitted into it unrotated, the
// selected row tinted blue. An overlay that fails to draw is logged and left
// out. GUI thread, with the shared context current.
void PaintOverlayList(Vector<float, 2> size, const OverlayList& overlays, const Overlay* selected, int scroll,
                      Vector<float, 4> background);

} // namespace qel
