#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace qel::test {

namespace detail {

// Hands the X server the button presses (true) and releases (false) at the
// pointer, all at once, as a hand's arrive. The X calls are those the
// toolkit has loaded already, without X's headers, whose macros clash with
// ordinary names.
inline bool SendButtons(unsigned button, std::initializer_list<bool> presses, int times = 1)
{
    using Open = void* (*)(const char*);
    using Button = int (*)(void*, unsigned, int, unsigned long);
    using OfDisplay = int (*)(void*);
    const auto open = reinterpret_cast<Open>(::dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    const auto send = reinterpret_cast<Button>(::dlsym(RTLD_DEFAULT, "XTestFakeButtonEvent"));
    const auto flush = reinterpret_cast<OfDisplay>(::dlsym(RTLD_DEFAULT, "XFlush"));
    const auto close = reinterpret_cast<OfDisplay>(::dlsym(RTLD_DEFAULT, "XCloseDisplay"));
    if (open == nullptr || send == nullptr || flush == nullptr || close == nullptr)
        return false;
    void* server = open(nullptr);
    if (server == nullptr)
        return false;
    bool sent = true;
    for (int time = 0; time < times; ++time)
        for (const bool down : presses)
            sent = send(server, button, down ? 1 : 0, 0) != 0 && sent; // 0: the server's current time
    flush(server);
    close(server);
    return sent;
}

} // namespace detail

// Sends one click of the left button where the pointer is, the press and the
// release to the X server at once, as a quick hand's arrive.
inline bool SendClick()
{
    return detail::SendButtons(1, {true, false});
}

// Sends a double click of the left button where the pointer is, both clicks
// to the X server at once. The toolkit's own simulator waits for the program
// between the clicks, and GTK, which times clicks by the server's clock,
// takes two clicks for single ones when the first keeps the program busy.
inline bool SendDoubleClick()
{
    return detail::SendButtons(1, {true, false}, 2);
}

// Turns the wheel where the pointer is, by notches down (positive) or up,
// as a wheel mouse sends them (buttons 4 and 5); the toolkit's input
// simulator has no wheel.
inline bool SendWheel(int notches)
{
    return detail::SendButtons(notches > 0 ? 5 : 4, {true, false}, std::abs(notches));
}

} // namespace qel::test
