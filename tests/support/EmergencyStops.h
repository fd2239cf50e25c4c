#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/toplevel.h>

#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "support/ScreenPixels.h"

namespace qel::test {

// Every EMERGENCY STOP of the program's windows that shows on the screen.
inline std::vector<EmergencyStopButton*> StopsOnScreen()
{
    std::vector<EmergencyStopButton*> stops;
    const std::function<void(wxWindow&)> walk = [&](wxWindow& window) {
        if (auto* stop = dynamic_cast<EmergencyStopButton*>(&window); stop != nullptr && stop->IsShownOnScreen())
            stops.push_back(stop);
        for (wxWindow* child : window.GetChildren())
            if (!child->IsTopLevel()) // reached from the list of top windows
                walk(*child);
    };
    for (wxWindow* top : wxTopLevelWindows)
        walk(*top);
    return stops;
}

// How many pixels the X server shows in the stop's red, (255, 0, 0), where
// `window` lies: its text and frame while it takes clicks, its fill while
// scans are queued.
inline std::size_t StopRedPixelsOnScreen(const wxWindow& window)
{
    // The server counts in its own pixels, the toolkit in the desktop's.
    const wxRect area = window.GetScreenRect();
    const double scale = window.GetContentScaleFactor();
    const auto at = [scale](int value) { return static_cast<int>(value * scale + 0.5); };
    const auto pixels = ScreenPixels(at(area.x), at(area.y), std::max(1, at(area.width)), std::max(1, at(area.height)));
    return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), 0xff0000u));
}

} // namespace qel::test
