#pragma once

#include <wx/window.h>

namespace qel {

// Window sizes are given as pixels at a display scale of 100 %: the
// toolkit's device-independent pixels. They become a window's own units
// here and nowhere else. On GTK the toolkit's units already are these
// logical pixels, which GTK scales for the desktop itself, so they stay as
// they are there: a size multiplied by the window's DPI scale factor on top
// was doubled twice on a 200 % desktop, and dialogs ran off the screen.
// Where the toolkit counts physical pixels, they are multiplied by the
// window's scale.
inline int Dips(const wxWindow& window, int pixels)
{
    return window.FromDIP(pixels);
}

inline wxSize Dips(const wxWindow& window, int width, int height)
{
    return window.FromDIP(wxSize(width, height));
}

// The smallest screen the windows are laid out for, in pixels at 100 %: a
// 1366 x 768 laptop less the desktop's panel, or a 2560 x 1440 one at
// 200 %. The main frame opens at this size before it is maximised.
inline constexpr int SmallestScreenWidth = 1280;
inline constexpr int SmallestScreenHeight = 720;
// What a dialog leaves of such a screen for its title bar and the desktop's
// panel.
inline constexpr int TitleBarAndPanelHeight = 80;

// For a top-level window's size before it exists: at the scale of the
// screen it will open on.
inline wxSize DipsBeforeCreation(int width, int height)
{
    return wxWindow::FromDIP(wxSize(width, height), nullptr);
}

} // namespace qel
