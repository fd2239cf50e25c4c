#pragma once

#include <cstdint>
#include <span>

namespace qel {

// The most memory the decoder holds at once while it decodes a picture, in
// bytes, worked out from the picture's headers alone: its result and every
// plane, coefficient buffer, inflated stream and copy it keeps beside it, for
// each format and coding the decoder reads. Width, height and channels are
// those the decoder announces (a bitmap stored top-down by its height's
// magnitude); a side longer than the decoder ever takes costs the most
// there is.
std::int64_t EstimateDecodingBytes(std::span<const std::uint8_t> encoded, std::int64_t width, std::int64_t height,
                                   std::int32_t channels);

} // namespace qel
