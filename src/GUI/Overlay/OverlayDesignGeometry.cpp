/*
 * Works out in plain arithmetic how an overlay rectangle is grabbed, dragged, turned and flipped,
 * and which list row lies under a pointer. A press goes through PickOverlay, whose mode the caller
 * hands back to DragOverlay on each pointer move; the result is a new rectangle that the caller
 * turns into a placement. Rectangles are in pixels with signed sides, while an OverlayPlacement
 * holds metres and a rotation in radians. Nothing here keeps state between calls, so the caller
 * holds the mode, the offset and the last rectangle.
 */
#include "GUI/Overlay/OverlayDesignGeometry.h"

#include <algorithm>
#include <cmath>

#include "RVL/Graphics/AngleInArc.h"

namespace qel {

namespace {

// Callers pass the radius already squared, which spares a square root; a point exactly on the
// circle counts as near.
bool Near(Vector<float, 2> a, Vector<float, 2> b, float radiusSquared)
{
    return (a - b).LengthSquared() <= radiusSquared;
}

// The ratio that keep-aspect divides by; none when it would put an infinity
// or a non-number into the placement.
bool AspectRatio(const OverlayPixelRect& rect, float& ratio)
{
    if (!std::isfinite(rect.width) || !std::isfinite(rect.height) || rect.width == 0.0f || rect.height == 0.0f)
        return false;
    ratio = rect.width / rect.height;
    // Two finite sides can still give an unusable quotient: 1e30 / 1e-30 overflows to infinity,
    // and the reverse underflows to zero.
    return std::isfinite(ratio) && ratio != 0.0f;
}

} // namespace

OverlayDragMode PickOverlay(const OverlayPixelRect& r, Vector<float, 2> p, float scale)
{
    const float first = 8.0f * scale, other = 6.0f * scale;
    // The handles are tested before the body, and the first hit wins. On an overlay so small that
    // the circles overlap, the top-left handle therefore takes the press. The corner names follow
    // the signed sides: with a negative width, TopLeft lies on the right on screen.
    if (Near(p, {r.x, r.y}, first * first))
        return OverlayDragMode::TopLeft;
    if (Near(p, {r.x + r.width, r.y}, other * other))
        return OverlayDragMode::TopRight;
    if (Near(p, {r.x + r.width, r.y + r.height}, other * other))
        return OverlayDragMode::BottomRight;
    if (Near(p, {r.x, r.y + r.height}, other * other))
        return OverlayDragMode::BottomLeft;
    // A mirrored side is negative, so the edges are sorted first; unsorted, no point could lie
    // inside a mirrored overlay.
    const float left = std::min(r.x, r.x + r.width), right = std::max(r.x, r.x + r.width);
    const float top = std::min(r.y, r.y + r.height), bottom = std::max(r.y, r.y + r.height);
    if (left <= p.x && p.x < right && top <= p.y && p.y < bottom)
        return OverlayDragMode::Move;
    return OverlayDragMode::None;
}

OverlayPixelRect DragOverlay(const OverlayPixelRect& r, OverlayDragMode mode, Vector<float, 2> p,
                             Vector<float, 2> offset, bool keepAspect)
{
    float ratio = 1.0f;
    const bool aspect = keepAspect && AspectRatio(r, ratio);
    OverlayPixelRect n = r;
    switch (mode) {
    case OverlayDragMode::None:
        break;
    case OverlayDragMode::Move:
        n.x = p.x - offset.x;
        n.y = p.y - offset.y;
        break;
    case OverlayDragMode::TopLeft:
        n.width = r.x + r.width - p.x;
        n.x = p.x;
        if (aspect) {
            // The vertical pointer position is ignored here, and the top edge is recomputed so
            // that the bottom stays put. For a rectangle at (100, 100) of 200 x 100, dragging to x
            // = 150 gives width 150, height 150 / 2 = 75 and y = 200 - 75 = 125.
            n.height = n.width / ratio;
            n.y = r.y + r.height - n.height;
        } else {
            n.height = r.y + r.height - p.y;
            n.y = p.y;
        }
        break;
    case OverlayDragMode::TopRight:
        n.width = p.x - r.x;
        if (aspect) {
            n.height = n.width / ratio;
            n.y = r.y + r.height - n.height;
        } else {
            n.height = r.y + r.height - p.y;
            n.y = p.y;
        }
        break;
    case OverlayDragMode::BottomRight:
        n.width = p.x - r.x;
        n.height = aspect ? n.width / ratio : p.y - r.y;
        break;
    case OverlayDragMode::BottomLeft:
        n.width = r.x + r.width - p.x;
        n.x = p.x;
        n.height = aspect ? n.width / ratio : p.y - r.y;
        break;
    }
    return n;
}

bool IsQuarterTurn(float rotation)
{
    // The arcs are 85 to 95 and 265 to 275 degrees, written in radians.
    return AngleInArc(rotation, 1.4835298f, 1.6580628f) || AngleInArc(rotation, 4.6251225f, 4.7996554f);
}

void FitBoardSize(OverlayPlacement& placement, std::array<float, 2> board)
{
    if (IsQuarterTurn(placement.rotation))
        placement.size = {board[1], board[0], 0.0f};
    else
        placement.size = {board[0], board[1], 0.0f};
}

void MirrorPlacement(OverlayPlacement& placement, int axis)
{
    // The far edge becomes the origin, so the same stretch stays covered: position 0.1 with size
    // 0.3 becomes position 0.4 with size -0.3. The old size is needed after the sign changes,
    // hence the copy.
    const float old = placement.size[axis];
    placement.size[axis] = -old;
    placement.position[axis] += old;
}

bool IsFinitePlacement(const OverlayPlacement& placement)
{
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(placement.position[i]) || !std::isfinite(placement.size[i]))
            return false;
    return std::isfinite(placement.rotation);
}

int OverlayListRow(int y, int scroll)
{
    const int pixel = y + scroll;
    // Integer division rounds toward zero, so pixel -10 would land in row 0 without the test.
    // Pixel 310 gives row 2. There is no upper bound here: a caller must compare the row with the
    // number of overlays.
    return pixel < 0 ? -1 : pixel / kOverlayRowPitch;
}

int OverlayListRange(int count)
{
    return (count + 2) * kOverlayRowPitch;
}

} // namespace qel
