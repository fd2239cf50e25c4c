#pragma once

#include "RVL/Graphics/Vector.h"

#include <boost/signals2/signal.hpp>

namespace qel {

// A plot element that lives inside an interactive window. The window gives
// it its size during layout and places it only through the drawing
// transform, so an entity draws and reads mouse positions relative to its own
// top-left corner.
class IEntity
{
public:
    virtual ~IEntity() = default;

    // Draws with the top-left corner at the origin of the current transform,
    // in pixels, over the entity's own size.
    virtual void Draw() = 0;
    // Button 0 is the left button, the only one the window sends.
    virtual void OnMouseDown(int button) = 0;
    // Relative to the entity's top-left corner; may lie outside the entity.
    virtual void OnMouseMove(const Vector<float, 2>& position) = 0;
    // Button 0 went up, or the cursor left the window.
    virtual void OnMouseUp(int button) = 0;
    // Wheel steps along x and y.
    virtual void OnMouseWheel(const Vector<float, 2>& delta) { (void)delta; }
    virtual Vector<float, 2> GetPosition() = 0;
    virtual Vector<float, 2> GetSize() = 0;
    virtual void SetPosition(const Vector<float, 2>& position) = 0;
    // In pixels, possibly fractional.
    virtual void SetSize(const Vector<float, 2>& size) = 0;
    // Pixels per logical pixel of the picture the entity is drawn into (the
    // framebuffer's scale on a high-density screen), given before every
    // layout: fixed sizes such as fonts, lines and margins are that many
    // times as large, so that the entity looks the same at any scale.
    virtual void SetDpiScale(float scale) { (void)scale; }

    // Emitted whenever the entity's appearance changes; the window holding
    // it answers with a repaint.
    boost::signals2::signal<void()> redrawSignal;
};

} // namespace qel
