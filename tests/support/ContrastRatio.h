#pragma once

#include <algorithm>
#include <cmath>

#include <wx/colour.h>

namespace qel::test {

// WCAG's contrast ratio of two colours, from 1 (alike) to 21 (black on
// white). Written apart from the program's own, so that a test of what the
// program draws does not take its reading from the code it tests.
inline double ContrastRatio(const wxColour& first, const wxColour& second)
{
    const auto luminance = [](const wxColour& colour) {
        const auto linear = [](unsigned char channel) {
            const double value = channel / 255.0;
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.Red()) + 0.7152 * linear(colour.Green()) + 0.0722 * linear(colour.Blue());
    };
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

} // namespace qel::test
