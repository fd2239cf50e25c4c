#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RVL/Image/Image.h"

namespace qel::test {

// Another program's windows on the test's X server, seen as the window
// manager sees them: found by title, asked to close, photographed.
class XWindows
{
public:
    XWindows();
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool Ok() const { return m_display != nullptr; }

    // The mapped windows with exactly this title.
    std::vector<unsigned long> Find(std::string_view title);
    // Waits for such a window, at most `limit`.
    std::optional<unsigned long> WaitFor(std::string_view title,
                                         std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The window manager's close request (WM_DELETE_WINDOW).
    void RequestClose(unsigned long window);
    // The whole screen, RGB.
    Image CaptureScreen();

private:
    void* m_display = nullptr;
};

} // namespace qel::test
