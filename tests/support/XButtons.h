#pragma once

#include <dlfcn.h>

namespace qel::test {

// Sends a double click of the left button where the pointer is, both clicks
// to the X server at once, as a hand's arrive. The toolkit's own simulator
// waits for the program between the clicks, and GTK, which times clicks by
// the server's clock, takes two clicks for single ones when the first keeps
// the program busy. The X calls are those the toolkit has loaded already,
// without X's headers, whose macros clash with ordinary names.
inline bool SendDoubleClick()
{
    using Open = void* (*)(const char*);
    using Button = int (*)(void*, unsigned, int, unsigned long);
    using OfDisplay = int (*)(void*);
    const auto open = reinterpret_cast<Open>(::dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    const auto button = reinterpret_cast<Button>(::dlsym(RTLD_DEFAULT, "XTestFakeButtonEvent"));
    const auto flush = reinterpret_cast<OfDisplay>(::dlsym(RTLD_DEFAULT, "XFlush"));
    const auto close = reinterpret_cast<OfDisplay>(::dlsym(RTLD_DEFAULT, "XCloseDisplay"));
    if (open == nullptr || button == nullptr || flush == nullptr || close == nullptr)
        return false;
    void* server = open(nullptr);
    if (server == nullptr)
        return false;
    bool sent = true;
    for (int click = 0; click < 2; ++click)
        for (const int down : {1, 0})
            sent = button(server, 1, down, 0) != 0 && sent; // 0: the server's current time
    flush(server);
    close(server);
    return sent;
}

} // namespace qel::test
