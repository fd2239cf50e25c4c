#pragma once

#include <cstdint>

namespace qel {

// Sample type of textures and images (the same values as Image's sample
// type): 8-bit unsigned samples read as 0..1, or 32-bit floats.
enum class PixelFormat : std::int32_t
{
    UInt8 = 0,
    Float32 = 1,
};

} // namespace qel
