#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qel {

// A picture whose header the decoder reads but will not even describe,
// because it deems the picture too large to decode: a PNG of more than 2^30
// samples or 2^24 pixels a side, a Softimage PIC of more than 2^28 pixels.
// A refusal still has to name its size, so the header is read here.
struct OversizedPicture
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int32_t channels = 0;       // as the decoder would return them
    std::string decoderLimit;        // the decoder's own limit it exceeds
};

// The header of such a picture; empty for every other input, pictures the
// decoder describes and corrupt headers included.
std::optional<OversizedPicture> ReadOversizedPicture(std::span<const std::uint8_t> encoded);

} // namespace qel
