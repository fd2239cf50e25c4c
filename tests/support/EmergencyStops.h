#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "support/ScreenClicks.h"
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

// One click of the user's hand through the X server on that EMERGENCY STOP,
// which must take it. The window of the stop may go while the program runs
// (a progress the stop ends): the click is then not made into it.
template <class PumpUntil>
::testing::AssertionResult ClickStop(EmergencyStopButton& stop, PumpUntil&& pumpUntil)
{
    int taken = 0;
    const auto hear = [&](wxCommandEvent& event) {
        event.Skip();
        ++taken;
    };
    const wxWeakRef<EmergencyStopButton> button(&stop);
    stop.Bind(wxEVT_BUTTON, hear);
    const bool sent = pumpUntil([&] { return !button || button->IsShownOnScreen(); }) && button &&
                      ClickOnScreen(*button, pumpUntil);
    const bool heard = sent && pumpUntil([&] { return taken > 0; });
    if (button)
        button->Unbind(wxEVT_BUTTON, hear);
    if (!sent)
        return ::testing::AssertionFailure() << (button ? "the pointer did not reach the stop"
                                                        : "the stop's window was destroyed before the click");
    if (!heard)
        return ::testing::AssertionFailure() << "the stop did not take the click";
    return ::testing::AssertionSuccess();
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
