#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <vector>

namespace qel::test {

// A part of the X screen as 0xRRGGBB pixels, row after row, in the server's
// own pixels; empty without a display. Read with the X calls the toolkit has
// loaded, without X's headers, whose macros clash with ordinary names in the
// files compiled after the one that includes them.
inline std::vector<std::uint32_t> ScreenPixels(int left, int top, int width, int height)
{
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    using Root = unsigned long (*)(void*);
    using GetImage = void* (*)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
    using GetPixel = unsigned long (*)(void*, int, int);
    using Destroy = int (*)(void*);
    const auto open = reinterpret_cast<Open>(::dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    const auto close = reinterpret_cast<Close>(::dlsym(RTLD_DEFAULT, "XCloseDisplay"));
    const auto root = reinterpret_cast<Root>(::dlsym(RTLD_DEFAULT, "XDefaultRootWindow"));
    const auto image = reinterpret_cast<GetImage>(::dlsym(RTLD_DEFAULT, "XGetImage"));
    const auto pixelAt = reinterpret_cast<GetPixel>(::dlsym(RTLD_DEFAULT, "XGetPixel"));
    const auto destroy = reinterpret_cast<Destroy>(::dlsym(RTLD_DEFAULT, "XDestroyImage"));
    std::vector<std::uint32_t> pixels;
    if (!open || !close || !root || !image || !pixelAt || !destroy || width <= 0 || height <= 0)
        return pixels;
    void* server = open(nullptr);
    if (server == nullptr)
        return pixels;
    constexpr unsigned long AllPlanes = ~0ul;
    constexpr int ZPixmap = 2;
    if (void* picture = image(server, root(server), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap))
    {
        pixels.reserve(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(static_cast<std::uint32_t>(pixelAt(picture, x, y) & 0xffffff));
        destroy(picture);
    }
    close(server);
    return pixels;
}

} // namespace qel::test
