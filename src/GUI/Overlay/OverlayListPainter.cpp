/*
 * Paints the overlay list in two passes over the rows: first the shaded bands, then the pictures
 * with the selection tint on top. Row positions come from the pitch in OverlayDesignGeometry, the
 * same one OverlayListRow divides by, so a click finds the row that was painted. The drawing
 * colour is shared state that stays set between calls, so it is put back to white around each
 * picture.
 */
#include "GUI/Overlay/OverlayListPainter.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "App/Overlay/GerberOverlay.h"
#include "GUI/Overlay/OverlayDesignGeometry.h"
#include "RVL/Base/Log.h"
#include "RVL/Graphics/Graphics.h"

namespace qel {

void PaintOverlayList(Vector<float, 2> size, const OverlayList& overlays, const Overlay* selected, int scroll,
                      Vector<float, 4> background)
{
    const float width = size.x;
    const float rowHeight = static_cast<float>(kOverlayRowHeight);
    Graphics::ClearF(background.x, background.y, background.z, 1.0f);
    // The index is made signed before the subtraction, since a scrolled row can start above the
    // canvas: row 1 at scroll 200 starts at -50.
    auto rowTop = [scroll](std::size_t i) {
        return static_cast<float>(static_cast<long long>(i) * kOverlayRowPitch - scroll);
    };
    // Rows wholly outside the canvas draw nothing that shows.
    auto visible = [&](float y) { return y + rowHeight > 0.0f && y < size.y; };

    Graphics::SetColor(background.x * 0.9f, background.y * 0.9f, background.z * 0.9f, 1.0f);
    for (std::size_t i = 0; i < overlays.size(); ++i)
        if (visible(rowTop(i)))
            Graphics::FillRectXYWH(0.0f, rowTop(i), width, rowHeight);

    Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const float y = rowTop(i);
        const auto& overlay = overlays[i];
        if (!overlay || !visible(y))
            continue;
        // Each row has its own try block, so one overlay that throws does not stop the rows after
        // it.
        try {
            // A Gerber layer knows its size once rendered: rendered first,
            // it is fitted by its own extents from the list's first paint.
            if (auto* gerber = dynamic_cast<GerberOverlay*>(overlay.get()))
                gerber->Render();
            const auto natural = overlay->GetSize();
            // The smaller ratio keeps the whole picture inside the row. At width 300 and a natural
            // size of 0.2 x 0.1, the ratios are 1500 and 1460, so the picture becomes 292 x 146.
            // Two zero sides give infinity, which the next test rejects.
            const float f = std::min(width / natural[0], rowHeight / natural[1]);
            if (std::isfinite(f) && f > 0.0f) {
                const float w = f * natural[0], h = f * natural[1];
                overlay->Draw({(width - w) / 2.0f, y + (147.0f - h) / 2.0f}, 0.0f, {w, h});
            }
        } catch (const std::exception& e) {
            LogError("Overlay {} could not be drawn in the list: {}", overlay->GetId(), e.what());
        }
        Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
        // The tint goes over the picture and sits outside the try block, so a selected overlay
        // that failed to draw is still marked. Rows match by object identity; a null selection
        // marks none.
        if (overlay.get() == selected) {
            Graphics::SetColor(0.1f, 0.1f, 0.7f, 0.5f);
            Graphics::FillRectXYWH(0.0f, y, width, rowHeight);
            Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
        }
    }
}

} // namespace qel
