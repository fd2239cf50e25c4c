#pragma once

#include <cmath>

namespace qel {

// Pixels per logical pixel of a picture: 1 on an ordinary screen, the
// framebuffer's scale on a high-density one. Fixed sizes (margins, lines,
// marks) are given in logical pixels and take that many pixels each. A value
// that is not a positive number (a window not realised yet) is no scale.
inline bool IsDpiScale(double scale)
{
    return std::isfinite(scale) && scale > 0.0;
}

// The scale, or 1 where `scale` is none.
inline float DpiScaleOrOne(double scale)
{
    return IsDpiScale(scale) ? static_cast<float>(scale) : 1.0f;
}

} // namespace qel
