#pragma once

// Samples that decoded pictures are compared with.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qel::test {

// Smooth content, which a lossy coder keeps to within a level or two even
// where it halves the colour: a ramp per channel in its own direction.
inline std::vector<std::uint8_t> Ramps(int width, int height, int channels)
{
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height * channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / (width - 1);
            const double v = static_cast<double>(y) / (height - 1);
            const double ramps[4] = {30 + 190 * u, 30 + 190 * v, 220 - 95 * (u + v), 60 + 100 * (1 - u)};
            for (int c = 0; c < channels; ++c)
                samples[static_cast<std::size_t>((y * width + x) * channels + c)] =
                    static_cast<std::uint8_t>(ramps[c] + 0.5);
        }
    return samples;
}

// The largest difference between two runs of samples.
inline int LargestDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    int largest = 0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return largest;
}

// x * y / 255, rounded: ink of Adobe's inverted CMYK times its black.
inline std::uint8_t Blend(int x, int y)
{
    const int t = x * y + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

} // namespace qel::test
