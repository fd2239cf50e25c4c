#pragma once

// A part of the X screen as an RGB picture. Read from the server itself, so
// that OpenGL windows show what they swapped to the screen. Only for test
// programs that link X11.
#include "RVL/Image/Image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <optional>

namespace qel::test {

// Black where the server cannot give the area.
inline Image GrabScreenArea(::Display* display, int left, int top, int width, int height)
{
    Image image(width, height, 3, Image::kUnsigned8);
    XImage* picture = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (picture == nullptr)
        return image;
    std::uint8_t* pixels = image.GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const unsigned long pixel = XGetPixel(picture, x, y);
            std::uint8_t* out = pixels + (static_cast<std::size_t>(y) * width + x) * 3;
            out[0] = static_cast<std::uint8_t>((pixel >> 16) & 0xff);
            out[1] = static_cast<std::uint8_t>((pixel >> 8) & 0xff);
            out[2] = static_cast<std::uint8_t>(pixel & 0xff);
        }
    XDestroyImage(picture);
    return image;
}

// The same from the display the tests run on; black where there is none.
inline Image GrabScreenArea(int left, int top, int width, int height)
{
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        Image black(width, height, 3, Image::kUnsigned8);
        black.Fill(0.0f);
        return black;
    }
    Image image = GrabScreenArea(display, left, top, width, height);
    XCloseDisplay(display);
    return image;
}

// A window's rectangle on the screen, in the root window's pixels.
struct ScreenArea
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Where the server shows the window, as it has the window's size and place
// (which need not be what the toolkit thinks); nothing while the window or
// one that holds it is unmapped, or without a display.
inline std::optional<ScreenArea> ViewableArea(unsigned long window)
{
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return std::nullopt;
    std::optional<ScreenArea> area;
    XWindowAttributes attributes;
    int left = 0;
    int top = 0;
    ::Window child = 0;
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &child) != 0)
        area = ScreenArea{left, top, attributes.width, attributes.height};
    XCloseDisplay(display);
    return area;
}

} // namespace qel::test
