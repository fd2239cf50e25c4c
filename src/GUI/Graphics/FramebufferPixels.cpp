/*
 * Converts a window's logical sizes and positions to framebuffer pixels; sizes and positions alike
 * take their factor from FramebufferScale, so they agree with one another.
 */
#include "GUI/Graphics/FramebufferPixels.h"

#include "RVL/Graphics/DpiScale.h"

#include <wx/window.h>

#include <cmath>

namespace qel {

float FramebufferScale(const wxWindow& window)
{
    return DpiScaleOrOne(window.GetContentScaleFactor());
}

wxSize FramebufferSize(const wxWindow& window)
{
    const float scale = FramebufferScale(window);
    const wxSize client = window.GetClientSize();
    // Rounded to the nearest pixel, not cut off: 333 logical pixels at scale 1.5 are 499.5 and
    // give 500.
    return {static_cast<int>(std::lround(client.x * scale)), static_cast<int>(std::lround(client.y * scale))};
}

Vector<float, 2> FramebufferSizeF(const wxWindow& window)
{
    const wxSize size = FramebufferSize(window);
    return {static_cast<float>(size.x), static_cast<float>(size.y)};
}

Vector<float, 2> ToFramebuffer(const wxWindow& window, wxPoint position)
{
    const float scale = FramebufferScale(window);
    return {static_cast<float>(position.x) * scale, static_cast<float>(position.y) * scale};
}

} // namespace qel
