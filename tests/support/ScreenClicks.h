#pragma once

#include <wx/gdicmn.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "XButtons.h"

namespace qel::test {

// The middle of `window` where the screen shows it.
inline wxPoint MiddleOnScreen(const wxWindow& window)
{
    const wxRect area = window.GetScreenRect();
    return {area.x + area.width / 2, area.y + area.height / 2};
}

// Puts the X server's pointer at `at` (screen pixels) and runs the program
// with `pumpUntil` until the program sees it there.
template <class PumpUntil>
bool PointAt(const wxPoint& at, PumpUntil&& pumpUntil)
{
    wxUIActionSimulator input;
    return input.MouseMove(at) && pumpUntil([&] { return wxGetMousePosition() == at; });
}

// One click of the user's hand on the middle of `window`, through the X
// server: whatever window lies over it there, or holds the program's input
// (a modal dialog), takes the click instead, as on the user's screen. The
// pointer follows the window until it stays put under it: a dialog that has
// just opened may still grow and move, and a click where the window was
// lands elsewhere. False when the pointer did not arrive, the window was
// destroyed meanwhile (the program runs while the pointer moves) or the
// server refused the click; whether the window took it is for the caller to
// see.
template <class PumpUntil>
bool ClickOnScreen(const wxWindow& window, PumpUntil&& pumpUntil)
{
    const wxWeakRef<wxWindow> alive(const_cast<wxWindow*>(&window));
    wxUIActionSimulator input;
    wxPoint at(-1, -1);
    const bool arrived = pumpUntil([&] {
        if (!alive)
            return true;
        const wxPoint middle = MiddleOnScreen(*alive);
        if (middle != at) {
            at = middle;
            input.MouseMove(at);
            return false;
        }
        return wxGetMousePosition() == at;
    });
    return arrived && alive && SendClick();
}

} // namespace qel::test
