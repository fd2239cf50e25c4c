#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/window.h>

#include "support/SavePicture.h"

// Xlib's macros clash with names of the toolkit and the tests: it comes last.
#include "support/XScreenGrab.h"
#undef Status
#undef None
#undef Bool

namespace qel::test {

// What the X server shows of the window once it has drawn itself, as
// <folder>/<name>.png when RVL_SAVE_PICTURES names a folder. In the screen's
// own pixels, at any display scale.
inline void SaveScreenshotIfAsked(wxWindow& window, const std::string& name)
{
    const char* folder = std::getenv("RVL_SAVE_PICTURES");
    if (folder == nullptr || *folder == '\0')
        return;
    window.Refresh();
    window.Update();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
    }
    const int scale = static_cast<int>(window.GetContentScaleFactor());
    const wxRect rect = window.GetScreenRect();
    SavePictureIfAsked("RVL_SAVE_PICTURES",
                       GrabScreenArea(rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale),
                       name);
}

} // namespace qel::test
