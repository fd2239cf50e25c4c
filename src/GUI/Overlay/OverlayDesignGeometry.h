#pragma once

#include <array>

#include "RVL/App/Data/Overlay.h"
#include "RVL/Graphics/Vector.h"

namespace qel {

// The overlay's rectangle in window pixels: a negative width or height
// means it is mirrored along that axis.
struct OverlayPixelRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// What a press on the design window grabs.
enum class OverlayDragMode : int
{
    None = -1,
    Move = 0,
    TopLeft = 1,
    TopRight = 2,
    BottomRight = 3,
    BottomLeft = 4,
};

// The handle or body under the pointer: the top-left handle is easier to
// hit (8 logical pixels, `scale` pixels each) than the other three (6), so a
// small overlay can still be grabbed by the corner its placement is anchored
// to.
OverlayDragMode PickOverlay(const OverlayPixelRect& rect, Vector<float, 2> pointer, float scale);

// The rectangle after the pointer moved to `pointer` in the given mode;
// `offset` is the pointer minus the top-left corner when the drag began. With
// `keepAspect` the height follows the width at the rectangle's ratio before
// the move (so a mirrored overlay keeps its signs), unless the rectangle has
// no finite, non-zero ratio: then the corner follows the pointer freely.
OverlayPixelRect DragOverlay(const OverlayPixelRect& rect, OverlayDragMode mode, Vector<float, 2> pointer,
                             Vector<float, 2> offset, bool keepAspect);

// Whether a rotation lies within a degree or so of 90 or 270 degrees, in
// either direction of turning.
bool IsQuarterTurn(float rotation);

// The board's size in metres as a placement size, sides swapped at a quarter
// turn; the position is kept.
void FitBoardSize(OverlayPlacement& placement, std::array<float, 2> boardSize);

// Flips the overlay in place along x (axis 0) or y (axis 1).
void MirrorPlacement(OverlayPlacement& placement, int axis);

// Whether every position, size and rotation value is a finite number.
bool IsFinitePlacement(const OverlayPlacement& placement);

// Overlay list rows are 150 pixels apart; each row's picture area is 146
// pixels high.
inline constexpr int kOverlayRowPitch = 150;
inline constexpr int kOverlayRowHeight = 146;

// The list row under a pointer at `y` with the list scrolled by `scroll`
// pixels; -1 above the first row.
int OverlayListRow(int y, int scroll);

// The scroll range of a list of `count` overlays: two spare rows below the
// last, so the last row can be scrolled clear of the bottom edge.
int OverlayListRange(int count);

} // namespace qel
